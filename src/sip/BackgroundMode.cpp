/*
 * Keeps the table of strategy creators and handles the one platform background task a strategy may
 * hold. Steps that touch the platform are sent to the application's thread and share the task id
 * through a reference-counted record, so they do not need the strategy itself to be alive.
 */
#include "sip/BackgroundMode.h"

#include "platform/PlatformApplication.h"

#include <QHash>
#include <QMetaObject>
#include <atomic>
#include <mutex>

namespace sip {

namespace {

// Guards the table below; hold it around each use of creators().
std::mutex creatorsLock;
QHash<int, BackgroundMode::Creator>& creators()
{
    static QHash<int, BackgroundMode::Creator> table;
    return table;
}

// The platform application's timers live on its own thread.
void onApplicationThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(&platform::PlatformApplication::instance(), std::move(work), Qt::AutoConnection);
}

} // namespace

// Shared with the queued steps, which may run after the strategy is gone.
struct BackgroundMode::Task {
    std::atomic<qint64> id{platform::PlatformApplication::kInvalidBackgroundTask};
};

BackgroundMode::BackgroundMode()
    : task(std::make_shared<Task>())
{
}

BackgroundMode::~BackgroundMode() = default;

void BackgroundMode::applicationDidEnterBackground() { endBackgroundTask(); }

void BackgroundMode::applicationWillEnterForeground()
{
    endBackgroundTask();
    onApplicationThread([] { platform::PlatformApplication::instance().clearKeepAliveTimeout(); });
}

void BackgroundMode::beginBackgroundTask(const QString& name)
{
    // Captures the record, not this, so a queued step still finds the id after the strategy is
    // destroyed.
    onApplicationThread([task = task, name] {
        auto& app = platform::PlatformApplication::instance();
        const qint64 last = task->id.exchange(platform::PlatformApplication::kInvalidBackgroundTask);
        if (last != platform::PlatformApplication::kInvalidBackgroundTask)
            app.endBackgroundTask(last);
        // The platform ends a task whose time ran out; our id then names nothing.
        task->id = app.beginBackgroundTask(
            name, [task] { task->id = platform::PlatformApplication::kInvalidBackgroundTask; });
    });
}

void BackgroundMode::endBackgroundTask()
{
    onApplicationThread([task = task] {
        // The exchange hands the id to one caller only, so a second end in a row finds the invalid
        // id and does nothing.
        const qint64 last = task->id.exchange(platform::PlatformApplication::kInvalidBackgroundTask);
        if (last != platform::PlatformApplication::kInvalidBackgroundTask)
            platform::PlatformApplication::instance().endBackgroundTask(last);
    });
}

bool BackgroundMode::hasBackgroundTask() const
{
    // May lag behind a begin or end called from another thread, since those are still queued.
    return task->id != platform::PlatformApplication::kInvalidBackgroundTask;
}

void BackgroundMode::registerMode(int mode, Creator creator)
{
    std::lock_guard lock(creatorsLock);
    if (creator)
        creators().insert(mode, std::move(creator));
    else
        creators().remove(mode);
}

std::shared_ptr<BackgroundMode> BackgroundMode::create(int mode)
{
    Creator creator;
    {
        std::lock_guard lock(creatorsLock);
        // Copied out so that the creator runs without the lock and may itself call registerMode.
        // An unknown number yields an empty creator and so null.
        creator = creators().value(mode);
    }
    return creator ? creator() : nullptr;
}

} // namespace sip
