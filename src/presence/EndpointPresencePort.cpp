/*
 * Turns presence requests into SIP work on the endpoint and hands the answers to the sink. Most
 * requests are posted to the port's thread, change the maps under the lock, and then reach the
 * endpoint through access with the lock released. A subscription object is both map entry and
 * stack listener: when the notifier ends it, a timer on the endpoint's loop posts its renewal,
 * which goes through only while the map still holds that object. Publishing stores the status
 * first, and every document, for the server or for a watcher, is built from that stored value.
 */
#include "presence/EndpointPresencePort.h"

#include "presence/EndpointRenewed.h"

#include "core/Log.h"
#include "presence/PresenceStatus.h"
#include "stack/Endpoint.h"
#include "stack/PresenceDocument.h"
#include "stack/SipAddress.h"

#include <QRandomGenerator>

namespace presence {

namespace {

struct Outgoing {
    bool open;
    stack::PresenceActivity activity;
};

// A status without a case of its own is sent as closed, the same as offline. presenceValueOf turns
// each of these results back into the status it came from.
Outgoing outgoingOf(int status)
{
    switch (status) {
    case PresenceBusy: return {true, stack::PresenceActivity::Busy};
    case PresenceAway: return {true, stack::PresenceActivity::Away};
    case PresenceOnline: return {true, stack::PresenceActivity::None};
    default: return {false, stack::PresenceActivity::None};
    }
}

} // namespace

// Closed wins over the activity: closed with Away is offline. When open, an activity other than
// Away or Busy counts as online.
int presenceValueOf(bool open, int activity)
{
    if (!open)
        return PresenceOffline;
    if (activity == int(stack::PresenceActivity::Away))
        return PresenceAway;
    if (activity == int(stack::PresenceActivity::Busy))
        return PresenceBusy;
    return PresenceOnline;
}

// Acts only on the end of a subscription. The id keeps its old value until startRenewed clears it,
// so a subscribe for the same key during the wait returns early and leaves the work to this
// renewal.
void EndpointPresencePort::Renewed::onSubscriptionState(int ended, stack::SubscriptionState state, int code,
                                                        const QString& reason)
{
    if (state != stack::SubscriptionState::Terminated)
        return;
    LOGI("subscription %d (%@, account %d) ended: %d %@", ended, what(), account, code, reason);
    // The end we asked for ourselves: renewing here would undo unsubscribe.
    if (reason == QLatin1String("Unsubscribed"))
        return;
    // The random part is 0 to 4999 ms, so subscriptions that end together with the default delay
    // do not all come back at the same instant.
    const int delay
        = watcherInfoResubscribeDelayMs(code, reason, retryAfter, int(QRandomGenerator::global()->bounded(5000)));
    LOGI("subscription %d (%@) ended by the notifier: again in %d ms", ended, what(), delay);
    // Weak, so a waiting timer does not keep a dropped subscription alive.
    const std::weak_ptr<Renewed> weak = self;
    EndpointPresencePort* owner = port;
    owner->access([&](stack::Endpoint& endpoint) {
        stack::Loop* loop = &endpoint.loop();
        (void)loop->post([loop, delay, weak, owner] {
            // Gone with the port, or no longer wanted: nothing is made again.
            loop->startTimer(delay, [weak, owner] {
                if (weak.lock())
                    owner->post([weak] {
                        // Locked anew, as the subscription may have been dropped between the timer
                        // and this task. The strong reference holds it while renew runs.
                        if (const auto alive = weak.lock())
                            alive->renew();
                    });
            });
        });
    });
}

struct EndpointPresencePort::Buddy : Renewed {
    QString address;
    BuddySink sink;

    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        // Taken from every NOTIFY, even one without a body, so the value in force at the end is
        // that of the last one.
        retryAfter = retryAfterOf(notify);
        if (notify.body.isEmpty())
            return;
        stack::PresenceInfo info;
        QString error;
        // Only a readable document reaches the sink. In the two other cases the buddy keeps the
        // status reported before.
        switch (stack::readPresenceBody(contentTypeOf(notify), notify.body, &info, &error)) {
        case stack::PresenceBody::Document:
            sink(account, address, presenceValueOf(info.open, int(info.activity)), info.note);
            break;
        case stack::PresenceBody::KeepPrevious: break;
        case stack::PresenceBody::Unusable:
            LOGW("presence of %@ (account %d) not read: %@", address, account, error);
            break;
        }
    }
    QString what() const override { return QStringLiteral("presence of ") + address; }
    void renew() override
    {
        // The comparison is by object, not just by key: a buddy that was unsubscribed and
        // subscribed again is a new object, and the old one must not start a second subscription.
        if (port->current(port->buddies, {account, address}, this))
            port->startBuddy(std::static_pointer_cast<Buddy>(self.lock()));
    }
};

