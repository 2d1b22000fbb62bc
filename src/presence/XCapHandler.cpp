/*
 * Keeps presence in lists on an XCAP server: whom we watch and who may see us are entries that
 * XCapImpl writes and deletes. While the account is up, a change to those lists enters the local
 * record only once the server has confirmed it; while it is down, the record is changed directly.
 * updateOnStart synchronises the lists and then queues two subscriptions to our own URI. A watcher
 * with a waiting SIP subscription is answered through the stack port instead. Callbacks and queued
 * work hold the handler weakly, so it may be destroyed while they are outstanding.
 */
#include "presence/XCapHandler.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "presence/BareAddress.h"
#include "presence/PresenceAccount.h"
#include "presence/PresenceHub.h"
#include "presence/PresenceStackPort.h"
#include "presence/XCapImpl.h"
#include "presence/XCapQueue.h"
#include "sip/Keys.h"

#include <QCoreApplication>

namespace presence {

namespace {

// List numbers as passed to XCapImpl. The contacts list serves two purposes: it takes the
// addresses we watch as well as the watchers we allow.
constexpr int contactsList = 0;
constexpr int blockedList = 1;
constexpr int revokedList = 2;

} // namespace

// An empty subscriber is accepted; subscribeOwn then logs a warning and subscribes to nothing.
XCapHandler::XCapHandler(OwnSubscriber own)
    : subscriber(std::move(own))
{
}

XCapHandler::OwnSubscriber XCapHandler::portSubscriber(PortAccess access)
{
    // The inner lambda captures the arguments by reference, so access has to run it before
    // returning and must not keep it for later. The user data picks the kind of subscription:
    // winfoUserData asks for watcher information, anything else for the list.
    return [access = std::move(access)](int stackIndex, const QString& uri, const QString& userData) {
        access([&](PresenceStackPort& port) {
            if (userData == winfoUserData)
                port.subscribeWatcherInfo(stackIndex, uri);
            else
                port.subscribeList(stackIndex, uri);
        });
    };
}

// Looked up anew on each call and not cached. The result is null without an accounts manager, so
// callers have to check it.
std::shared_ptr<accounts::Member> XCapHandler::member() const
{
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    return members ? members->accountByUID(uid) : nullptr;
}

// Runs work in the application's thread. The queued connection defers it even when the caller is
// already on that thread; without an application object the work is dropped.
void XCapHandler::later(std::function<void(XCapHandler&)> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this(), work = std::move(work)] {
            if (const auto alive = weak.lock())
                work(*alive);
        },
        Qt::QueuedConnection);
}

QString XCapHandler::ownUri(const accounts::MemberProtocol& account)
{
    const QString auth = account.authname();
    // Puts the user name in the form with a leading plus: "100" becomes "+100", while "+100" stays
    // as it is.
    const QString user = auth.startsWith(QLatin1Char('+')) ? auth : QLatin1Char('+') + auth;
    return core::Transform::transform(user, sip::kSipCoreUrlFullNodp, QVariant(account.dictionary())).toString();
}

QString XCapHandler::buddyUri(const QString& uri, bool list)
{
    QString out = uri;
    out.remove(QStringLiteral(";transport=udp"));
    if (!out.startsWith(QLatin1Char('<')))
        out = QLatin1Char('<') + out + QLatin1Char('>');
    // Inserted before the last character, so that the parameter lands inside the brackets and
    // belongs to the URI.
    if (list)
        out.insert(out.size() - 1, QStringLiteral(";pres-list=rcs"));
    return out;
}

void XCapHandler::updateOnStart()
{
    if (!bothBits())
        return;
    const auto account = member();
    if (!account)
        return;
    XCapImpl::getFor(*account);
    XCapImpl::putFrom(*account);
    XCapImpl::deleteFrom(*account, revokedList);
    XCapImpl::deleteFrom(*account, blockedList);
    // Worked out here and captured by value, so the queued jobs need neither the account nor
    // another lookup.
    const QString own = ownUri(*account);
    const int index = obtainPjIndex();
    if (own.isEmpty() || index < 0)
        return;
    auto weak = weak_from_this();
    // First the watcher information, on the plain address: it tells who wants to see our status.
    XCapImpl::dispatchQueue().async([weak, index, own] {
        if (const auto alive = weak.lock())
            alive->subscribeOwn(index, buddyUri(own, false), winfoUserData);
    });
    // Then the list, on the same address with the pres-list parameter. The different URI and user
    // data give it a key of its own in subscribeOwn, so the first request does not suppress it.
    XCapImpl::dispatchQueue().async([weak, index, own] {
        if (const auto alive = weak.lock())
            alive->subscribeOwn(index, buddyUri(own, true), QString());
    });
}

