/*
 * Keeps the table that ties an account to its presence handler and passes calls through it in both
 * directions. Calls from above name the account by member, uid or variant, calls from the stack by
 * stack index, and an Entry holds both numbers next to the handler. What the manager needs from
 * outside comes in through setters: the environment, the stack port and the handler factories,
 * which PresenceModule fills in. Handlers report back through the PresenceHub methods. The handler
 * table, the presence accounts, the listeners and the watcher bridges have a mutex each.
 */
#pragma once
// The presence service ("presence.mgr"): one handler per account with presence on, chosen by the
// account's presence mode, reached by account uid from screens and by stack account index from
// the stack's callbacks. It follows the accounts and their registration states and hands every
// handler's events to its listeners.
#include "accounts/MembersManagerDelegateProtocol.h"
#include "contacts/ContactPresenceSource.h"
#include "core/PresenceTypeReader.h"
#include "core/PresenceWatchers.h"
#include "presence/PresenceHub.h"
#include "sip/InfoCenter.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

namespace accounts {
class MemberProtocol;
}

namespace presence {

class PresenceAccount;
class PresenceHandlerProtocol;

class PresenceManager : public QObject,
                        public PresenceHub,
                        public core::PresenceTypeReader,
                        public core::PresenceWatchers,
                        public contacts::ContactPresenceSource,
                        public accounts::MembersManagerDelegateProtocol,
                        public sip::InfoCenterProtocol {
public:
    using HandlerFactory = std::function<std::shared_ptr<PresenceHandlerProtocol>()>;
    // What the manager asks of the world, replaceable by tests.
    struct Environment {
        std::function<int(int uid)> stackIndexOf; // -1: none
        std::function<bool(int uid)> accountEnabled;
        // May answer null; the module's version does so when there is no accounts manager to ask.
        std::function<std::shared_ptr<accounts::MemberProtocol>(int uid)> accountByUid;
    };

    PresenceManager();
    ~PresenceManager() override;

    void setEnvironment(Environment environment);
    void setStackPort(std::shared_ptr<PresenceStackPort> port);
    // PresenceModule::registerHandlers installs factories for modes 2 and 3; mode 1, the default,
    // gets none there.
    void setHandlerFactory(int mode, HandlerFactory factory);

    void publishStatus(int status, const QString& note, const accounts::MemberProtocol* account);
    void requestSubscription(const QString& address, const accounts::MemberProtocol* account) override;
    void resignSubscription(const QString& address, const accounts::MemberProtocol* account) override;
    void allowMyStatusFor(const QString& address, const accounts::MemberProtocol* account);
    void denyMyStatusFor(const QString& address, const accounts::MemberProtocol* account);
    QVariantMap subscriptionsFor(const accounts::MemberProtocol* account) const override;
    void removeSubscriptionInfo(const QString& address, const accounts::MemberProtocol* account);
    int presenceTypeOf(const accounts::MemberProtocol* account) const;
    std::optional<int> presenceTypeForAccount(const QVariant& account) const override;
    bool obtainStatus(int* status, QString* note, const QString& address,
                      const accounts::MemberProtocol* account) const override;
    void addListener(const std::shared_ptr<PresenceListener>& listener);
    void removeListener(const std::shared_ptr<PresenceListener>& listener);
    QVariant requestHelperObject(const QVariant& argument, const accounts::MemberProtocol* account);
    int defaultMode() const;
    void setDefaultMode(int mode);

    // Accounts manager.
    void addAccount(const std::shared_ptr<accounts::Member>& account) override;
    void addMember(const std::shared_ptr<accounts::MemberProtocol>& account);
    void removeAccountWithUID(int uid) override;
    void accountReloadedWithUID(int uid) override;
    void accountEnabledChanged(int uid, bool enabled) override;

    // The engine's account states.
    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override;

    // Stack callbacks, by stack account index.
    void buddyChange(const QString& address, int status, const QString& note, int stackIndex);
    // subscription is the id of an incoming SUBSCRIBE that waits for an answer, or -1 when the
    // watcher was merely reported by the port's watcher sink and there is no request to answer.
    void subscriptionFor(const QString& watcher, int subscription, int stackIndex);

    // The watchers screen (PresenceManagerWatchers.cpp).
    QVariantMap watcherLists(const QVariant& account) const override;
    void allowWatcher(const QString& url, const QVariant& account) override;
    void denyWatcher(const QString& url, const QVariant& account) override;
    void forgetWatcher(const QString& url, const QVariant& account) override;
    void addWatchersListener(core::PresenceWatchersListener* listener) override;
    // Once this returns, the bridge no longer calls the listener, which may then be destroyed.
    void removeWatchersListener(core::PresenceWatchersListener* listener) override;

    std::shared_ptr<PresenceAccount> presenceAccountFor(const QString& bareAddress);
    std::shared_ptr<PresenceHandlerProtocol> handlerForAccount(int uid) const;

    // PresenceHub
    int stackIndexOf(int uid) const override;
    // Null until setStackPort has run. The module does that in bootBind, after it has added the
    // manager to the accounts manager, so a handler has to test the pointer before use. The
    // manager keeps the ownership.
    PresenceStackPort* stackPort() const override { return port.get(); }
    void onPresenceChange(const QString& address, int status, const QString& note, int accountUid) override;
    void onPresenceSubscriptionRequest(const QString& watcher, int accountUid) override;
    void onPresenceSubscriptionChange(const QString& watcher, bool willTrackUs, int accountUid) override;
    // Tells the listeners, on the main thread, that the account's own presence may read otherwise.
    void onAccountPresenceStateChange(int accountUid);

private:
    // One account's row in the table. It is shared, so a row that entryForIndex has handed out
    // stays alive even if the account is removed meanwhile.
    struct Entry {
        int uid = -1;
        // The stack's number for the account, -1 while there is none; 0 is a valid index.
        int index = -1;
        std::shared_ptr<PresenceHandlerProtocol> handler;
    };
    HandlerFactory factoryFor(const accounts::MemberProtocol& account, int* mode) const;
    std::shared_ptr<Entry> entryForIndex(int index) const;
    std::shared_ptr<PresenceHandlerProtocol> handlerForIndex(int index) const;
    void bindIndex(const std::shared_ptr<Entry>& entry, int index) const;
    void removeEntry(int uid);
    void configureNew(const std::shared_ptr<Entry>& entry, const accounts::MemberProtocol& account,
                      const std::shared_ptr<PresenceAccount>& keptRecord);
    // Its registration state and, for an enabled account, its activation.
    void startNew(const std::shared_ptr<Entry>& entry);
    void deliver(std::function<void(PresenceListener&)> call, bool onMainThread);

    Environment env;
    // Shared with PresenceSipPjExtension, which the module gives the same port.
    std::shared_ptr<PresenceStackPort> port;
    std::map<int, HandlerFactory> handlerFactories;
    int defaultMode_ = 1;

    mutable QMutex handlersLock;
    // Mutable, so const methods can change it too: a const method of this class is no promise that
    // the table stays as it was.
    mutable QHash<QString, std::shared_ptr<Entry>> handlers;
    // Fixed at 256 slots that start as false. A number must be checked to lie in 0 to 255 before
    // it picks a slot; -1 for no account and 256 are both outside.
    mutable bool accountOnline[256] = {};

    QMutex presenceAccountsLock;
    QHash<QString, std::shared_ptr<PresenceAccount>> presenceAccounts;

    QMutex listenersLock;
    // Adding a listener does not keep it alive, so somebody else must own it, and an expired
    // reference has to be skipped when events are delivered.
    QList<std::weak_ptr<PresenceListener>> listeners;

    struct WatchersBridge;
    // Released before addListener or removeListener is called, so it is not held while the
    // listener list changes.
    QMutex watchersLock;
    // Keyed by the screen's bare pointer. This map owns the bridges, since listeners refers to
    // them weakly.
    QHash<core::PresenceWatchersListener*, std::shared_ptr<WatchersBridge>> watchersBridges;
};

} // namespace presence