EndpointPresencePort::EndpointPresencePort(EndpointAccess access, Post post, BuddySink sink)
    : access(std::move(access))
    , post(std::move(post))
    , sink(std::move(sink))
{
}

// The maps are emptied under the lock and the subscriptions ended after it is released. The two
// locals own the listeners until access returns, so the endpoint does not call into freed objects
// while it ends them.
EndpointPresencePort::~EndpointPresencePort()
{
    std::map<std::pair<int, QString>, std::shared_ptr<Buddy>> gone;
    Ending others;
    {
        std::lock_guard guard(lock);
        gone.swap(buddies);
        others = takeWatcherInfo();
        for (auto& list : takeLists())
            others.push_back(std::move(list));
    }
    access([&](stack::Endpoint& endpoint) {
        for (auto& [key, buddy] : gone)
            if (buddy->id >= 0)
                (void)endpoint.unsubscribe(buddy->id);
        for (auto& [id, listener] : others)
            (void)endpoint.unsubscribe(id);
    });
}

void EndpointPresencePort::setRefreshDelay(std::function<int(int)> delay)
{
    std::lock_guard guard(lock);
    refreshDelay = std::move(delay);
}

// Takes the lock, so callers must not hold it. An account that has published nothing yet gets a
// closed document, and an account id that does not parse gives an empty entity.
QByteArray EndpointPresencePort::documentFor(stack::Endpoint& endpoint, int account) const
{
    QPair<int, QString> status{PresenceOffline, {}};
    {
        std::lock_guard guard(lock);
        status = published.value(account, status);
    }
    const auto id = stack::parseSipAddress(endpoint.accountInfo(account).id);
    const Outgoing out = outgoingOf(status.first);
    return stack::pidfDocument(id ? id->uri : QString(), out.open, out.activity, status.second);
}

// Stores the status, then refreshes the existing PUBLISH or, when there is none or the refresh
// fails, makes a new one. The allowed watchers of the account get the same document on both paths.
void EndpointPresencePort::publish(int account, int status, const QString& note)
{
    post([this, account, status, note] {
        access([&](stack::Endpoint& endpoint) {
            QList<int> watchers;
            int previous = -1;
            {
                std::lock_guard guard(lock);
                published.insert(account, {status, note});
                // The ids are copied out, because notifyWatchers works without the lock held and
                // may remove entries from this map.
                for (auto it = allowed.cbegin(); it != allowed.cend(); ++it)
                    if (it.value() && incomingAccount.value(it.key(), -1) == account)
                        watchers << it.key();
                previous = publication.value(account, -1);
            }
            const QByteArray document = documentFor(endpoint, account);
            // The server's entry is changed in place: removing it first would show the
            // watchers "offline" between the two states.
            if (previous >= 0 && stack::ok(endpoint.republish(previous, document))) {
                LOGI("presence PUBLISH of account %d refreshed with the new status", account);
                notifyWatchers(endpoint, watchers, document);
                return;
            }
            stack::PublishConfig config;
            config.account = account;
            config.body = document;
            int id = -1;
            const stack::Status sent = endpoint.publish(
                config,
                [account](stack::PublishState state, int code) {
                    if (state == stack::PublishState::Failed)
                        LOGW("presence PUBLISH of account %d failed: %d", account, code);
                },
                &id);
            {
                std::lock_guard guard(lock);
                // After a failed send -1 is stored, so the next publish makes a new entry and does
                // not refresh a stale id.
                publication.insert(account, stack::ok(sent) ? id : -1);
            }
            notifyWatchers(endpoint, watchers, document);
        });
    });
}

// A watcher whose NOTIFY cannot be sent is forgotten in both maps, so later publications skip it.
// The lock is taken here for each removal and must not be held by the caller.
void EndpointPresencePort::notifyWatchers(stack::Endpoint& endpoint, const QList<int>& watchers,
                                          const QByteArray& document)
{
    for (int watcher : watchers)
        if (!stack::ok(
                endpoint.notify(watcher, QStringLiteral("active"), QStringLiteral("application/pidf+xml"), document))) {
            std::lock_guard guard(lock);
            allowed.remove(watcher);
            incomingAccount.remove(watcher);
        }
}

