#pragma once
// "useMultitasking" 4: every account (the always-online second registrations included) is
// disabled in the background, so that only the push server reaches the phone, and restored 3 s
// after the return to the front. A call that starts within those 3 s postpones the restore until
// no call is left.
#include "connectivity/EngineAccess.h"
#include "sip/BackgroundMode.h"

#include <QHash>
#include <mutex>
#include <optional>

namespace connectivity {

class BMAlwaysOn : public sip::BackgroundMode {
public:
    static constexpr double kRestoreDelay = 3.0;

    BMAlwaysOn();
    ~BMAlwaysOn() override;

    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void allCallsFinished() override;
    bool supportsCancelWillEnterForeground() const override { return true; }
    void cancelBMHelperWillEnterForeground() override;

    void delayedWillEnterForeground();

    // The enabled flags recorded on entering the background, by stack index.
    std::optional<QHash<int, bool>> prevState() const;
    bool restorePending() const;

    // The walks' state, shared with the restore running on the thread pool.
    struct Walks;

private:
    std::shared_ptr<Walks> walks;
    MainThreadTimer delayed;
};

} // namespace connectivity
