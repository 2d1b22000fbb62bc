#pragma once
// The presence service ("presence.mgr") as the watchers screen uses it: who asked to see the
// user's presence on an account, and the user's decisions about them. The account is the value
// the screens hold (the account object).
#include <QString>
#include <QVariant>

namespace core {

class PresenceWatchersListener {
public:
    virtual ~PresenceWatchersListener() = default;
    // May arrive on any thread; account: the account's uid.
    virtual void onPresenceSubscriptionChange(const QString& url, bool willTrackUs, const QVariant& account) = 0;
};

class PresenceWatchers {
public:
    virtual ~PresenceWatchers() = default;
    // "allowed", "denied", "watched": lists of addresses; empty for an account without presence.
    virtual QVariantMap watcherLists(const QVariant& account) const = 0;
    virtual void allowWatcher(const QString& url, const QVariant& account) = 0;
    virtual void denyWatcher(const QString& url, const QVariant& account) = 0;
    virtual void forgetWatcher(const QString& url, const QVariant& account) = 0;
    // Not owned: a listener removes itself before it goes; after removal it is called no more.
    virtual void addWatchersListener(PresenceWatchersListener* listener) = 0;
    virtual void removeWatchersListener(PresenceWatchersListener* listener) = 0;
};

} // namespace core
