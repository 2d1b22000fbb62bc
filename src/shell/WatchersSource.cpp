/*
 * Gives the watchers screen one interface to watcher lists, whatever is registered under the
 * presence key. An adapter passes each call on to the presence service and keeps no state of its
 * own, so a listener added through one adapter can be removed through another.
 */
#include "shell/WatchersSource.h"

#include "core/Askable.h"
#include "presence/Keys.h"

namespace shell {

namespace {

class PresenceWatchersSource : public WatchersSource {
public:
    explicit PresenceWatchersSource(std::shared_ptr<core::PresenceWatchers> presence)
        : presence(std::move(presence))
    {
    }
    QVariantMap subscriptionsFor(const QVariant& account) override { return presence->watcherLists(account); }
    void denyMyStatusFor(const QString& url, const QVariant& account) override { presence->denyWatcher(url, account); }
    void allowMyStatusFor(const QString& url, const QVariant& account) override
    {
        presence->allowWatcher(url, account);
    }
    void removeSubscriptionInfo(const QString& url, const QVariant& account) override
    {
        presence->forgetWatcher(url, account);
    }
    void addListener(WatchersListener* listener) override { presence->addWatchersListener(listener); }
    void removeListener(WatchersListener* listener) override { presence->removeWatchersListener(listener); }

private:
    std::shared_ptr<core::PresenceWatchers> presence;
};

} // namespace

std::shared_ptr<WatchersSource> WatchersSource::fromRegistry()
{
    // A source registered directly wins over the adapter, which is built anew for each caller.
    if (auto source = core::Askable::askFor<WatchersSource>(presence::kPresenceMgr))
        return source;
    if (auto presence = core::Askable::askFor<core::PresenceWatchers>(presence::kPresenceMgr))
        return std::make_shared<PresenceWatchersSource>(std::move(presence));
    // One shared object whose methods do nothing, so callers get a usable source instead of null.
    static const auto empty = std::make_shared<WatchersSource>();
    return empty;
}

} // namespace shell
