#pragma once
// What the application calls on this folder's services, each found in the registry under its key.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace connectivity {

// "push.inst"
class PushServiceProtocol {
public:
    virtual ~PushServiceProtocol() = default;
    virtual void registerRemoteToken(const QString& token) = 0;
    virtual void onPushRecieved(const QVariantMap& payload) = 0;
};

// "alwaysOn.notifications.mgr.instance"
class AlwaysOnNotificationsProtocol {
public:
    virtual ~AlwaysOnNotificationsProtocol() = default;
    virtual void setDeviceToken(const QString& token) = 0;
};

// "alwaysOn.notification.receiver"
class AlwaysOnNotificationReceiverProtocol {
public:
    virtual ~AlwaysOnNotificationReceiverProtocol() = default;
    virtual void receiveNotification(const QVariantMap& payload) = 0;
};

// Posted on the main thread once the call picked up for the push that launched the process has
// ended: the process may register its accounts from then on.
inline const QString kPushCallHandledNotification = QStringLiteral("PushCallHandled");

} // namespace connectivity
