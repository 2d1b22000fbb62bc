#include "presence/EndpointPresencePort.h"

#include "core/Log.h"
#include "presence/PresenceStatus.h"
#include "stack/Endpoint.h"
#include "stack/PresenceDocument.h"
#include "stack/SipAddress.h"

namespace presence {

namespace {

struct Outgoing {
    bool open;
    stack::PresenceActivity activity;
};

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

struct EndpointPresencePort::Buddy : stack::SubscriptionListener {
    int account = -1;
    QString address;
    int id = -1;
    BuddySink sink;

    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        if (notify.body.isEmpty())
            return;
        stack::PresenceInfo info;
        QString error;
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
    void onSubscriptionState(int, stack::SubscriptionState state, int code, const QString& reason) override
    {
        if (state == stack::SubscriptionState::Terminated)
            LOGI("presence subscription of %@ (account %d) ended: %d %@", address, account, code, reason);
    }
};

EndpointPresencePort::EndpointPresencePort(EndpointAccess access, Post post, BuddySink sink)
    : access(std::move(access))
    , post(std::move(post))
    , sink(std::move(sink))
{
}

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

void EndpointPresencePort::publish(int account, int status, const QString& note)
{
    post([this, account, status, note] {
        access([&](stack::Endpoint& endpoint) {
            QList<int> watchers;
            int previous = -1;
            {
                std::lock_guard guard(lock);
                published.insert(account, {status, note});
                for (auto it = allowed.cbegin(); it != allowed.cend(); ++it)
                    if (it.value() && incomingAccount.value(it.key(), -1) == account)
                        watchers << it.key();
                previous = publication.value(account, -1);
            }
            const QByteArray document = documentFor(endpoint, account);
            if (previous >= 0)
                (void)endpoint.unpublish(previous);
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
                publication.insert(account, stack::ok(sent) ? id : -1);
            }
            for (int watcher : watchers)
                if (!stack::ok(endpoint.notify(watcher, QStringLiteral("active"),
                                               QStringLiteral("application/pidf+xml"), document))) {
                    std::lock_guard guard(lock);
                    allowed.remove(watcher);
                    incomingAccount.remove(watcher);
                }
        });
    });
}

void EndpointPresencePort::subscribe(int account, const QString& bareAddress)
{
    post([this, account, bareAddress] {
        std::shared_ptr<Buddy> buddy;
        std::function<int(int)> delay;
        {
            std::lock_guard guard(lock);
            auto& slot = buddies[{account, bareAddress}];
            if (slot && slot->id >= 0)
                return;
            if (!slot) {
                slot = std::make_shared<Buddy>();
                slot->account = account;
                slot->address = bareAddress;
                slot->sink = sink;
            }
            buddy = slot;
            delay = refreshDelay;
        }
        access([&](stack::Endpoint& endpoint) {
            stack::SubscriptionConfig config;
            config.account = account;
            config.to = QStringLiteral("sip:") + bareAddress;
            config.event = QStringLiteral("presence");
            if (delay)
                config.refreshDelay = delay;
            int id = -1;
            const stack::Status sent = endpoint.subscribe(config, buddy.get(), &id);
            LOGI("presence subscription of %@ (account %d): %d", bareAddress, account, int(sent));
            std::lock_guard guard(lock);
            buddy->id = stack::ok(sent) ? id : -1;
        });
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
            buddies.erase(it);
        }
        if (buddy->id >= 0)
            access([&](stack::Endpoint& endpoint) {
                if (!stack::ok(endpoint.unsubscribe(buddy->id)))
                    LOGW("presence subscription of %@ not ended", bareAddress);
            });
    });
}

void EndpointPresencePort::noteIncoming(int subscription, int account)
{
    std::lock_guard guard(lock);
    incomingAccount.insert(subscription, account);
}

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
