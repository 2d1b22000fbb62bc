#pragma once
// The single owner of the user's SIP accounts: every account by uid in order of addition, the
// enabled set and the one default account. Each change is written through the account stores and
// then told to the listeners. With "useMultiAccounts" other than 2 at most one account is enabled,
// it is the default, and its values are mirrored at the top level of the user defaults.
#include "accounts/AccountStatesSource.h"
#include "accounts/MembersManagerDelegateProtocol.h"
#include "core/AccountServices.h"
#include "core/AccountStateEvents.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace accounts {

class Member;
class MembersSerializerProtocol;

class MembersManager : public QObject,
                       public MembersManagerDelegateProtocol,
                       public core::NewAccountSource,
                       public AccountStatesListener,
                       public core::AccountStateEvents,
                       public std::enable_shared_from_this<MembersManager> {
    Q_OBJECT
public:
    // Registers "accounts.mgr.instance", "accounts.accounts.def" and "accounts.accounts.enabled";
    // the registry answers the manager itself only while it is held by a shared pointer.
    MembersManager();
    ~MembersManager() override;

    int nextFreeUID() const { return nextUID; }
    // A new account from the "account" template, not added; its uid is reserved, so a second
    // request (or an add of another new account) never gets the same one.
    std::shared_ptr<Member> requestEmptyAccount();
    QVariant requestNewAccount() override;

    void addAccount(const std::shared_ptr<Member>& account) override;
    // A new account of the user: added, enabled, and the default when there is none; refused as
    // addAccount refuses (a uid already taken throws).
    void addEnabledAccount(const std::shared_ptr<Member>& account);
    void removeAccountWithUID(int uid) override;
    void accountEnabledChanged(int uid, bool enabled) override;
    std::shared_ptr<Member> defaultAccount() const override { return defaultMember; }
    void setDefaultAccount(const std::shared_ptr<Member>& account) override;
    void accountReloadedWithUID(int uid) override { reloadedAccountWithUID(uid); }
    void reloadedAccountWithUID(int uid);
    void serializeAccountWithAllSerializers(int uid);

    QList<std::shared_ptr<Member>> allAccounts() const { return accountsArray; }
    QList<std::shared_ptr<Member>> enabledAccounts() const;
    bool isAccountEnabled(int uid) const { return enabledUids.contains(uid); }
    int accountsCount() const { return int(accountsArray.size()); }
    int enabledAccountsCount() const { return int(enabledUids.size()); }
    std::shared_ptr<Member> accountByUID(int uid) const { return accounts.value(uid); }

    // Off the main thread it is queued there and returns at once.
    void reloadAll();
    // The start-up load from the "files" store (else the first): the stored accounts with the
    // one-time "accountsUpdate" applied, the enabled set, the default; then afterInit is set.
    void loadStoredAccounts();
    // Applies the one-time "accountsUpdate" of the user defaults to the accounts, then drops it.
    void updateAccountsFromSetting(const QList<std::shared_ptr<Member>>& list);

    // A listener is held until it is removed, also when nobody else holds it.
    void addDelegate(const std::shared_ptr<MembersManagerDelegateProtocol>& listener);
    void removeDelegate(const std::shared_ptr<MembersManagerDelegateProtocol>& listener);
    void addSerializer(const std::shared_ptr<MembersSerializerProtocol>& store, const QString& key);

    bool afterInit() const { return loaded; }
    // Set to true, it tells accountsLoaded as a finished load does.
    void setAfterInit(bool value);

    // Follows the SIP engine's account states ("sipManager.instance"), keeping each account's
    // "account_sip_status", "account_sip_status_description" and "account_sip_status_code" current.
    void registerToInfoCenter();
    // On the main thread; the account is neither stored nor announced.
    void updateState(const QString& state, const QString& category, const QVariantMap& userData);
    void accountStateChanged(const QString& state, const QString& category, const QVariantMap& userData) override;

    // The stored states, told to the screens: after each state of an account, and for the new
    // default account (uid -1 for none) when the default changes.
    void addAccountStateListener(const std::shared_ptr<core::AccountStateListener>& listener,
                                 QObject* receiver) override;
    void removeAccountStateListener(const core::AccountStateListener* listener) override;

    // False while a store write has failed and not been redone since.
    bool storesInSync() const;
    // Writes again what failed; true when everything is stored now.
    bool retryFailedWrites();

signals:
    // The start-up load finished (afterInit is true), on the thread that loaded; a screen that
    // opened before waits for it instead of asking again and again.
    void accountsLoaded();
    // A store could not write a change; the change holds in memory and is retried on request.
    void storeWriteFailed(const QString& message);

private:
    bool singleAccountMode() const;
    void loadFrom(MembersSerializerProtocol& store, bool applyUpdate);
    // True when every store wrote; each failure is signalled.
    bool writeToStores(const std::function<bool(MembersSerializerProtocol&)>& write);
    void writeAccount(const std::shared_ptr<Member>& account);
    void writeEnabled();
    void writeDefault();
    void dropAccountFile(const std::shared_ptr<Member>& account);
    void mirrorToDefaults(const Member& account);
    void clearMirror(const Member& account);
    std::vector<std::shared_ptr<MembersManagerDelegateProtocol>> listeners() const;
    QVariant answerSelf();
    void tellAccountState(const core::AccountStateEvent& event);

    int nextUID = 1;
    std::shared_ptr<Member> defaultMember;
    QMap<int, std::shared_ptr<Member>> accounts;
    QList<std::shared_ptr<Member>> accountsArray;
    QList<int> enabledUids;
    std::vector<std::shared_ptr<MembersManagerDelegateProtocol>> delegats;
    QMap<QString, std::shared_ptr<MembersSerializerProtocol>> serializers;
    bool loaded = false;

    // What a store failed to write, so that it can be written again.
    QMap<int, std::shared_ptr<Member>> unsavedAccounts;
    QMap<int, std::shared_ptr<Member>> unremovedAccounts;
    bool unsavedEnabled = false;
    bool unsavedDefault = false;

    struct StateListener {
        std::shared_ptr<core::AccountStateListener> listener;
        QPointer<QObject> receiver;
        QObject* context = nullptr;
    };
    // Screens add and remove themselves from their own threads.
    mutable std::mutex stateListenersLock;
    std::vector<StateListener> stateListeners;
    QMap<int, core::AccountStateEvent> lastStates;
};

} // namespace accounts
