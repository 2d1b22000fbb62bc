// PresenceManager as core::PresenceWatchers, for the watchers screen of the shell.
#include "accounts/Member.h"
#include "presence/PresenceListener.h"
#include "presence/PresenceManager.h"

#include <QMutex>

namespace presence {

// Hears the manager's decisions for one screen listener, until the listener leaves.
struct PresenceManager::WatchersBridge : PresenceListener {
    // Takes a bare pointer and no ownership, so the listener has to be removed from the manager
    // before it is destroyed.
    explicit WatchersBridge(core::PresenceWatchersListener* listener)
        : listener(listener)
    {
    }
    void onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int accountUid) override
    {
        // Held during the callback as well, so leave() waits for a call that is running on another
        // thread. The listener must not remove itself from inside the callback, because leave()
        // would then wait for this same lock.
        QMutexLocker locker(&lock);
        if (listener)
            listener->onPresenceSubscriptionChange(watcher, willTrackUs, accountUid);
    }
    void leave()
    {
        QMutexLocker locker(&lock);
        listener = nullptr;
    }
    QMutex lock;
    core::PresenceWatchersListener* listener;
};

QVariantMap PresenceManager::watcherLists(const QVariant& account) const
{
    const auto member = core::as<accounts::Member>(account);
    // When the variant yields no member the answer is an empty map; the three actions below do
    // nothing in that case.
    return member ? subscriptionsFor(member.get()) : QVariantMap();
}

void PresenceManager::allowWatcher(const QString& url, const QVariant& account)
{
    if (const auto member = core::as<accounts::Member>(account))
        allowMyStatusFor(url, member.get());
}

void PresenceManager::denyWatcher(const QString& url, const QVariant& account)
{
    if (const auto member = core::as<accounts::Member>(account))
        denyMyStatusFor(url, member.get());
}

void PresenceManager::forgetWatcher(const QString& url, const QVariant& account)
{
    if (const auto member = core::as<accounts::Member>(account))
        removeSubscriptionInfo(url, member.get());
}

void PresenceManager::addWatchersListener(core::PresenceWatchersListener* listener)
{
    if (!listener)
        return;
    std::shared_ptr<WatchersBridge> bridge;
    {
        QMutexLocker locker(&watchersLock);
        // Adding the same listener again changes nothing. Without this test the insert would
        // replace the first bridge and drop the reference that keeps it alive.
        if (watchersBridges.contains(listener))
            return;
        bridge = std::make_shared<WatchersBridge>(listener);
        watchersBridges.insert(listener, bridge);
    }
    addListener(bridge);
}

void PresenceManager::removeWatchersListener(core::PresenceWatchersListener* listener)
{
    std::shared_ptr<WatchersBridge> bridge;
    {
        QMutexLocker locker(&watchersLock);
        // For a listener that was not added or has already left, take gives null and the removal
        // ends below.
        bridge = watchersBridges.take(listener);
    }
    if (!bridge)
        return;
    // Cut before the removal: an event already on its way may still reach the bridge, and it then
    // ends there.
    bridge->leave();
    removeListener(bridge);
}

} // namespace presence
