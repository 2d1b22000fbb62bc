/*
 * Keeps a table of observers by id and calls those whose name matches a posted notification. Each
 * post selects its targets under the mutex and runs them after releasing it. There are two routes
 * to the main thread: one hands over a block that posts there, the other queues a map of the
 * notification's parts on the shared dispatcher.
 */
#include "core/NotificationCenter.h"

#include "core/AdaptiveDispatcher.h"
#include "core/ProgrammingError.h"
#include "core/ThreadBlock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <map>
#include <mutex>
#include <vector>

namespace core {

class NotificationCenter::Impl {
public:
    struct Entry {
        QString name;
        QPointer<QObject> context;
        // Tells an observer registered without a context from one whose context has been
        // destroyed, since the QPointer is null in both cases.
        bool hasContext;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex;
    // Ordered by id, and ids only grow, so observers are called in the order they were added.
    std::map<quint64, Entry> observers;
    quint64 nextId = 1;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter()
    : d(std::make_unique<Impl>())
{
}
NotificationCenter::~NotificationCenter() = default;

quint64 NotificationCenter::addObserver(const QString& name, QObject* context, Observer observer)
{
    std::lock_guard lock(d->mutex);
    const quint64 id = d->nextId++;
    d->observers.emplace(
        id, Impl::Entry{name, context, context != nullptr, std::make_shared<Observer>(std::move(observer))});
    return id;
}

void NotificationCenter::removeObserver(quint64 id)
{
    std::lock_guard lock(d->mutex);
    d->observers.erase(id);
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // Shared pointers keep each callable alive through the loop below, even if an observer removes
    // itself. One removed after this selection is still called for this post.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(d->mutex);
        for (auto it = d->observers.begin(); it != d->observers.end();) {
            // Observers of a dead context are erased here, during a post, whatever name they
            // registered for.
            if (it->second.hasContext && it->second.context.isNull()) {
                it = d->observers.erase(it);
                continue;
            }
            if (it->second.name.isEmpty() || it->second.name == notification.name)
                targets.push_back(it->second.observer);
            ++it;
        }
    }
    // Observers are called without the lock, so they may add or remove observers.
    for (const auto& observer : targets)
        (*observer)(notification);
}

void NotificationCenter::postNotificationName(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotificationOnMainThread(const Notification& notification, bool waitUntilDone)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        postNotification(notification);
        return;
    }
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        app->thread(), [this, notification] { postNotification(notification); }, waitUntilDone);
}

void NotificationCenter::postNotificationOnMainThreadWithName(const QString& name, const QVariant& object,
                                                              const QVariantMap& userInfo, bool waitUntilDone)
{
    // The raise throws, so a call that asks to wait queues nothing.
    if (waitUntilDone)
        ProgrammingError::raise("wait = YES not supported!");
    QVariantMap task{{QStringLiteral("name"), name}};
    if (object.isValid())
        task.insert(QStringLiteral("object"), object);
    if (!userInfo.isEmpty())
        task.insert(QStringLiteral("userInfo"), userInfo);
    AdaptiveDispatcher::instance().addToQueue(task);
}

} // namespace core
