#pragma once
// The always-online settings: the mode, the push server's address and service credential, and
// the outbound proxy of the second registrations (user defaults first, then the build's values).
#include <QString>

namespace connectivity {

struct AlwaysOnSettings {
    static constexpr int kAlwaysOnMode = 4;
    static bool alwaysOnMode();
    // "alwaysOn.serverUrl", else the build's address; without a trailing "/".
    static QString serverUrl();
    static QString serviceUser();
    static QString servicePassword();
    // "alwaysOn.outboundProxy", else the build's proxy.
    static QString outboundProxy();
};

} // namespace connectivity
