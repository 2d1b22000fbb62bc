#pragma once
// The engine's call notifications while the application is not active: an incoming call, a
// missed call and an ended call, at most one shown per call key (a newer one replaces it).
#include "platform/LocalNotification.h"
#include "sip/SipLocalNotificationProtocol.h"

#include <QHash>
#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>

namespace sip {

class SIP;

class DefaultSipLocalNotification : public QObject, public SipLocalNotificationProtocol {
    Q_OBJECT
public:
    // engine: the one whose call counter tells whether the incoming call still waits.
    explicit DefaultSipLocalNotification(SIP* engine);

    void notifyBySipURI(const QString& sipUri, const QString& callId, int notifType,
                        const QVariantMap& extraData) override;
    void cancelNotification(const QString& sipUri, const QString& callId) override;
    // 0: the Call-ID; 1: the remote URI; 2: the URI followed by the Call-ID.
    QString requestKeyForUri(const QString& sipUri, const QString& callId) const;
    void notifyIncommingCall(const QString& sipUri, const QString& callId, const QVariantMap& data);
    void notifyEndCall(const QString& sipUri, const QString& callId, const QVariantMap& data);
    int keyBuildingMode() const { return mKeyBuildingMode; }
    void setKeyBuildingMode(int mode) { mKeyBuildingMode = mode; }

    // The delays before a notification is shown (1.0 s and 1.5 s).
    static constexpr int kIncomingDelayMs = 1000;
    static constexpr int kEndDelayMs = 1500;

private:
    // Runs the work on the main thread after the delay.
    void later(int delayMs, std::function<void()> work);
    void present(const QString& key, platform::LocalNotification notification);

    SIP* engine;
    std::atomic<int> mKeyBuildingMode{0};
    mutable std::mutex lock;
    QHash<QString, platform::LocalNotification> handledNotifications;
};

} // namespace sip
