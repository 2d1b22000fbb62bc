#pragma once
// "useMultitasking" 3: like 0, but a call in progress when the application leaves the front is
// let finish before the engine stops.
#include "sip/BackgroundMode.h"

#include <atomic>

namespace connectivity {

class BMDisabledAllowFinishCall : public sip::BackgroundMode {
public:
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void allCallsFinished() override;

    bool isInBackground() const { return inBackground; }

private:
    std::atomic<bool> inBackground{false};
};

} // namespace connectivity
