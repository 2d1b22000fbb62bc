#pragma once
// The operator's server history of messages, calls and voicemails ("offline.history.mgr.instance"):
// fetches records over HTTP ("cm" getList and setRead), injects them into the message store,
// the call history and the voicemail service on its own serial thread, reports read records,
// and decides when live SIP delivery is used instead (useNowSip).
// Requests and replies live on the main thread, injection on "OfflineHistoryHandler", flags are
// read from the engine's threads: the state below is guarded by one lock, the flags are atomic.
#include "core/Bootable.h"
#include "messaging/HistoryMode.h"
#include "messaging/MessagingServices.h"
#include "messaging/SMSContact.h"
#include "sip/InfoCenter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;

namespace core {
class IOLayerImpl;
class RunLoopingThread;
} // namespace core

namespace messaging {

class SipSimpleMsgManager;

inline const QString kVoicemailNotification = QStringLiteral("OFFLINE_HISTORY_VMC_VoiceMail");

class OfflineHistory : public QObject,
                       public core::Bootable,
                       public sip::InfoCenterProtocol,
                       public HistoryServiceProtocol,
                       public OfflineHistoryManagerProtocol,
                       public std::enable_shared_from_this<OfflineHistory> {
    Q_OBJECT
public:
    static constexpr int kPageRecords = 100;
    static constexpr int kMaxGathered = 300;
    static qint64 bootCfgPriority() { return 1010; }
    static quint64 bootCfgFlags() { return 0; }

    OfflineHistory();
    ~OfflineHistory() override;

    void bootSetup(const QString& mode) override;
    void bootBind(const QString& mode) override;
    void bootFinalize(const QString& mode) override;

    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;

    void getNewRecords();
    void getNewRecordsAndPerformAction(std::function<void()> action);
    void getOlderRecordsForThreadOwner(const QString& party);
    void getOlderRecordsForThreadOwner(const ContactRef& contact, std::function<void()> action);
    void markAsRead(const QVariantList& ids) override;
    void alreadySeenType(const QString& kind, const QString& party);
    bool isMoreMessagesHistoryFor(const QString& party) const;

    bool useNowSip() const override { return nowSip.load(); }
    void setUseNowSip(bool value) { nowSip.store(value); }
    bool gettingOlderMesages() const override { return olderPending.load(); }
    void setGettingOlderMesages(bool value) { olderPending.store(value); }
    std::shared_ptr<core::IOLayer> sipMessagesIOLayer() const override;

    void setProjectHelper(std::shared_ptr<OfflineHistoryProjectHelperProtocol> helper) override;
    std::shared_ptr<OfflineHistoryProjectHelperProtocol> projectHelper() const;
    // Credentials go only over HTTPS unless the build (or a test) allows plain HTTP.
    void setAllowPlainHttp(bool allow) { plainHttp = allow; }
    // A request without an answer for that long ends as failed, so later ones still go.
    void setTimeoutMs(int value) { timeoutMs = value; }

    qint64 lastId() const;
    qint64 firstId() const;
    // True while a getList request is in flight.
    bool requestPending() const;
    // Runs work on the injection thread after every batch queued so far.
    void waitForInjections();

    // The records of a getList reply: each object of its list that has a numeric "id"; anything
    // else is logged and left out, a reply that is no list reads as none.
    static QVariantList recordsOf(const QByteArray& body);

private:
    enum Kind { GetList, SetRead };
    struct Entry {
        qint64 id = -1;
        QString kind;
        QVariant object;
        QString dn;
        QString login;
    };
    struct Batch {
        QList<Entry> calls, messages, voicemails;
        QList<qint64> handled; // records of disabled or unknown kinds
        QList<qint64> all;
        bool newRecords = true;
    };

    void fetchOnMain();
    void sendWebApiRequest(Kind kind, const QVariantMap& parameters);
    void onFinished(QNetworkReply* reply, const QByteArray& body, bool older);
    void endOlderRequest();
    void processRequestResponse(bool newRecords);
    void inject(const Batch& batch);
    QList<qint64> injectRecentCalls(const QList<Entry>& calls);
    QList<qint64> injectMessages(const QList<Entry>& messages, bool* anyAdded);
    void advanceIds(const Batch& batch, const QList<qint64>& stored);
    std::optional<Entry> createRecentCall(const QVariantMap& record);
    std::optional<Entry> createMessage(const QVariantMap& record);
    double instantOf(const QString& text) const;
    void runAction(const QString& moment);
    void saveIds();

    mutable std::mutex lock;
    qint64 last = 0;
    qint64 first = 0;
    bool pending = false;
    QVariantList pendingReads;
    QVariantList gathered;
    QString actionMoment;
    std::function<void()> action;
    QString olderParty;
    ContactRef olderContact;
    QHash<QString, bool> moreHistory;
    QHash<QString, QVariantMap> sipUriMatcher;
    QHash<QString, QString> seenParties;
    std::shared_ptr<OfflineHistoryProjectHelperProtocol> helper;
    bool messagesOn = true, callsOn = true, voicemailsOn = true;
    int challenges = 0;

    std::atomic<bool> nowSip{false};
    std::atomic<bool> olderPending{false};
    bool plainHttp;
    int timeoutMs;
    std::shared_ptr<core::IOLayerImpl> layer;
    std::unique_ptr<core::RunLoopingThread> handler;
    QNetworkAccessManager* network = nullptr;
    std::weak_ptr<SipSimpleMsgManager> store;
};

} // namespace messaging
