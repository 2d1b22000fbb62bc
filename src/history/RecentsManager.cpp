/*
 * Stores finished calls and answers the queries of the recents screens from the database. A SIP
 * event is queued to the manager's own thread, filtered, turned into a record and inserted; then
 * the listeners are told, and a missed call also refreshes the badge. The badge reads its number
 * back through uncheckedCallsCount. The setting "offlineHistory.calls" switches two things
 * together: local recording stops, and unchecked calls are counted by their seen flag instead of
 * the date of the last check.
 */
#include "history/RecentsManager.h"

#include "history/RecentCallState.h"
#include "history/RecentCallsDatabase.h"
#include "history/RecentCallsTransformer.h"

#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/FileHelper.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "platform/PropertyList.h"
#include "sip/SipCall.h"

#include <QMutex>

namespace history {

namespace {

const QString calls = RecentCallsDatabase::callsTable;
const QString extras = RecentCallsDatabase::extrasTable;
const QString lastCheckingKey = QStringLiteral("lastChecking");
// The connection state of an ended call; handleCallState compares both the event's state and the
// call's present one with it.
constexpr int kDisconnected = 6;

// Guards the listener list: the server-history sync adds records from its own queue.
QMutex& listenersLock()
{
    static QMutex lock;
    return lock;
}

// For 20 this gives " LIMIT 20", with the leading space that lets it follow a finished statement.
QString limitClause(int maxCount) { return maxCount > 0 ? QStringLiteral(" LIMIT %1").arg(maxCount) : QString(); }

// Read anew on each use, so a change takes effect at once, unlike badgeProviderOn, which is read
// once in the constructor.
bool offlineHistoryCalls()
{
    return core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.calls")).toBool();
}

} // namespace

// An example of the rounding below: a check at 10:00:05.700 is read back as 10:00:05.000 and
// becomes 10:00:05.999, so a missed call of 10:00:05.300 stays checked after a restart.
RecentsManager::RecentsManager(std::shared_ptr<RecentCallsDatabase> database, const QString& checkFile)
    : db(std::move(database))
    , checkPath(checkFile.isEmpty() ? core::FileHelper::prefferedPath(QString(), 1) + QStringLiteral("recents_d.dic")
                                    : checkFile)
    , badgeProviderOn(core::Utils::objectFromUserDefaultsForPath(QStringLiteral("BadgesMgr.RecentCalls")).toBool())
{
    // Without a stored date, calls recorded before the first run are not counted.
    const QVariant stored = platform::PropertyList::read(checkPath).toMap().value(lastCheckingKey);
    // The file keeps whole seconds: the stored check is taken as late as it can have been, so
    // a call the user had seen is not counted again.
    lastCheck
        = stored.typeId() == QMetaType::QDateTime ? stored.toDateTime().addMSecs(999) : QDateTime::currentDateTime();
}

RecentsManager::~RecentsManager() = default;

// The list holds shared pointers, so a listener lives at least until it is removed. Null and
// repeated listeners are ignored.
void RecentsManager::addListener(const std::shared_ptr<RecentsManagerListener>& listener)
{
    QMutexLocker guard(&listenersLock());
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void RecentsManager::removeListener(const std::shared_ptr<RecentsManagerListener>& listener)
{
    QMutexLocker guard(&listenersLock());
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void RecentsManager::tellListeners(const std::optional<QList<Recent2Call>>& added)
{
    // The listeners are called on a copy, outside the lock: the mutex is not recursive, so one
    // that adds or removes a listener from onNewRecents would otherwise block itself. A listener
    // removed meanwhile can still get this one call.
    std::vector<std::shared_ptr<RecentsManagerListener>> copy;
    {
        QMutexLocker guard(&listenersLock());
        copy = listeners;
    }
    for (const auto& listener : copy)
        listener->onNewRecents(added);
}

QList<Recent2Call> RecentsManager::callsFrom(const QString& sql, const QVariantList& arguments)
{
    QList<Recent2Call> out;
    for (const QVariantMap& row : db->select(sql, arguments, calls))
        out << Recent2Call::fromRow(row);
    return out;
}

// One query covers the states together, so the limit applies to the whole result.
QList<qint64> RecentsManager::listOfRecentCallsWithStates(const QList<qint32>& states, int maxCount)
{
    QList<qint64> keys;
    const QString sql = QStringLiteral("SELECT primKey FROM recentCall WHERE callState in %1 ORDER BY time DESC")
                            .arg(RecentCallsTransformer::sqlList(states))
        + limitClause(maxCount);
    for (const QVariantMap& row : db->select(sql, {}, calls))
        keys << row.value("primKey").toLongLong();
    return keys;
}

// One query per state: two states with a maxCount of 10 give up to 20 calls, grouped in the order
// of the states and newest first within each group. A state listed twice brings its calls twice.
QList<Recent2Call> RecentsManager::listOfRecentCallsOfEachStates(const QList<qint32>& states, int maxCount)
{
    QList<Recent2Call> out;
    for (const qint32 state : states)
        out << callsFrom(QStringLiteral("SELECT * FROM recentCall WHERE callState = ? ORDER BY time DESC")
                             + limitClause(maxCount),
                         {state});
    return out;
}

QList<Recent2Call> RecentsManager::listOfAllRecentCalls(int maxCount)
{
    return callsFrom(QStringLiteral("SELECT * FROM recentCall ORDER BY time DESC") + limitClause(maxCount), {});
}

void RecentsManager::removeRecentCalls(const QList<Recent2Call>& list)
{
    for (const Recent2Call& call : list) {
        // Extras belong to a call through recentCallPrimKey, so they are deleted along with it.
        removeExtrasForCall(call);
        db->exec(QStringLiteral("DELETE FROM recentCall WHERE primKey = ?"), {call.primKey});
    }
}

void RecentsManager::removeAllRecentsWithStates(const QList<qint32>& states)
{
    const QString list = RecentCallsTransformer::sqlList(states);
    // The extras must go first: they are found through the recentCall rows, and once those are
    // deleted the subquery would match nothing and the extras would stay behind.
    db->exec(QStringLiteral("DELETE FROM recentCallExtra where recentCallPrimKey in (select primKey from recentCall "
                            "where callState in %1)")
                 .arg(list));
    db->exec(QStringLiteral("DELETE FROM recentCall WHERE callState in %1").arg(list));
}

void RecentsManager::removeAllRecentsCalls()
{
    db->exec(QStringLiteral("DELETE FROM recentCall"));
    removeAllExtras();
}

qint64 RecentsManager::count() { return db->count(QStringLiteral("SELECT count(*) FROM recentCall"), {}); }

// With the server history on, unseen missed and rcsInAswered calls count, and markCallAsSeen
// clears them. Otherwise missed calls later than lastCheck count, and callsChecked clears them.
qint32 RecentsManager::uncheckedCallsCount()
{
    if (offlineHistoryCalls())
        return qint32(db->count(
            QStringLiteral("SELECT count(*) FROM recentCall WHERE seen = ? AND (callState = ? OR callState = ?)"),
            {false, rcsMissed, rcsInAswered}));
    return qint32(db->count(QStringLiteral("SELECT count(*) FROM recentCall WHERE time>? AND callState = ?"),
                            {lastCheck, rcsMissed}));
}

void RecentsManager::callsChecked()
{
    // The date in memory moves first, so the count drops even when the file cannot be written;
    // after a restart the older stored date would then apply again.
    lastCheck = QDateTime::currentDateTime();
    QString error;
    if (!platform::PropertyList::write(checkPath, QVariantMap{{lastCheckingKey, lastCheck}}, &error))
        LOGE("Call history: the last check was not saved: %@", error);
    notifyBadgeProvider();
}

QList<Recent2CallExtra> RecentsManager::extrasForRecentCall(const Recent2Call& call, const QString& type)
{
    QList<Recent2CallExtra> out;
    for (const QVariantMap& row : db->load({{"recentCallPrimKey", call.primKey}, {"type", type}}, extras))
        out << Recent2CallExtra::fromRow(row);
    return out;
}

QList<Recent2CallExtra> RecentsManager::extrasForRecentCall(const Recent2Call& call)
{
    QList<Recent2CallExtra> out;
    for (const QVariantMap& row : db->load({{"recentCallPrimKey", call.primKey}}, extras))
        out << Recent2CallExtra::fromRow(row);
    return out;
}

void RecentsManager::removeExtra(const Recent2CallExtra& extra)
{
    db->exec(QStringLiteral("DELETE FROM recentCallExtra WHERE primKey = ?"), {extra.primKey});
}

void RecentsManager::removeAllExtras() { db->exec(QStringLiteral("DELETE FROM recentCallExtra")); }

void RecentsManager::removeExtrasForCall(const Recent2Call& call)
{
    db->exec(QStringLiteral("DELETE FROM recentCallExtra WHERE recentCallPrimKey = ?"), {call.primKey});
}

// The new key is written into the caller's record before the listeners get their copy, so they can
// use it for the extras or a removal.
bool RecentsManager::addToRecents(Recent2Call& call)
{
    const qint64 key = db->insert(call.toRow(), calls);
    if (key < 0) {
        LOGE("Call history: the call with %@ was not stored", call.remoteSipUri);
        return false;
    }
    call.primKey = key;
    tellListeners(QList<Recent2Call>{call});
    return true;
}

void RecentsManager::addToRecents(const QVariantMap& map)
{
    Recent2Call call = Recent2Call::fromMap(map);
    addToRecents(call);
}

// A failed row does not stop the others, and rows already inserted stay; the result is false if
// one failed. Listeners get a single reload notice for the batch instead of one per call.
bool RecentsManager::addToRecentsFromArray(const QVariantList& rows)
{
    bool all = true;
    for (const QVariant& row : rows) {
        const qint64 key = db->insert(Recent2Call::fromMap(row.toMap()).toRow(), calls);
        all = all && key >= 0;
    }
    updateBadge();
    tellListeners(std::nullopt);
    return all;
}

void RecentsManager::markCallAsSeen()
{
    db->exec(QStringLiteral("UPDATE recentCall SET seen=? WHERE seen=?"), {true, false});
}

// The first signal goes out even when badgeProviderOn is false; notifyBadgeProvider sends nothing
// then.
void RecentsManager::updateBadge()
{
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->signalChange(badgeKeyName);
    notifyBadgeProvider();
}

// shared_from_this needs a shared pointer that already owns the manager, so this cannot be called
// from the constructor.
void RecentsManager::registerToBadgeManager()
{
    if (!badgeProviderOn)
        return;
    const auto badges = core::Askable::require(core::kBadgesManagerInstance);
    if (badges)
        badges->registerProvider(shared_from_this(), true);
}

void RecentsManager::notifyBadgeProvider()
{
    if (!badgeProviderOn)
        return;
    if (const auto badges = core::Askable::require(core::kBadgesManagerInstance))
        badges->signalChange(badgeKeyName);
}

// A call is outgoing only if "Role" is present and 0; without it the call is taken as incoming.
// The same status differs by direction: 487, a request ended before an answer, is rcsUnAnswered
// for an outgoing call and rcsMissed for an incoming one. A missing "LastStatus" reads as 0 and
// gives rcsFailed or rcsUnknown.
qint32 RecentsManager::sipCallStateIntoRecentCallState(const QVariantMap& info)
{
    const bool outgoing = info.contains(QStringLiteral("Role")) && info.value(QStringLiteral("Role")).toInt() == 0;
    const int status = info.value(QStringLiteral("LastStatus")).toInt();
    if (outgoing) {
        switch (status) {
        case 200: return rcsOutAnswered;
        case 486: return rcsBusy;
        case 487:
        case 603: return rcsUnAnswered;
        default: return rcsFailed;
        }
    }
    if (status == 200 || status == 410)
        return rcsInAswered;
    return status == 487 ? rcsMissed : rcsUnknown;
}

// The map is copied into the queued call, as the reference may be gone when it runs. Running on
// the manager's thread is also what lets recordings and recordedCalls do without a lock.
void RecentsManager::handleSIPEvent(const QVariantMap& callInfo, int type)
{
    if (type != 2)
        return;
    QMetaObject::invokeMethod(
        this, [this, callInfo] { handleCallState(callInfo); }, Qt::QueuedConnection);
}

// Tests and remembers in one step: the first question about a call gives false, later ones true.
// Weak pointers keep no ended call alive, and expired ones are dropped on each pass so that the
// list stays short.
bool RecentsManager::alreadyRecorded(const std::shared_ptr<sip::SipCall>& call)
{
    std::erase_if(recordedCalls, [](const std::weak_ptr<sip::SipCall>& c) { return c.expired(); });
    for (const auto& known : recordedCalls)
        if (known.lock() == call)
            return true;
    recordedCalls.push_back(call);
    return false;
}

void RecentsManager::handleCallState(const QVariantMap& info)
{
    const sip::SipCallRef call = info.value(QStringLiteral("SipCall")).value<sip::SipCallRef>();
    if (!call)
        return;
    // A refused event is dropped whole, including the name of a recording.
    if (callFilter && !callFilter(info))
        return;
    const QString remote = call->remoteSipUri();
    // Names are collected by remote address until the call's end takes them; such an event is not
    // treated as a change of state.
    if (info.contains(QStringLiteral("recording"))) {
        const QString name = info.value(QStringLiteral("recording")).toString();
        LOGI("Recording test %@", name);
        recordings[remote].append(name);
        return;
    }
    // A call whose recording flag is still set is recorded as well, with its names: they belong
    // to this call, not to the next one with the same party.
    // The event's own state: by the time the queue runs, the call may have ended after an
    // earlier event was posted; and the end of a call is recorded once.
    const int state = info.contains(QStringLiteral("State")) ? info.value(QStringLiteral("State")).toInt()
                                                             : call->connectionState();
    // alreadyRecorded must stay last. It remembers the call it is asked about, so asking while the
    // call is still running would mark it and its real end would not be stored.
    if (state != kDisconnected || call->connectionState() != kDisconnected || alreadyRecorded(call))
        return;
    // The collected names are dropped here too, or they would be attached to a later call with the
    // same party once the setting is off.
    if (offlineHistoryCalls()) {
        recordings.remove(remote);
        return;
    }
    Recent2Call record;
    record.callState = sipCallStateIntoRecentCallState(info);
    if (record.callState == rcsInAswered || record.callState == rcsOutAnswered)
        record.duration = info.value(QStringLiteral("TotalDuration")).toLongLong();
    // This is the moment the end is handled, not the start of the call.
    record.time = QDateTime::currentDateTime();
    record.remoteSipUri = remote;
    record.mySipUri = call->mySipUri();
    // take also removes the names, so the next call with this party starts without them.
    if (recordings.contains(remote))
        record.recordings = recordings.take(remote);
    else
        record.recordings.reset();
    if (!addToRecents(record))
        return;
    // Of the states stored here, only rcsMissed changes the local unchecked count.
    if (record.callState == rcsMissed)
        updateBadge();
}

} // namespace history