void XCapHandler::subscribeOwn(int stackIndex, const QString& uri, const QString& userData)
{
    LOGV("Requesting presence subscription from: %@", uri);
    {
        // A start runs at every registration change: each own-URI buddy is asked for once.
        QMutexLocker locker(&mutex());
        // The account index is part of the key, so the same URI is asked for again if the account
        // gets another index.
        const QString key = QString::number(stackIndex) + QLatin1Char(' ') + uri + QLatin1Char(' ') + userData;
        if (subscribedUris.contains(key))
            return;
        // Entered in the same locked step as the check, so two starts running at once cannot both
        // go on to subscribe.
        subscribedUris.insert(key);
    }
    if (subscriber)
        subscriber(stackIndex, uri, userData);
    else
        LOGW("XCapHandler: no list subscriptions on this stack; %@ is not subscribed", uri);
}

void XCapHandler::requestSubscriptionFor(const QString& bareAddress)
{
    if (bareAddress.isEmpty()) {
        LOGW("Empty sip url in subscribe");
        return;
    }
    if (!record)
        return;
    // With the account down or not found, only the record is changed and no request goes to the
    // server.
    const auto account = bothBits() ? member() : nullptr;
    if (!account) {
        {
            QMutexLocker locker(&mutex());
            record->watchList().insert(bareAddress);
        }
        record->lazySerialize();
        return;
    }
    // An address we want to watch must not stay on the blocked list, so it is taken off there as
    // well as put on the contacts list.
    XCapImpl::deleteFrom(*account, bareAddress, blockedList);
    XCapImpl::putFrom(*account, bareAddress, contactsList, [weak = weak_from_this(), bareAddress](bool ok) {
        const auto alive = weak.lock();
        if (!alive || !alive->record)
            return;
        // On failure the watch list is left alone, so the record does not claim an address the
        // server has refused.
        if (!ok) {
            LOGE("XCapHandler: %@ is not watched, the XCAP server did not take it", bareAddress);
            return;
        }
        {
            QMutexLocker locker(&alive->mutex());
            alive->record->watchList().insert(bareAddress);
        }
        alive->record->lazySerialize();
    });
    XCapImpl::deleteFrom(*account, bareAddress);
}

void XCapHandler::resignSubscriptionFor(const QString& bareAddress)
{
    if (bareAddress.isEmpty()) {
        LOGW("Empty sip url in un-subscribe");
        return;
    }
    if (!record)
        return;
    // Shared by the offline path and the server callback, which is why it takes the handler as an
    // argument and does not capture this. It uses record unchecked; both callers test it first.
    const auto forget = [bareAddress](XCapHandler& handler) {
        {
            QMutexLocker locker(&handler.mutex());
            handler.record->watchList().remove(bareAddress);
            handler.statuses.remove(bareAddress);
        }
        handler.record->lazySerialize();
    };
    const auto account = bothBits() ? member() : nullptr;
    if (!account) {
        forget(*this);
        return;
    }
    // The address stays watched until the server confirms the removal; a failed request leaves
    // both the watch entry and the last status in place.
    XCapImpl::deleteFrom(*account, bareAddress, contactsList, [weak = weak_from_this(), bareAddress, forget](bool ok) {
        const auto alive = weak.lock();
        if (!alive || !alive->record)
            return;
        if (ok)
            forget(*alive);
        else
            LOGE("XCapHandler: %@ stays watched, the XCAP server did not remove it", bareAddress);
    });
}

void XCapHandler::allowMyStatusFor(const QString& bareAddress) { decideWatcher(bareAddress, true); }

void XCapHandler::denyMyStatusFor(const QString& bareAddress) { decideWatcher(bareAddress, false); }

// Takes one of two ways. With a waiting subscription, or with the account down, the decision is
// stored at once; otherwise it goes to the server lists first and is stored when the server has
// accepted it.
void XCapHandler::decideWatcher(const QString& bareAddress, bool allow)
{
    if (bareAddress.isEmpty() || !record)
        return;
    int pending = -1;
    {
        QMutexLocker locker(&mutex());
        // Only read, not taken out: innerDecide removes the entry when it answers the
        // subscription.
        pending = requestToHandle.value(bareAddress, -1);
    }
    if (!bothBits() || pending >= 0) {
        applyDecision(bareAddress, allow);
        if (bothBits())
            innerDecide(bareAddress, pending, allow);
        return;
    }
    const auto account = member();
    if (!account) {
        applyDecision(bareAddress, allow);
        return;
    }
    // The decision holds once the list that carries it has the watcher.
    const auto done = [weak = weak_from_this(), bareAddress, allow](bool ok) {
        // applyDecision also notifies the hub, so it is passed through later to run in the
        // application's thread and not inside this callback.
        if (const auto alive = weak.lock(); alive && ok)
            alive->later([bareAddress, allow](XCapHandler& handler) { handler.applyDecision(bareAddress, allow); });
        else if (!ok)
            LOGE("XCapHandler: the decision for %@ is not kept, the XCAP server did not take it", bareAddress);
    };
    // Only the put carries done: the decision depends on the watcher being on its new list, not on
    // the removal from the old one.
    if (allow) {
        XCapImpl::putFrom(*account, bareAddress, contactsList, done);
        XCapImpl::deleteFrom(*account, bareAddress);
    } else {
        XCapImpl::putFrom(*account, bareAddress, blockedList, done);
        XCapImpl::deleteFrom(*account, bareAddress, contactsList);
    }
}

