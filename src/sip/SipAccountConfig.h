#pragma once
// An account's settings dictionary turned into the stack's account configuration: identity,
// registrar, credentials, proxies, timers and media. Main accounts and second registrations alike.
#include "stack/Types.h"

#include <QVariantMap>

namespace sip {

class SipAccountConfig {
public:
    // False (logged) when the configuration is incomplete and must not be added to the stack.
    static bool setupAccCfg(const QVariantMap& sets, stack::AccountConfig* cfg);
    // Fills the registrar URI; false when it is not a valid SIP URL.
    static bool setupRegUri(stack::AccountConfig* cfg, const QVariantMap& sets);
    // Fills the message-waiting subscription's target (after the registrar): the voicemail
    // address "vmNumber" names, else the account's server; false when that is no valid SIP URL.
    static bool setupMwiUri(stack::AccountConfig* cfg, const QVariantMap& sets);
};

} // namespace sip
