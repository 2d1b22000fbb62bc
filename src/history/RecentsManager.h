#pragma once
// The call history: one record per finished call, from the SIP engine's call events (unless the
// server history brings the calls), from the call-through route and from the server history;
// the lists and counts of the recents screens, and the missed-calls badge "bk.sipCalls".
#include "history/RecentsManagerDataSource.h"

#include "calling/CallThroughCallMaker.h"
#include "core/BadgeInfoProvider.h"
#include "messaging/OfflineHistoryProjectHelperProtocol.h"
#include "sip/SipStateDelegateProtocol.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace sip {
class SipCall;
}

namespace history {

class RecentCallsDatabase;

class RecentsManager : public QObject,
                       public RecentsManagerDataSource,
                       public sip::SipStateDelegateProtocol,
                       public core::BadgeInfoProvider,
                       public calling::RecentCallsRecorder,
                       public messaging::RecentCallsSinkProtocol,
                       public std::enable_shared_from_this<RecentsManager> {
    Q_OBJECT
public:
    static inline const QString badgeKeyName = QStringLiteral("bk.sipCalls");
    using Filter = std::function<bool(const QVariantMap&)>;

    // Lives on the thread that makes it (the main thread); the file name of "recents_d.dic"
    // defaults to the caches folder.
    RecentsManager(std::shared_ptr<RecentCallsDatabase> database, const QString& checkFile = QString());
    ~RecentsManager() override;

    void addListener(const std::shared_ptr<RecentsManagerListener>& listener) override;
    void removeListener(const std::shared_ptr<RecentsManagerListener>& listener) override;
    QList<qint64> listOfRecentCallsWithStates(const QList<qint32>& states, int maxCount) override;
    QList<Recent2Call> listOfRecentCallsOfEachStates(const QList<qint32>& states, int maxCount) override;
    QList<Recent2Call> listOfAllRecentCalls(int maxCount) override;
    void removeRecentCalls(const QList<Recent2Call>& calls) override;
    void removeAllRecentsWithStates(const QList<qint32>& states) override;
    void removeAllRecentsCalls() override;
    qint64 count() override;
    qint32 uncheckedCallsCount() override;
    void callsChecked() override;
    QList<Recent2CallExtra> extrasForRecentCall(const Recent2Call& call, const QString& type) override;
    QList<Recent2CallExtra> extrasForRecentCall(const Recent2Call& call) override;
    void removeExtra(const Recent2CallExtra& extra) override;
    void removeAllExtras() override;
    void removeExtrasForCall(const Recent2Call& call) override;

    // False when the record could not be stored (then nobody is told).
    bool addToRecents(Recent2Call& call);
    void addToRecents(const QVariantMap& call) override;
    bool addToRecentsFromArray(const QVariantList& rows) override;
    void markCallAsSeen();
    void setFilter(Filter predicate) { callFilter = std::move(predicate); }
    Filter filter() const { return callFilter; }
    void updateBadge();

    void handleSIPEvent(const QVariantMap& callInfo, int type) override;
    static qint32 sipCallStateIntoRecentCallState(const QVariantMap& callInfo);

    bool providerIsOn() const { return badgeProviderOn; }
    void registerToBadgeManager();
    void notifyBadgeProvider();
    QString badgeKey() const override { return badgeKeyName; }
    qint64 currentBadgeValue() override { return uncheckedCallsCount(); }

    QDateTime lastChecking() const { return lastCheck; }

private:
    void handleCallState(const QVariantMap& callInfo);
    bool alreadyRecorded(const std::shared_ptr<sip::SipCall>& call);
    void tellListeners(const std::optional<QList<Recent2Call>>& calls);
    QList<Recent2Call> callsFrom(const QString& sql, const QVariantList& arguments);

    std::shared_ptr<RecentCallsDatabase> db;
    QString checkPath;
    QHash<QString, QStringList> recordings;
    std::vector<std::shared_ptr<RecentsManagerListener>> listeners;
    QDateTime lastCheck;
    Filter callFilter;
    std::vector<std::weak_ptr<sip::SipCall>> recordedCalls;
    bool badgeProviderOn = false;
};

} // namespace history
