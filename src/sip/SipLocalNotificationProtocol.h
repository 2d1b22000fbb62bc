#pragma once
// The engine's local-notification handler: the incoming-call and ended-call notifications shown
// while the application is not active.
#include <QString>
#include <QVariantMap>

namespace sip {

class SipLocalNotificationProtocol {
public:
    virtual ~SipLocalNotificationProtocol() = default;
    // notifType 0: incoming call, 1: call ended.
    virtual void notifyBySipURI(const QString& sipUri, const QString& callId, int notifType,
                                const QVariantMap& extraData)
        = 0;
    // Withdraws the notification presented for this call, if any.
    virtual void cancelNotification(const QString& sipUri, const QString& callId) = 0;
};

} // namespace sip
