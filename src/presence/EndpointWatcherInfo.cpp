// The watcher-information subscriptions of EndpointPresencePort.
#include "core/Log.h"
#include "presence/EndpointPresencePort.h"
#include "stack/Endpoint.h"
#include "stack/WatcherInfo.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace presence {

// "terminated;reason=probation;retry-after=120" gives 120. A number too large for int makes toInt
// return 0, which counts as no retry-after.
int retryAfterOf(const stack::NotifyInfo& notify)
{
    static const QRegularExpression re(QStringLiteral(";\\s*retry-after\\s*=\\s*(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(stack::headerValue(notify.headers, QStringLiteral("Subscription-State")));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The header as received is preferred, since notify.contentType is only the fallback when that
// header is absent.
QString contentTypeOf(const stack::NotifyInfo& notify)
{
    const QString header = stack::headerValue(notify.headers, QStringLiteral("Content-Type"));
    return header.isEmpty() ? notify.contentType : header;
}

// With "probation", 120 s gives 120000 ms, while 0 or a day and more falls through to the default.
// The limit also keeps the product within int: at most 86399 * 1000. The default runs from 297500
// to 302499 ms, so a randomMs of 2500 gives 300000.
int watcherInfoResubscribeDelayMs(int statusCode, const QString& reason, int retryAfterSec, int randomMs)
{
    if (statusCode == 481 || reason == QLatin1String("deactivated") || reason == QLatin1String("timeout"))
        return 500;
    if ((reason == QLatin1String("probation") || reason == QLatin1String("giveup")) && retryAfterSec > 0
        && retryAfterSec < 24 * 3600)
        return retryAfterSec * 1000;
    return 297500 + qBound(0, randomMs, 4999);
}

// Follows the same pattern as Renewed but carries its own state and renewal, because it is kept by
// account alone and restarted through startWatcherInfo.
struct EndpointPresencePort::WatcherInfoSubscription : stack::SubscriptionListener {
    EndpointPresencePort* port = nullptr;
    int account = -1;
    QString uri;
    int id = -1;
    int retryAfter = 0;
    stack::WatcherList last;
    std::weak_ptr<WatcherInfoSubscription> self;

    void onNotify(int, const stack::NotifyInfo& notify) override
    {
        // Before the early returns, so that a NOTIFY with an empty or unreadable body still
        // updates the delay for a renewal.
        retryAfter = retryAfterOf(notify);
        if (notify.body.isEmpty())
            return;
        QString error;
        const auto list = stack::readWatcherInfoBody(contentTypeOf(notify), notify.body, &error);
        if (!list) {
            LOGW("Ignoring presence.winfo error due to PJSIP_PRES_BAD_CONTENT_RESPONSE setting [%d]: %@", 200, error);
            return;
        }
        last = *list;
        // Copied under the lock and called outside it, so the sink may call back into the port,
        // for instance setWatcherSink, without a deadlock.
        WatcherSink sink;
        {
            std::lock_guard guard(port->lock);
            sink = port->watcherSink;
        }
        // Entries with status Other or without a URI are passed over. The sink is called once for
        // each remaining watcher, in document order.
        for (const stack::Watcher& watcher : list->watchers)
            if (watcher.status != stack::WatcherStatus::Other && !watcher.uri.isEmpty() && sink)
                sink(account, watcher.uri, watcher.status);
    }

    void onSubscriptionState(int, stack::SubscriptionState state, int code, const QString& reason) override
    {
        LOGI("Presence subscription to %@ is %d", uri, int(state));
        // Other states need no action, and "Unsubscribed" is our own ending, which must not be
        // renewed.
        if (state != stack::SubscriptionState::Terminated || reason == QLatin1String("Unsubscribed"))
            return;
        const int delay
            = watcherInfoResubscribeDelayMs(code, reason, retryAfter, int(QRandomGenerator::global()->bounded(5000)));
        LOGI("presence.winfo subscription of account %d ended (%d %@): again in %d ms", account, code, reason, delay);
        // Weak through both hops, the loop's timer and the port's thread: a subscription dropped
        // on the way is not made again.
        const std::weak_ptr<WatcherInfoSubscription> weak = self;
        port->access([&](stack::Endpoint& endpoint) {
            stack::Loop* loop = &endpoint.loop();
            (void)loop->post([loop, weak, delay] {
                loop->startTimer(delay, [weak] {
                    if (const auto alive = weak.lock())
                        alive->port->post([weak] {
                            // Being alive is not enough to renew: startWatcherInfo also checks
                            // that the map still holds this object.
                            if (const auto again = weak.lock())
                                again->port->startWatcherInfo(again);
                        });
                });
            });
        });
    }
};

void EndpointPresencePort::setWatcherSink(WatcherSink sink)
{
    std::lock_guard guard(lock);
    watcherSink = std::move(sink);
}

// The caller holds the lock. The returned pointers keep the listeners alive until their
// subscriptions are ended, and entries with id -1 are dropped without an ending.
EndpointPresencePort::Ending EndpointPresencePort::takeWatcherInfo()
{
    Ending ending;
    for (auto& [account, subscription] : watcherInfo)
        if (subscription->id >= 0)
            ending.emplace_back(subscription->id, subscription);
    watcherInfo.clear();
    return ending;
}

// Serves the first SUBSCRIBE and each renewal. The entry is compared by object, so an old
// subscription cannot start again beside the one that replaced it for the same account.
void EndpointPresencePort::startWatcherInfo(const std::shared_ptr<WatcherInfoSubscription>& subscription)
{
    {
        std::lock_guard guard(lock);
        const auto it = watcherInfo.find(subscription->account);
        if (it == watcherInfo.end() || it->second != subscription)
            return; // ended or replaced meanwhile
    }
    access([&](stack::Endpoint& endpoint) {
        stack::SubscriptionConfig config;
        config.account = subscription->account;
        config.to = subscription->uri;
        config.event = QStringLiteral("presence.winfo");
        config.expiresSec = 600;
        {
            std::lock_guard guard(lock);
            if (refreshDelay)
                config.refreshDelay = refreshDelay;
        }
        int id = -1;
        const stack::Status sent = endpoint.subscribe(config, subscription.get(), &id);
        if (!stack::ok(sent))
            LOGE("Unable to send initial SUBSCRIBE for presence.winfo of %@: %d", subscription->uri, int(sent));
        // Taken after the endpoint call has returned. A failed send leaves -1, which lets the next
        // subscribeWatcherInfo for the same URI try again.
        std::lock_guard guard(lock);
        subscription->id = stack::ok(sent) ? id : -1;
    });
}

// One subscription is kept for each account. The same URI already running is left alone; another
// URI, or one without a valid id, is replaced by a new object.
void EndpointPresencePort::subscribeWatcherInfo(int account, const QString& ownUri)
{
    post([this, account, ownUri] {
        auto subscription = std::make_shared<WatcherInfoSubscription>();
        subscription->port = this;
        subscription->account = account;
        subscription->uri = ownUri;
        subscription->self = subscription;
        std::shared_ptr<WatcherInfoSubscription> replaced;
        {
            std::lock_guard guard(lock);
            auto& slot = watcherInfo[account];
            if (slot && slot->uri == ownUri && slot->id >= 0)
                return;
            // Held here until the task ends, so the old listener outlives its unsubscribe below.
            replaced = slot;
            slot = subscription;
        }
        if (replaced && replaced->id >= 0)
            access([&](stack::Endpoint& endpoint) { (void)endpoint.unsubscribe(replaced->id); });
        // Only after the new object is in the map, or the check in startWatcherInfo would turn it
        // away.
        startWatcherInfo(subscription);
    });
}

void EndpointPresencePort::unsubscribeWatcherInfo(int account)
{
    post([this, account] {
        std::shared_ptr<WatcherInfoSubscription> subscription;
        {
            std::lock_guard guard(lock);
            const auto it = watcherInfo.find(account);
            if (it == watcherInfo.end())
                return;
            subscription = it->second;
            // Erased before the unsubscribe, so that a renewal already on its way finds no entry
            // and stops.
            watcherInfo.erase(it);
        }
        if (subscription->id >= 0)
            access([&](stack::Endpoint& endpoint) { (void)endpoint.unsubscribe(subscription->id); });
    });
}

} // namespace presence
