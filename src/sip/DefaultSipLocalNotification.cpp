/*
 * Turns call events from the engine into local notifications of the platform, and withdraws them
 * again. A notify call first cancels what is shown under the same key, then leaves building the
 * new notification to a delayed task on the main thread. The key ties these steps together:
 * presenting stores the notification under it, and a later cancel searches the map with it. The
 * mutex guards that map and is not held while the platform shows or cancels something.
 */
#include "sip/DefaultSipLocalNotification.h"

#include "core/Log.h"
#include "platform/PlatformApplication.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SIP.h"
#include "sip/SipUri.h"
#include "sip/SipUtils.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

namespace sip {

namespace {

QString localized(const char* key) { return QCoreApplication::translate("Localizable", key); }

} // namespace

DefaultSipLocalNotification::DefaultSipLocalNotification(SIP* sip)
    : engine(sip)
{
    // Notifications are built and shown on the main thread.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

// A queued call carries the work to this object's thread before the timer is made, because a
// single-shot timer needs the event loop of the thread that starts it. The delay counts from when
// that thread handles the call, and even a delay of 0 never runs inside the caller.
void DefaultSipLocalNotification::later(int delayMs, std::function<void()> work)
{
    // Dropped with the handler: its timers go with it.
    QMetaObject::invokeMethod(
        this, [this, delayMs, work = std::move(work)] { QTimer::singleShot(delayMs, this, work); },
        Qt::QueuedConnection);
}

void DefaultSipLocalNotification::notifyBySipURI(const QString& sipUri, const QString& callId, int notifType,
                                                 const QVariantMap& extraData)
{
    // Other types leave before the cancel, so an unknown one does not take down a notification
    // already shown.
    if (notifType != 0 && notifType != 1)
        return;
    cancelNotification(sipUri, callId);
    if (notifType == 0)
        notifyIncommingCall(sipUri, callId, extraData);
    else
        notifyEndCall(sipUri, callId, extraData);
}

QString DefaultSipLocalNotification::requestKeyForUri(const QString& sipUri, const QString& callId) const
{
    // With the URI "sip:a@b" and the Call-ID "77", mode 1 gives "sip:a@b", mode 2 gives
    // "sip:a@b77" and any other value gives "77". The mode has to stay the same between showing
    // and cancelling, or the cancel looks under a different key.
    switch (mKeyBuildingMode) {
    case 1: return sipUri;
    case 2: return sipUri + callId;
    default: return callId;
    }
}

void DefaultSipLocalNotification::cancelNotification(const QString& sipUri, const QString& callId)
{
    const QString key = requestKeyForUri(sipUri, callId);
    std::optional<platform::LocalNotification> shown;
    {
        std::lock_guard guard(lock);
        const auto found = handledNotifications.find(key);
        // Taking the entry out under the lock means that a second cancel for the same key finds
        // nothing and posts no platform call.
        if (found != handledNotifications.end()) {
            shown = found.value();
            handledNotifications.erase(found);
        }
    }
    if (shown)
        later(0, [identifier = shown->identifier] {
            platform::PlatformApplication::instance().cancelLocalNotification(identifier);
        });
}

void DefaultSipLocalNotification::notifyIncommingCall(const QString& sipUri, const QString& callId, const QVariantMap&)
{
    const QString display = SipUri::getDst(sipUri);
    const QString key = requestKeyForUri(sipUri, callId);
    later(kIncomingDelayMs, [this, display, key, callId] {
        // Asked when the delay ends, not when the call arrives: if the only caller hangs up within
        // the 1000 ms, the count is 0 and nothing is shown. A missing helper is treated like a
        // count of 0.
        const auto counter = engine->bsh();
        if (!counter || counter->activeIncomingCallCounter() == 0) {
            LOGI("Call canceled already");
            return;
        }
        platform::LocalNotification n;
        n.alertBody = QStringLiteral("%1\n%2").arg(localized("Incoming Call"), display);
        n.alertAction = localized("Open");
        n.launchImage = QStringLiteral("background");
        n.soundName = SipUtils::getSoundName(QStringLiteral("Marimba.wav"), true);
        n.userInfo = {{QStringLiteral("call-id"), callId}};
        LOGI("Alarm incoming call %@ %@ %@", n.soundName, n.alertBody, n.launchImage);
        present(key, n);
    });
}

void DefaultSipLocalNotification::notifyEndCall(const QString& sipUri, const QString& callId, const QVariantMap& data)
{
    const bool missed = data.value(QStringLiteral("missde")).toBool();
    const QString display = SipUri::getDst(sipUri);
    const QString key = requestKeyForUri(sipUri, callId);
    later(kEndDelayMs, [this, display, key, callId, missed] {
        platform::LocalNotification n;
        n.alertBody = QStringLiteral("%1\n%2").arg(localized(missed ? "Missed Call" : "Call ended"), display);
        n.alertAction = localized("Open");
        n.userInfo = {{QStringLiteral("call-id"), callId}};
        present(key, n);
    });
}

void DefaultSipLocalNotification::present(const QString& key, platform::LocalNotification notification)
{
    // The fresh identifier goes both to the platform and into the map, which is how a cancel by
    // key can name the right notification.
    notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    platform::PlatformApplication::instance().presentLocalNotificationNow(notification);
    std::lock_guard guard(lock);
    handledNotifications.insert(key, notification);
}

} // namespace sip
