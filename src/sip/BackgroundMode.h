#pragma once
// What the engine does while the application is not in front: one strategy per value of the
// setting "useMultitasking", chosen and owned by the call-counting companion, which forwards the
// application's lifecycle to it. The strategies register a creator for their number; a number
// without one gives no strategy.
#include <QString>
#include <functional>
#include <memory>

namespace sip {

class BackgroundMode {
public:
    using Creator = std::function<std::shared_ptr<BackgroundMode>()>;

    BackgroundMode();
    virtual ~BackgroundMode();
    BackgroundMode(const BackgroundMode&) = delete;
    BackgroundMode& operator=(const BackgroundMode&) = delete;

    virtual void applicationWillResignActive() {}
    // Ends the strategy's background task.
    virtual void applicationDidEnterBackground();
    // Ends the background task and drops the keep-alive handler.
    virtual void applicationWillEnterForeground();
    virtual void applicationDidFinishLaunching() {}
    virtual void sipStarted() {}
    virtual void allCallsFinished() {}
    // Cancels a pending delayed return to the foreground; only for strategies that answer
    // supportsCancelWillEnterForeground.
    virtual bool supportsCancelWillEnterForeground() const { return false; }
    virtual void cancelBMHelperWillEnterForeground() {}

    // An empty creator removes the number's entry.
    static void registerMode(int mode, Creator creator);
    // Null for a number without a creator.
    static std::shared_ptr<BackgroundMode> create(int mode);

protected:
    // The platform's background task of this strategy (one at a time: a new one ends the last).
    // Both run on the platform application's thread, at once when called there, else queued in
    // call order.
    void beginBackgroundTask(const QString& name);
    void endBackgroundTask();
    bool hasBackgroundTask() const;

private:
    struct Task;
    std::shared_ptr<Task> task;
};

} // namespace sip
