#pragma once
// What the watchers screen needs of the presence module ("presence.mgr"): the watcher lists of an
// account ("allowed", "denied", "watched": lists of addresses), the decisions on them, and word of
// changes. The presence service is reached through core::PresenceWatchers; until it registers
// itself the stand-in has no watchers.
#include "core/PresenceWatchers.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace shell {

using WatchersListener = core::PresenceWatchersListener;

class WatchersSource {
public:
    virtual ~WatchersSource() = default;
    virtual QVariantMap subscriptionsFor(const QVariant&) { return {}; }
    virtual void denyMyStatusFor(const QString&, const QVariant&) {}
    virtual void allowMyStatusFor(const QString&, const QVariant&) {}
    virtual void removeSubscriptionInfo(const QString&, const QVariant&) {}
    // The source holds its listeners weakly: a listener removes itself before it goes away.
    virtual void addListener(WatchersListener*) {}
    virtual void removeListener(WatchersListener*) {}

    static std::shared_ptr<WatchersSource> fromRegistry();
};

} // namespace shell
