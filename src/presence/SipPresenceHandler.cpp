/*
 * Carries presence over plain SIP: it publishes our status, follows the watched addresses and
 * answers those who want to follow us. The record is changed under mutex(), while saving it and
 * calling the port or the hub wait until the lock is released. Network steps need bothBits(), a
 * port and a non-negative account index. What the user chose before that stays in the record, and
 * updateOnStart picks it up. Incoming subscriptions that arrive too early are queued and replayed
 * through handleSubscriptionFrom.
 */
#include "presence/SipPresenceHandler.h"

#include "core/Log.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHub.h"
#include "presence/PresenceStackPort.h"
#include "presence/PresenceStatus.h"

namespace presence {

namespace {
// Past this many waiting entries the oldest makes room for the newest, so the 65th arrival pushes
// out the first.
constexpr qsizetype kMaxEarlySubscriptions = 64;
}

void SipPresenceHandler::publishStatus(int status, const QString& note, bool store)
{
    // Stored before the account state is looked at, so a status chosen while the account is down
    // is kept for publishLastStatus to send at the next start.
    if (store && record) {
        {
            // Status and note change under one lock, so publishLastStatus cannot read a new status
            // together with an old note.
            QMutexLocker locker(&mutex());
            record->setLastStatus(status);
            record->setLastTextualStatus(note);
        }
        record->lazySerialize();
    }
    if (!bothBits())
        return;
    const int index = obtainPjIndex();
    PresenceStackPort* port = hub ? hub->stackPort() : nullptr;
    // bothBits() already held, so an index and a port are expected here; that is why this is
    // logged as an error while the return above is silent.
    if (index < 0 || !port) {
        LOGE("Logic error in PresenceManger, check control flow!");
        return;
    }
    port->publish(index, status, note);
    LOGI("New presence for account (uid:%d, pjIndex:%d) status:%d, txtStatus:%@", uid, index, status, note);
}

void SipPresenceHandler::publishLastStatus()
{
    if (!record)
        return;
    int status = PresenceNotPublished;
    QString note;
    {
        QMutexLocker locker(&mutex());
        status = int(record->lastStatus());
        note = record->lastTextualStatus();
    }
    // Not stored again: writing the fallback back would turn "never chose a status" into a
    // recorded choice of online.
    publishStatus(status == PresenceNotPublished ? int(PresenceOnline) : status, note, false);
}

void SipPresenceHandler::updateOnStart()
{
    if (!bothBits() || !record)
        return;
    publishLastStatus();
    QSet<QString> watched;
    {
        QMutexLocker locker(&mutex());
        // Works on a copy, so the lock is not held during the subscribe calls and a change to the
        // watch list cannot disturb the loop.
        watched = record->watchList();
    }
    const int index = obtainPjIndex();
    if (PresenceStackPort* port = hub ? hub->stackPort() : nullptr; port && index >= 0)
        for (const QString& address : watched) {
            LOGI("Requesting presence subscription from: %@", address);
            port->subscribe(index, address);
        }
    QList<QPair<QString, int>> early;
    {
        QMutexLocker locker(&mutex());
        // The swap takes the entries and empties the queue in one locked step. The replay has to
        // wait until the lock is gone, because handleSubscriptionFrom takes the same mutex; if the
        // account went down meanwhile, it queues the entries again.
        early.swap(earlySubscriptions);
    }
    for (const auto& [watcher, subscription] : early)
        handleSubscriptionFrom(watcher, subscription);
}

void SipPresenceHandler::requestSubscriptionFor(const QString& bareAddress)
{
    if (bareAddress.isEmpty()) {
        LOGW("Empty sip url in subscribe");
        return;
    }
    if (!record)
        return;
    {
        // The address is recorded whatever the account state; if the subscribe below is skipped,
        // updateOnStart makes it from the watch list.
        QMutexLocker locker(&mutex());
        record->watchList().insert(bareAddress);
    }
    record->lazySerialize();
    const int index = obtainPjIndex();
    PresenceStackPort* port = hub ? hub->stackPort() : nullptr;
    if (bothBits() && port && index >= 0) {
        LOGI("Requesting presence subscription from: %@", bareAddress);
        port->subscribe(index, bareAddress);
    }
}

void SipPresenceHandler::resignSubscriptionFor(const QString& bareAddress)
{
    if (bareAddress.isEmpty()) {
        LOGW("Empty sip url in un-subscribe");
        return;
    }
    if (!record)
        return;
    {
        QMutexLocker locker(&mutex());
        record->watchList().remove(bareAddress);
        // The last known status goes with the watch entry, so nothing outdated is left for an
        // address we no longer follow.
        statuses.remove(bareAddress);
    }
    record->lazySerialize();
    const int index = obtainPjIndex();
    PresenceStackPort* port = hub ? hub->stackPort() : nullptr;
    if (bothBits() && port && index >= 0) {
        LOGI("Requesting resign of presence subscription from: %@", bareAddress);
        port->unsubscribe(index, bareAddress);
    }
}

void SipPresenceHandler::allowMyStatusFor(const QString& bareAddress) { decide(bareAddress, true); }

void SipPresenceHandler::denyMyStatusFor(const QString& bareAddress) { decide(bareAddress, false); }

// Stores the decision, which lets handleSubscriptionFrom answer later subscriptions without asking
// the user, and answers the one that is waiting, if there is one. Insert and remove share a lock,
// so the address ends up in exactly one of the two sets.
void SipPresenceHandler::decide(const QString& bareAddress, bool allow)
{
    if (bareAddress.isEmpty() || !record)
        return;
    // -1 stands for nothing waiting; 0 is a valid subscription number, hence the test for >= 0
    // further down.
    int pending = -1;
    {
        QMutexLocker locker(&mutex());
        (allow ? record->acceptedSubscriptions() : record->deniedSubscriptions()).insert(bareAddress);
        (allow ? record->deniedSubscriptions() : record->acceptedSubscriptions()).remove(bareAddress);
        // take also removes the entry, so repeating the decision does not answer the same
        // subscription twice.
        if (requestToHandle.contains(bareAddress))
            pending = requestToHandle.take(bareAddress);
    }
    record->lazySerialize();
    if (hub)
        hub->onPresenceSubscriptionChange(bareAddress, allow, uid);
    PresenceStackPort* port = hub ? hub->stackPort() : nullptr;
    if (pending >= 0 && port && bothBits()) {
        port->answerSubscription(pending, allow);
        LOGI("Sending subscribe %@ request response: %@", allow ? QStringLiteral("ALLOW") : QStringLiteral("DENY"),
             bareAddress);
    }
}

void SipPresenceHandler::handleSubscriptionFrom(const QString& watcher, int subscription)
{
    if (!bothBits()) {
        // A SUBSCRIBE may come through the server before the engine told us of the registration
        // it came by: answered (or put to the user) once the account is up, not left waiting.
        if (subscription >= 0) {
            QMutexLocker locker(&mutex());
            // Bounded: a flood before registration keeps only the latest.
            if (earlySubscriptions.size() >= kMaxEarlySubscriptions) {
                LOGW("presence SUBSCRIBE %d from %@ waits no more: too many before registration",
                     earlySubscriptions.first().second, earlySubscriptions.first().first);
                earlySubscriptions.removeFirst();
            }
            earlySubscriptions.append({watcher, subscription});
        }
        return;
    }
    // A negative number means there is no subscription that could be answered, and this handler
    // has no other use for such a report.
    if (subscription < 0) {
        LOGW("Unexpected winfo event on sip simple presence handler");
        return;
    }
    const QString bare = bareAddress(watcher);
    if (bare.isEmpty() || !record)
        return;
    bool accepted = false, denied = false;
    {
        QMutexLocker locker(&mutex());
        accepted = record->acceptedSubscriptions().contains(bare);
        // An address found in both sets counts as accepted.
        denied = !accepted && record->deniedSubscriptions().contains(bare);
        if (!accepted && !denied)
            requestToHandle.insert(bare, subscription);
    }
    PresenceStackPort* port = hub ? hub->stackPort() : nullptr;
    if (!port)
        return;
    if (accepted || denied) {
        port->answerSubscription(subscription, accepted);
        return;
    }
    // The request was entered in requestToHandle before the hub hears of it, so a decision made
    // right away finds it in decide. hub needs no check here, as a port can only have come from
    // it.
    port->holdSubscription(subscription);
    hub->onPresenceSubscriptionRequest(watcher, uid);
}

void SipPresenceHandler::buddyChange(const QString& address, int status, const QString& note)
{
    if (!bothBits())
        return;
    const QString bare = bareAddress(address);
    if (bare.isEmpty() || !record)
        return;
    // Status and note joined by a bar: status 2 with the note "lunch" becomes "2|lunch".
    const QString stored = QString::number(status) + QLatin1Char('|') + note;
    bool ignored = true;
    {
        QMutexLocker locker(&mutex());
        // Only watched addresses count, so a notification that comes in after
        // resignSubscriptionFor is logged as ignored and goes no further.
        if (record->watchList().contains(bare)) {
            ignored = false;
            statuses.insert(bare, stored);
        }
    }
    LOGI("BuddyChange: sip:%@, ignored:%d, status:%@", bare, ignored ? 1 : 0, stored);
    if (!ignored && hub)
        hub->onPresenceChange(bare, status, note, uid);
}

} // namespace presence
