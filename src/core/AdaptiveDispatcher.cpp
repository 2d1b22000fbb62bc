/*
 * Takes notifications from any thread and posts them one after another on the main thread.
 * addToQueue starts a slice when none is scheduled; the slice posts until its time is spent or the
 * queue is empty, then plans the next slice or clears the flag. One mutex guards the queue and the
 * flag together, so at most one slice is pending or running.
 */
#include "core/AdaptiveDispatcher.h"

#include "core/AdaptiveExecutor.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/ProgrammingError.h"
#include "core/ThreadBlock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>

namespace core {

class AdaptiveDispatcher::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(NotificationCenter& center)
        : center(center)
    {
    }

    NotificationCenter& center;
    std::mutex mutex;
    std::deque<QVariantMap> tasks;
    bool scheduled = false;

    void slice()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            ProgrammingError::raise("execute must be in main thread!");
        {
            std::lock_guard lock(mutex);
            if (!scheduled)
                ProgrammingError::raise("scheduled must be YES here");
        }
        QElapsedTimer clock;
        clock.start();
        // The time is checked only between notifications: one started at 299 ms still runs to its
        // end, and the next waits for another slice.
        while (clock.elapsed() < AdaptiveExecutor::sliceMs) {
            QVariantMap task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) {
                    // Cleared under the same lock that found the queue empty, so a notification
                    // added right after sees false and starts a new slice.
                    scheduled = false;
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            try {
                // Posted with the mutex free, so an observer may call addToQueue itself.
                center.postNotification(Notification{task.value(QStringLiteral("name")).toString(),
                                                     task.value(QStringLiteral("object")),
                                                     task.value(QStringLiteral("userInfo")).toMap()});
            } catch (...) {
                // The observer's failure goes on up; the notifications behind it still get posted.
                planNext(app);
                throw;
            }
        }
        planNext(app);
    }

    void planNext(QCoreApplication* app)
    {
        std::lock_guard lock(mutex);
        if (tasks.empty()) {
            scheduled = false;
            return;
        }
        // The timer's share keeps the queue and mutex alive through the pause even if the
        // dispatcher is destroyed meanwhile.
        auto self = shared_from_this();
        QTimer::singleShot(AdaptiveExecutor::slicePauseMs, Qt::PreciseTimer, app, [self] { self->slice(); });
    }
};

AdaptiveDispatcher& AdaptiveDispatcher::instance()
{
    static AdaptiveDispatcher* shared = new AdaptiveDispatcher(NotificationCenter::defaultCenter());
    return *shared;
}

AdaptiveDispatcher::AdaptiveDispatcher(NotificationCenter& center)
    : d(std::make_shared<Impl>(center))
{
}
AdaptiveDispatcher::~AdaptiveDispatcher() = default;

void AdaptiveDispatcher::addToQueue(const QVariantMap& notification)
{
    if (notification.value(QStringLiteral("name")).toString().isEmpty()) {
        LOGE("Notification without a name not queued: %@", notification);
        return;
    }
    std::lock_guard lock(d->mutex);
    d->tasks.push_back(notification);
    // The slice already scheduled will reach this notification, as it rechecks the queue before it
    // stops.
    if (d->scheduled)
        return;
    d->scheduled = true;
    auto self = d;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even on the main thread: the caller holds the mutex the slice takes.
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        app->thread(), [self] { self->slice(); }, false);
}

} // namespace core
