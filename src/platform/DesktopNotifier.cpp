#include "platform/DesktopNotifier.h"

#include "platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DesktopNotifier::DesktopNotifier()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    busAvailable = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

void DesktopNotifier::show(const LocalNotification& notification, const QString& appName)
{
    if (!busAvailable) {
        qCInfo(platformLog) << "Notification (no desktop notification service):" << notification.alertBody.size()
                            << "characters";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << appName << uint(0) << QString() << appName << notification.alertBody << QStringList() << QVariantMap()
         << int(-1);
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.isValid())
        shownIds << reply.value();
    else
        qCWarning(platformLog) << "Desktop notification failed:" << reply.error().message();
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
}

} // namespace platform
