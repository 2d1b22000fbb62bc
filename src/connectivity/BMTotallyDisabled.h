#pragma once
// "useMultitasking" 0: the SIP engine stops in the background and starts again in front.
#include "sip/BackgroundMode.h"

namespace connectivity {

class BMTotallyDisabled : public sip::BackgroundMode {
public:
    void applicationWillResignActive() override;
    // The task begun on resigning stays open so that the stop can finish.
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};

} // namespace connectivity
