/*
 * Sends notifications over the session bus and keeps the ids the service answers with, since
 * closing needs them. show() returns at once; its watcher later files the id in shownIds and, for
 * a named notification, in idsByName. A close() that comes before the answer leaves the name in
 * closeOnceShown, and the answer then carries it out. Whether there is a service is found out
 * once, in the constructor, and show(), close() and closeAll() go by that.
 */
#include "platform/DesktopNotifier.h"

#include "platform/Bundle.h"
#include "platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

bool serviceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

// The icon and the desktop entry are both named by the bundle identifier (see the install rules).
QDBusMessage notifyCall(const QString& appName, const QString& summary, const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), Bundle::identifier()}};
    // The order and the D-Bus types are fixed by the Notify signature, hence the explicit uint and
    // int. Id 0 asks for a new notification rather than a replacement, the empty list offers no
    // actions and -1 leaves the display time to the service.
    call << appName << uint(0) << Bundle::identifier() << summary << body << QStringList() << hints << int(-1);
    return call;
}
} // namespace

DesktopNotifier::DesktopNotifier()
    : busAvailable(serviceAvailable())
{
}

void DesktopNotifier::show(const LocalNotification& notification, const QString& appName, Unanswered unanswered)
{
    if (!busAvailable) {
        // Only the length is logged, so the text of the notification stays out of the log.
        qCInfo(platformLog) << "Notification (no desktop notification service):" << notification.alertBody.size()
                            << "characters";
        if (unanswered)
            unanswered(notification);
        return;
    }
    const QDBusPendingCall pending
        = QDBusConnection::sessionBus().asyncCall(notifyCall(appName, appName, notification.alertBody));
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    const QString name = notification.identifier;
    // The lambda keeps copies of the notification and the callback because show() has returned by
    // the time the answer comes. This object is both the context and the watcher's parent, so the
    // lambda does not run once it is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, notification, unanswered](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid()) {
                    shownIds << reply.value();
                    if (!name.isEmpty())
                        idsByName.insert(name, reply.value());
                    // The id has to be in idsByName by now, or close() would only put the name
                    // back among the waiting ones. An empty name never matches, as close() does
                    // not accept one.
                    if (closeOnceShown.remove(name))
                        close(name);
                } else {
                    qCWarning(platformLog) << "Desktop notification failed:" << reply.error().message();
                    if (unanswered)
                        unanswered(notification);
                }
                finished->deleteLater();
            });
}

void DesktopNotifier::close(const QString& identifier)
{
    if (!busAvailable || identifier.isEmpty())
        return;
    const auto found = idsByName.find(identifier);
    if (found == idsByName.end()) {
        closeOnceShown.insert(identifier);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << found.value();
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    shownIds.removeAll(found.value());
    // Erased last, because the lines above still read the id through the iterator.
    idsByName.erase(found);
}

void DesktopNotifier::closeAll()
{
    if (!busAvailable)
        return;
    for (uint id : std::as_const(shownIds)) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
        call << id;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    }
    shownIds.clear();
    idsByName.clear();
    closeOnceShown.clear();
}

void DesktopNotifier::showBeforeExit(const QString& summary, const QString& body)
{
    // Asks the bus itself, as a static method has no busAvailable to go by.
    if (!serviceAvailable())
        return;
    QDBusConnection::sessionBus().call(notifyCall(Bundle::displayName(), summary, body), QDBus::Block, 1000);
}

} // namespace platform