// Repeating the call is harmless: a running subscription stays as it is, and one that could not be
// sent (id -1) is tried again with the same object.
void EndpointPresencePort::subscribe(int account, const QString& bareAddress)
{
    post([this, account, bareAddress] {
        std::shared_ptr<Buddy> buddy;
        {
            std::lock_guard guard(lock);
            auto& slot = buddies[{account, bareAddress}];
            if (slot && slot->id >= 0)
                return;
            if (!slot) {
                slot = std::make_shared<Buddy>();
                slot->port = this;
                slot->account = account;
                slot->address = bareAddress;
                slot->sink = sink;
                // A weak reference to itself, from which the delayed renewal later gets a strong
                // one. A strong one here would be a cycle that keeps the buddy forever.
                slot->self = slot;
            }
            buddy = slot;
        }
        startBuddy(buddy);
    });
}

void EndpointPresencePort::startBuddy(const std::shared_ptr<Buddy>& buddy)
{
    stack::SubscriptionConfig config;
    config.to = QStringLiteral("sip:") + buddy->address;
    config.event = QStringLiteral("presence");
    // Older notifiers speak only XPIDF, which we read as well.
    config.accept = QStringLiteral("application/pidf+xml, application/xpidf+xml");
    startRenewed(*buddy, config);
}

// Used for the first SUBSCRIBE and for each renewal of buddies and lists. The endpoint is given a
// plain pointer as listener, so a shared owner has to keep the subscription alive as long as the
// endpoint may call it.
void EndpointPresencePort::startRenewed(Renewed& subscription, const stack::SubscriptionConfig& wanted)
{
    stack::SubscriptionConfig config = wanted;
    {
        std::lock_guard guard(lock);
        // Cleared first: if access runs nothing because the endpoint is stopped, the id stays -1
        // and a later subscribe tries again.
        subscription.id = -1;
        if (refreshDelay)
            config.refreshDelay = refreshDelay;
    }
    config.account = subscription.account;
    access([&](stack::Endpoint& endpoint) {
        int id = -1;
        const stack::Status sent = endpoint.subscribe(config, &subscription, &id);
        LOGI("subscription of %@ (account %d): %d", subscription.what(), subscription.account, int(sent));
        // Locked only after endpoint.subscribe has returned, so the endpoint is not called with
        // the lock held.
        std::lock_guard guard(lock);
        subscription.id = stack::ok(sent) ? id : -1;
    });
}

void EndpointPresencePort::unsubscribe(int account, const QString& bareAddress)
{
    post([this, account, bareAddress] {
        std::shared_ptr<Buddy> buddy;
        {
            std::lock_guard guard(lock);
            auto it = buddies.find({account, bareAddress});
            if (it == buddies.end())
                return;
            buddy = it->second;
            // Erased first, so a waiting renewal no longer finds the buddy current. The local
            // pointer keeps the listener alive until the unsubscribe is done.
            buddies.erase(it);
        }
        if (buddy->id >= 0)
            access([&](stack::Endpoint& endpoint) {
                if (!stack::ok(endpoint.unsubscribe(buddy->id)))
                    LOGW("presence subscription of %@ not ended", bareAddress);
            });
    });
}

// Runs at once, not through post, so a later answerSubscription finds the account. Without this
// entry the account reads as -1, and publish would pass the watcher over.
void EndpointPresencePort::noteIncoming(int subscription, int account)
{
    std::lock_guard guard(lock);
    incomingAccount.insert(subscription, account);
}

// Allowing marks the watcher for later publications and sends it the current document. Refusing
// drops it from both maps and ends it with the reason "rejected".
void EndpointPresencePort::answerSubscription(int subscription, bool allow)
{
    post([this, subscription, allow] {
        int account = -1;
        {
            std::lock_guard guard(lock);
            account = incomingAccount.value(subscription, -1);
            if (allow)
                allowed.insert(subscription, true);
            else {
                allowed.remove(subscription);
                incomingAccount.remove(subscription);
            }
        }
        // After the locked block, because documentFor takes the lock itself.
        access([&](stack::Endpoint& endpoint) {
            const stack::Status sent = allow
                ? endpoint.notify(subscription, QStringLiteral("active"), QStringLiteral("application/pidf+xml"),
                                  documentFor(endpoint, account))
                : endpoint.notify(subscription, QStringLiteral("terminated"), {}, {}, QStringLiteral("rejected"));
            LOGI("Presence allowance(%@) response to subscription %d sent: %d",
                 allow ? QStringLiteral("YES") : QStringLiteral("NO"), subscription, int(sent));
        });
    });
}

// Sends "pending" without a body and leaves the maps alone, so the watcher learns no status and
// publish skips it until answerSubscription allows it.
void EndpointPresencePort::holdSubscription(int subscription)
{
    post([this, subscription] {
        access([&](stack::Endpoint& endpoint) {
            if (!stack::ok(endpoint.notify(subscription, QStringLiteral("pending"), {}, {})))
                LOGW("pending NOTIFY of subscription %d not sent", subscription);
        });
    });
}

} // namespace presence
