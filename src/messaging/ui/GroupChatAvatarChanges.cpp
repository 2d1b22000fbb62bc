/*
 * Passes avatar changes from a source supplied by the application to watchers, queuing each change
 * to the thread of the application object.
 */
#include "messaging/ui/GroupChatAvatarChanges.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <mutex>

namespace messaging {

namespace {

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}

GroupChatAvatarChanges::Source& source()
{
    static GroupChatAvatarChanges::Source value;
    return value;
}

} // namespace

void GroupChatAvatarChanges::setSource(Source value)
{
    std::lock_guard guard(sourceLock());
    source() = std::move(value);
}

std::shared_ptr<void> GroupChatAvatarChanges::watch(QObject* context, std::function<void(const QUrl& uid)> changed)
{
    Source current;
    {
        // The source is copied so that it runs without the lock held and may itself call back into
        // this class.
        std::lock_guard guard(sourceLock());
        current = source();
    }
    if (!current || !context)
        return nullptr;
    QPointer<QObject> target = context;
    return current([target, changed = std::move(changed)](const QUrl& uid) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, changed, uid] {
                // Checked when the queued call runs, since the context may be gone by then.
                if (target)
                    changed(uid);
            },
            Qt::QueuedConnection);
    });
}

} // namespace messaging
