#pragma once
// The push service ("push.inst"): hands the device's push token to the operator's web API
// ("%@/pn.ashx", retried until it gets through) and dispatches every push that reaches the running
// application: an incoming call is picked up from its parking number, the other kinds open a page.
#include "connectivity/ConnectivityServices.h"
#include "core/Bootable.h"
#include "sip/SipStateDelegateProtocol.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;

namespace sip {
class SipCallParking;
}

namespace connectivity {

class PushNotificationsService : public QObject,
                                 public core::Bootable,
                                 public PushServiceProtocol,
                                 public std::enable_shared_from_this<PushNotificationsService> {
    Q_OBJECT
public:
    static constexpr double kRetryDelay = 5.0;
    static constexpr double kFailureRetryDelay = 15.0;

    static qint64 bootCfgPriority() { return 100; }
    static quint64 bootCfgFlags() { return 0; }

    PushNotificationsService();
    ~PushNotificationsService() override;

    void bootSetup(const QString& mode) override;

    void registerRemoteToken(const QString& token) override;
    // One attempt; true asks for another after the repeater's delay.
    Q_INVOKABLE bool tryToRegisterToken();
    void onPushRecieved(const QVariantMap& payload) override;

    // What selects a top bar page by name ("recent", "voicemail", "messages"); the application
    // installs the navigation shell's.
    using PageSelector = std::function<void(const QString& page)>;
    static void setPageSelector(PageSelector selector);

    // The delays of the repetition (tests shorten them).
    void setDelays(double retry, double failureRetry);
    // The pick-up call placed for the last "ic" push.
    std::shared_ptr<sip::SipCallParking> lastPickUp() const;

private:
    // Withdraws the repetition still pending, so that only one registration runs at a time.
    void schedule(double delay);
    // An attempt for the token hand-over `serving`; a newer hand-over has its own repetition.
    bool tryToRegisterToken(quint64 serving);
    bool isCurrent(quint64 serving) const;
    // On the main thread: sends the attempt, whose answer may ask for a retry.
    void postRegistration(const QUrl& url, const QString& body, const QString& sent, quint64 serving);
    void registrationFinished(QNetworkReply* reply, const QString& sent, quint64 serving);
    void placePickUp(const QVariantMap& payload);
    void registrationReplied(const QByteArray& body, bool failed, const QString& error);

    class CallWatcher;
    std::shared_ptr<CallWatcher> watcher;
    QNetworkAccessManager* network = nullptr;
    double retryDelay = kRetryDelay;
    double failureDelay = kFailureRetryDelay;
    mutable std::mutex lock;
    std::shared_ptr<sip::SipCallParking> pickUp;
    // The repetition last scheduled (0: none), and the token hand-over it serves: a reply to an
    // attempt of an earlier hand-over schedules no retry of its own.
    qint64 pendingKey = 0;
    quint64 generation = 0;
    // The token handed over last, which the attempts send; also published for the rest.
    QString tokenToSend;
    QPointer<QNetworkReply> inFlight; // main thread only
};

} // namespace connectivity