void XCapHandler::applyDecision(const QString& bareAddress, bool allow)
{
    if (!record)
        return;
    {
        // Both sets change under one lock, so handleSubscriptionFrom cannot see the watcher in
        // both of them halfway through a change.
        QMutexLocker locker(&mutex());
        (allow ? record->acceptedSubscriptions() : record->deniedSubscriptions()).insert(bareAddress);
        (allow ? record->deniedSubscriptions() : record->acceptedSubscriptions()).remove(bareAddress);
    }
    record->lazySerialize();
    if (hub)
        hub->onPresenceSubscriptionChange(bareAddress, allow, uid);
}

// With a waiting subscription the answer goes to it; otherwise the lists are written again.
void XCapHandler::innerDecide(const QString& watcher, int pending, bool allow)
{
    // The entry is removed before the answer goes out, so a later decision for this watcher is not
    // sent to a subscription already answered.
    if (pending >= 0) {
        {
            QMutexLocker locker(&mutex());
            requestToHandle.remove(watcher);
        }
        if (PresenceStackPort* port = hub ? hub->stackPort() : nullptr)
            port->answerSubscription(pending, allow);
        LOGI("Sending subscribe %@ request response: %@, send status:%d ",
             allow ? QStringLiteral("ALLOW") : QStringLiteral("DENY"), watcher, 0);
        return;
    }
    const auto account = member();
    if (!account)
        return;
    // No callback is needed here, because the callers arrive with a decision that is already in
    // the record; this only brings the server lists in line with it.
    if (allow) {
        XCapImpl::putFrom(*account, watcher, contactsList);
        XCapImpl::deleteFrom(*account, watcher);
    } else {
        XCapImpl::putFrom(*account, watcher, blockedList);
        XCapImpl::deleteFrom(*account, watcher, contactsList);
    }
}

void XCapHandler::buddyChange(const QString& address, int status, const QString& note)
{
    if (!bothBits())
        return;
    const QString bare = bareAddress(address);
    if (bare.isEmpty())
        return;
    {
        QMutexLocker locker(&mutex());
        // Stored by bare address as status, bar and note, such as "4|lunch". There is no watch
        // list check here: any address that yields a bare form is kept and reported.
        statuses.insert(bare, core::format(QStringLiteral("%d|%@"), status, note));
    }
    // The hub gets the address as it was received; the bare form serves only as the key above.
    if (hub)
        hub->onPresenceChange(address, status, note, uid);
}

void XCapHandler::handleSubscriptionFrom(const QString& watcher, int subscription)
{
    if (!bothBits() || !record)
        return;
    const QString bare = bareAddress(watcher);
    if (bare.isEmpty())
        return;
    bool accepted = false, denied = false;
    {
        QMutexLocker locker(&mutex());
        accepted = record->acceptedSubscriptions().contains(bare);
        denied = !accepted && record->deniedSubscriptions().contains(bare);
        // A negative number means the watcher was reported without a subscription to answer. It is
        // not entered as waiting, so the user's decision will go to the lists in decideWatcher.
        if (!accepted && !denied && subscription >= 0)
            requestToHandle.insert(bare, subscription);
    }
    // Remembered decisions renew the lists each time the watcher is reported.
    if (accepted || denied) {
        // With a subscription number this answers the watcher; with a negative one it writes the
        // server lists again.
        innerDecide(bare, subscription, accepted);
        return;
    }
    if (subscription >= 0)
        if (PresenceStackPort* port = hub ? hub->stackPort() : nullptr)
            port->holdSubscription(subscription);
    // Comes after the entry in requestToHandle and the hold, so a decision made at once finds the
    // waiting subscription.
    if (hub)
        hub->onPresenceSubscriptionRequest(watcher, uid);
}

} // namespace presence
