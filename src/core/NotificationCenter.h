#pragma once
// In-process announcements by name. Observers run on the thread that posts; the main-thread
// operations move the posting onto the main thread first.
#include "core/Notification.h"

#include <QObject>

#include <functional>
#include <memory>

namespace core {

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification. The observer is dropped when the context goes.
    quint64 addObserver(const QString& name, QObject* context, Observer observer);
    void removeObserver(quint64 id);

    // Calls the observers at once, on the calling thread.
    void postNotification(const Notification& notification);
    void postNotificationName(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

    // On the main thread: posted at once; elsewhere handed to the main thread, waited for or not.
    void postNotificationOnMainThread(const Notification& notification, bool waitUntilDone = false);
    // Queued in order on the shared main-thread dispatcher; the caller never waits.
    void postNotificationOnMainThreadWithName(const QString& name, const QVariant& object = {},
                                              const QVariantMap& userInfo = {}, bool waitUntilDone = false);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace core
