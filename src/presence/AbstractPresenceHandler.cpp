/*
 * Keeps the state that presence handlers share: two flag bits, the last known statuses and the
 * pending requests, under the lock that mutex() picks. Registration and activation may come in
 * either order; each sets its bit and then calls updateOnStart(), which a subclass implements.
 * That call, and storing or removing the record's file, happen after the method has released the
 * lock. Methods that work on the record's lists do nothing without a record.
 */
#include "presence/AbstractPresenceHandler.h"

#include "accounts/MemberProtocol.h"
#include "core/Log.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHub.h"

#include <QStringList>

namespace presence {

AbstractPresenceHandler::AbstractPresenceHandler() = default;
AbstractPresenceHandler::~AbstractPresenceHandler() = default;

// Looked up on each use, so the lock changes from ownLock to the record's once configureWith()
// stores a record; no other thread may be relying on ownLock at that moment.
QRecursiveMutex& AbstractPresenceHandler::mutex() const { return record ? record->lock() : ownLock; }

int AbstractPresenceHandler::ctrlFlags() const
{
    QMutexLocker locker(&mutex());
    return flags;
}

bool AbstractPresenceHandler::bothBits() const { return ctrlFlags() == (kRegistered | kActive); }

int AbstractPresenceHandler::obtainPjIndex() const { return hub ? hub->stackIndexOf(uid) : -1; }

void AbstractPresenceHandler::setRegisteredState(bool registered)
{
    LOGI("%@ setRegisteredState:%d", className(), registered ? 1 : 0);
    {
        QMutexLocker locker(&mutex());
        // Touches only the registered bit: an active handler goes from 2 to 3 on registering and
        // back to 2 on losing it.
        flags = registered ? (flags | kRegistered) : (flags & ~kRegistered);
        LOGI("%@ ctrlFlags = %d", className(), flags);
    }
    updateOnStart();
}

void AbstractPresenceHandler::activate()
{
    LOGI("%@ activated", className());
    {
        QMutexLocker locker(&mutex());
        flags |= kActive;
        LOGI("%@ ctrlFlags = %d", className(), flags);
        // Statuses from an earlier activation are dropped, so lookups start with nothing received.
        statuses.clear();
        hasStatuses = true;
    }
    updateOnStart();
}

void AbstractPresenceHandler::deactivate()
{
    LOGI("%@ deactivated", className());
    QMutexLocker locker(&mutex());
    // The registered bit and requestToHandle stay, so a later activate() on a handler still
    // registered has both bits set again without a new registration.
    flags &= ~kActive;
    LOGI("%@ ctrlFlags = %d", className(), flags);
    statuses.clear();
    hasStatuses = false;
}

void AbstractPresenceHandler::configureWith(const accounts::MemberProtocol* account,
                                            const std::shared_ptr<PresenceAccount>& newRecord)
{
    if (account && account->uid() != uid)
        uid = account->uid();
    // The record is given once, before the manager lets events reach the handler: NOTIFYs read it
    // on other threads without a lock of their own, and its lock is the handler's.
    if (newRecord && !record)
        record = newRecord;
    else if (newRecord && newRecord != record)
        LOGE("%@ keeps its presence record; another one for uid %d ignored", className(), uid);
}

void AbstractPresenceHandler::cleanupOnAccountRemove()
{
    if (!record)
        return;
    // The record stays with the handler (a NOTIFY on another thread may be reading it, and the
    // manager keeps it anyway); the handler does nothing more, so the file is not written again.
    {
        QMutexLocker locker(&mutex());
        flags = 0;
        statuses.clear();
        hasStatuses = false;
        requestToHandle.clear();
    }
    record->removeFromStorage();
}

void AbstractPresenceHandler::removeSubscriptionData(const QString& bareAddress)
{
    if (!record)
        return;
    {
        QMutexLocker locker(&mutex());
        record->acceptedSubscriptions().remove(bareAddress);
        record->deniedSubscriptions().remove(bareAddress);
        record->watchList().remove(bareAddress);
    }
    record->lazySerialize();
}

QVariantMap AbstractPresenceHandler::subscriptiorsList() const
{
    if (!record)
        return {};
    QMutexLocker locker(&mutex());
    const auto list = [](const QSet<QString>& set) {
        QStringList out(set.begin(), set.end());
        out.sort();
        return out;
    };
    return {{QStringLiteral("allowed"), list(record->acceptedSubscriptions())},
            {QStringLiteral("denied"), list(record->deniedSubscriptions())},
            {QStringLiteral("watched"), list(record->watchList())}};
}

bool AbstractPresenceHandler::obtainStatus(int* status, QString* note, const QString& bareAddress) const
{
    // An empty address leaves both outputs unwritten.
    if (bareAddress.isEmpty())
        return false;
    QString stored;
    bool watched = false;
    {
        QMutexLocker locker(&mutex());
        // Copied out under the lock, so the text can be parsed after its release.
        stored = statuses.value(bareAddress);
        watched = record && record->watchList().contains(bareAddress);
    }
    if (!stored.isEmpty()) {
        // Split at the first bar, so a note may contain bars itself: "1|in|out" gives status 1 and
        // the note "in|out".
        const qsizetype bar = stored.indexOf(QLatin1Char('|'));
        if (status)
            *status = stored.left(bar).toInt();
        if (note)
            *note = stored.mid(bar + 1);
        return true;
    }
    // A watched address with no stored status still counts as found, with status 3 and an empty
    // note; an unwatched one gives status 6, returns false and leaves the note untouched.
    if (watched) {
        if (status)
            *status = 3;
        if (note)
            *note = QString();
        return true;
    }
    if (status)
        *status = 6;
    return false;
}

} // namespace presence
