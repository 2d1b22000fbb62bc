#pragma once
// "useMultitasking" 2: registrations are kept alive in the background by the platform's VoIP
// keep-alive handler, which re-registers every account every 600 s.
#include "sip/BackgroundMode.h"

namespace connectivity {

class BMVoIPMultitasking : public sip::BackgroundMode {
public:
    static constexpr int kKeepAliveTimeout = 600;
    static constexpr int kMinExpire = 660;

    ~BMVoIPMultitasking() override;

    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;

    static void keepAlive();
};

} // namespace connectivity
