#pragma once
// The presence handlers' stack calls over our SIP endpoint: PUBLISH, buddy subscriptions whose
// NOTIFYs come back as buddy changes of their own account, and the answers to incoming
// subscriptions. The reported address is always the subscription's own target, never what the
// document claims, so only watched entities are reported.
#include "presence/PresenceStackPort.h"

#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace stack {
class Endpoint;
class SubscriptionListener;
struct NotifyInfo;
struct SubscriptionConfig;
enum class WatcherStatus;
} // namespace stack

namespace presence {

class EndpointPresencePort : public PresenceStackPort {
public:
    // Runs work with the running endpoint (nothing when it is stopped).
    using EndpointAccess = std::function<void(const std::function<void(stack::Endpoint&)>&)>;
    // Runs work later on the port's thread, in order.
    using Post = std::function<void(std::function<void()>)>;
    // A NOTIFY of a buddy subscription: its account, the watched bare address and what it said.
    using BuddySink = std::function<void(int account, const QString& bareAddress, int status, const QString& note)>;

    EndpointPresencePort(EndpointAccess access, Post post, BuddySink sink);
    ~EndpointPresencePort() override;

    // The delay from a granted expiry to the refresh of buddy subscriptions; null: the stack's.
    void setRefreshDelay(std::function<int(int)> delay);

    void publish(int account, int status, const QString& note) override;
    void subscribe(int account, const QString& bareAddress) override;
    void unsubscribe(int account, const QString& bareAddress) override;
    void answerSubscription(int subscription, bool allow) override;
    void holdSubscription(int subscription) override;
    void subscribeList(int account, const QString& listUri) override;
    void unsubscribeList(int account, const QString& listUri) override;
    void subscribeWatcherInfo(int account, const QString& ownUri) override;
    void unsubscribeWatcherInfo(int account) override;

    // A watcher that a watcher-information NOTIFY lists as pending, active or waiting.
    using WatcherSink = std::function<void(int account, const QString& watcherUri, stack::WatcherStatus status)>;
    void setWatcherSink(WatcherSink sink);

    // An incoming subscription accepted by the stack for this account, so that our later
    // publications reach it once it is allowed.
    void noteIncoming(int subscription, int account);

    struct Renewed;
    struct Buddy;
    struct WatcherInfoSubscription;
    struct ListSubscription;

private:
    QByteArray documentFor(stack::Endpoint& endpoint, int account) const;
    void notifyWatchers(stack::Endpoint& endpoint, const QList<int>& watchers, const QByteArray& document);

    EndpointAccess access;
    Post post;
    BuddySink sink;
    std::function<int(int)> refreshDelay;
    mutable std::mutex lock;
    std::map<std::pair<int, QString>, std::shared_ptr<Buddy>> buddies;
    QHash<int, int> incomingAccount; // subscription -> account
    QHash<int, bool> allowed; // subscriptions we answered active
    QHash<int, QPair<int, QString>> published; // account -> status, note
    QHash<int, int> publication; // account -> PUBLISH id
    std::map<std::pair<int, QString>, std::shared_ptr<ListSubscription>> lists;
    WatcherSink watcherSink;
    std::map<int, std::shared_ptr<WatcherInfoSubscription>> watcherInfo; // by account
    // Under lock: the subscriptions to end, with their listeners, which must outlive the ending.
    using Ending = std::vector<std::pair<int, std::shared_ptr<stack::SubscriptionListener>>>;
    Ending takeWatcherInfo();
    Ending takeLists();
    void startWatcherInfo(const std::shared_ptr<WatcherInfoSubscription>& subscription);
    void startBuddy(const std::shared_ptr<Buddy>& buddy);
    void startList(const std::shared_ptr<ListSubscription>& list);
    // The subscription made (again) with config, for its account, with our refresh delay.
    void startRenewed(Renewed& subscription, const stack::SubscriptionConfig& wanted);
    // Whether item is still the one kept under key (not ended, nor made anew meanwhile).
    template <class Map, class Item> bool current(const Map& map, const typename Map::key_type& key, const Item* item)
    {
        std::lock_guard guard(lock);
        const auto it = map.find(key);
        return it != map.end() && it->second.get() == item;
    }
};

// How long after the end of a watcher-information subscription it is made again: 500 ms after
// a 481 or the reasons "deactivated" and "timeout", the server's retry-after for "probation" and
// "giveup", else 297.5 s plus randomMs (below 5000).
int watcherInfoResubscribeDelayMs(int statusCode, const QString& reason, int retryAfterSec, int randomMs);

// The retry-after of a NOTIFY's Subscription-State, 0 when none.
int retryAfterOf(const stack::NotifyInfo& notify);

// A NOTIFY's whole Content-Type, parameters (a multipart boundary) included.
QString contentTypeOf(const stack::NotifyInfo& notify);

// Between our presence values and a document's basic status and activity.
int presenceValueOf(bool open, int activity);

} // namespace presence
