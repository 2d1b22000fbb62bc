/*
 * Keeps the user's accounts in memory, with the enabled uids and the default account, and carries
 * each change to the stores, the user defaults and the listeners. Loading runs through the same
 * operations as user changes: accounts are added, then enabled, then one becomes the default, and
 * each step checks the one before. A store write that fails is remembered and can be repeated with
 * `retryFailedWrites`. The non-secret values of an enabled account are also copied to the top
 * level of the user defaults, a single area that accounts share, so enabling and disabling must
 * clear it in the right order.
 */
#include "accounts/MembersManager.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSecrets.h"
#include "accounts/MembersSerializerProtocol.h"
#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Utils.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>

namespace accounts {

namespace {

const QString kUid = QStringLiteral("uid");

settings::DefaultsStore& defaults() { return *settings::DefaultsStore::standard(); }

void synchronizeDefaults()
{
    if (!defaults().synchronize())
        LOGE("The user defaults could not be written after an account change");
}

// Template and update values: companions ("$" in the key) and "-" (leave as is) are skipped.
void applyPairs(Member& account, const QVariantMap& pairs)
{
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        if (it.key().contains(QLatin1Char('$')))
            continue;
        if (it->typeId() == QMetaType::QString && it->toString() == QLatin1String("-"))
            continue;
        account.setValueForKey(*it, it.key());
    }
}

// Without an application object there is no main thread to compare with, and the caller's thread
// counts as the main one.
bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

MembersManager::MembersManager()
{
    // The answers are worked out at each request, so they follow later changes. The callbacks hold
    // a bare `this`, which is why the destructor has to unregister all three keys.
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("answerSelf"), [this] { return answerSelf(); }, accounts::kAccountsMgrInstance);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("defaultAccount"), [this] { return core::ref(defaultMember); },
        accounts::kAccountsAccountsDef);
    core::Askable::registerAsDirectSource(
        this, QStringLiteral("enabledAccounts"),
        [this] {
            QVariantList list;
            for (const auto& account : enabledAccounts())
                list.append(core::ref(account));
            return QVariant(list);
        },
        accounts::kAccountsAccountsEnabled);
}

MembersManager::~MembersManager()
{
    for (const core::KeyBase* key : std::initializer_list<const core::KeyBase*>{
             &accounts::kAccountsMgrInstance, &accounts::kAccountsAccountsDef, &accounts::kAccountsAccountsEnabled})
        core::Askable::unregisterKey(*key);
}

// Works only while a shared pointer owns the manager; otherwise the weak pointer is empty and a
// null reference is wrapped.
QVariant MembersManager::answerSelf() { return core::ref(weak_from_this().lock()); }

bool MembersManager::singleAccountMode() const
{
    // Only the value 2 turns on several accounts at once; a missing setting converts to 0 and
    // means single-account mode.
    return settings::SettingsWrapper::valueForKey(QStringLiteral("useMultiAccounts")).toInt() != 2;
}

// A copy, so that a listener may add or remove listeners while it is being told.
std::vector<std::shared_ptr<MembersManagerDelegateProtocol>> MembersManager::listeners() const { return delegats; }

// --- store writes -------------------------------------------------------------------------------

bool MembersManager::writeToStores(const std::function<bool(MembersSerializerProtocol&)>& write)
{
    bool all = true;
    for (const auto& store : serializers) {
        if (!write(*store)) {
            emit storeWriteFailed(store->lastError());
            all = false;
        }
    }
    return all;
}

// The account itself is kept for the retry, not a snapshot, so a later retry writes the values it
// has by then. A success clears an earlier failure of the same uid.
void MembersManager::writeAccount(const std::shared_ptr<Member>& account)
{
    if (writeToStores([&](MembersSerializerProtocol& store) { return store.serializeAccount(*account); }))
        unsavedAccounts.remove(account->uid());
    else
        unsavedAccounts.insert(account->uid(), account);
}

void MembersManager::writeEnabled()
{
    unsavedEnabled
        = !writeToStores([&](MembersSerializerProtocol& store) { return store.serializeEnabledUIDs(enabledUids); });
}

void MembersManager::writeDefault()
{
    // 0 stands for "no default" in the stores, and `loadFrom` reads it that way.
    const int uid = defaultMember ? defaultMember->uid() : 0;
    unsavedDefault
        = !writeToStores([&](MembersSerializerProtocol& store) { return store.serializeDefaultAccountUID(uid); });
}

void MembersManager::dropAccountFile(const std::shared_ptr<Member>& account)
{
    // A save still waiting for this account is cancelled first, or the next retry would write the
    // removed account back.
    unsavedAccounts.remove(account->uid());
    if (writeToStores([&](MembersSerializerProtocol& store) { return store.removeAccount(*account); }))
        unremovedAccounts.remove(account->uid());
    else
        unremovedAccounts.insert(account->uid(), account);
}

bool MembersManager::storesInSync() const
{
    return unsavedAccounts.isEmpty() && unremovedAccounts.isEmpty() && !unsavedEnabled && !unsavedDefault;
}

bool MembersManager::retryFailedWrites()
{
    // `values()` returns a copy, so the calls below may change the map during the loop. A uid that
    // is in use again is skipped, as removing it now would hit the live account.
    for (const auto& account : unremovedAccounts.values())
        if (!accounts.contains(account->uid()))
            dropAccountFile(account);
    for (const auto& account : unsavedAccounts.values())
        writeAccount(account);
    if (unsavedEnabled)
        writeEnabled();
    if (unsavedDefault)
        writeDefault();
    return storesInSync();
}

// --- the top-level mirror -----------------------------------------------------------------------

void MembersManager::mirrorToDefaults(const Member& account)
{
    // Secrets are taken out first, at every nesting level, so they do not reach the user defaults.
    // The uid is left out as well.
    const QVariantMap plain = secrets::withoutSecrets(account.dictionary());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        if (it.key() != kUid)
            defaults().setValue(it.key(), *it);
    synchronizeDefaults();
}

void MembersManager::clearMirror(const Member& account)
{
    // Goes through the account's full dictionary, so top-level keys with secret names are removed
    // too, although `mirrorToDefaults` does not write them. Keys another account shares are also
    // lost, so clear before mirroring the next account.
    const QVariantMap& values = account.dictionary();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key() != kUid)
            defaults().remove(it.key());
    synchronizeDefaults();
}

// --- operations ---------------------------------------------------------------------------------

std::shared_ptr<Member> MembersManager::requestEmptyAccount()
{
    const int uid = nextUID;
    auto account = Member::create(uid, QStringLiteral(""), QStringLiteral(""), QStringLiteral(""));
    // Reserved at once: two new accounts made before either is added must not share a uid.
    nextUID = uid + 1;

    const QVariant accountTemplate
        = core::Utils::deepMutableCopy(settings::SettingsWrapper::valueForKey(QStringLiteral("account")));
    applyPairs(*account, accountTemplate.toMap());

    // Fills in what the template left open for RFC 5626: registration id 1 when none is set, and
    // the first 32 characters of the device identifier when the instance id is empty. Values from
    // the template are kept.
    if (account->valueForKey(QStringLiteral("useRFC5626")).toBool()) {
        if (!account->valueForKey(QStringLiteral("RFC5626RegId")).isValid())
            account->setValueForKey(1, QStringLiteral("RFC5626RegId"));
        if (account->valueForKey(QStringLiteral("RFC5626InstanceId")).toString().isEmpty())
            account->setValueForKey(core::DeviceIdentity::uniqueDeviceIdentifier().left(32),
                                    QStringLiteral("RFC5626InstanceId"));
    }
    return account;
}

QVariant MembersManager::requestNewAccount() { return core::ref(requestEmptyAccount()); }

void MembersManager::addAccount(const std::shared_ptr<Member>& account)
{
    if (!account)
        core::ProgrammingError::raise(QStringLiteral("Account can't be nil in addAccount"));
    const int uid = account->uid();
    if (accounts.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid %d already exists"), uid);
    accounts.insert(uid, account);
    accountsArray.append(account);
    // Keeps `nextUID` above each known uid: after loading uids 3 and 7 the next new account gets
    // 8. An account from `requestEmptyAccount` has already moved the counter.
    if (uid >= nextUID)
        nextUID = uid + 1;
    writeAccount(account);
    for (const auto& listener : listeners())
        listener->addAccount(account);
}

void MembersManager::addEnabledAccount(const std::shared_ptr<Member>& account)
{
    addAccount(account);
    accountEnabledChanged(account->uid(), true);
    // In single-account mode enabling has already made the account the default. With several
    // accounts it becomes the default only when there is none.
    if (!defaultAccount())
        setDefaultAccount(account);
}

// Enabling an enabled account does nothing, while disabling one that is not enabled is a
// programming error.
void MembersManager::accountEnabledChanged(int uid, bool enabled)
{
    if (!accounts.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid %d not exists"), uid);
    const std::shared_ptr<Member> account = accounts.value(uid);

    if (enabled) {
        if (enabledUids.contains(uid))
            return;
        if (singleAccountMode()) {
            const QList<int> previous = enabledUids;
            // Listeners hear that the old accounts are off before they hear that the new one is
            // on, so they do not see two enabled at once.
            for (int old : previous)
                for (const auto& listener : listeners())
                    listener->accountEnabledChanged(old, false);
            enabledUids.clear();
            // The previous account's keys must not linger where the new account's keys are read.
            for (int old : previous)
                if (auto oldAccount = accounts.value(old))
                    clearMirror(*oldAccount);
        }
        // The uid must be in the list before `setDefaultAccount` runs below, because that call
        // refuses an account that is not enabled.
        enabledUids.append(uid);
        mirrorToDefaults(*account);
        writeEnabled();
        for (const auto& listener : listeners())
            listener->accountEnabledChanged(uid, true);
        if (singleAccountMode())
            setDefaultAccount(account);
        return;
    }

    if (!enabledUids.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid is not enabled to became disabled %d"), uid);
    // The default is given up while the account is still enabled, so listeners learn that there is
    // no default before they learn of the disabling.
    if (defaultMember == account)
        setDefaultAccount(nullptr);
    enabledUids.removeAll(uid);
    // With several accounts the defaults hold the values of the one mirrored last. If A and then B
    // were enabled, user name and server are B's, so disabling A leaves them alone and disabling B
    // clears them. Values that are missing or not strings never count as equal.
    const QVariant shownName = defaults().value(QStringLiteral("username"));
    const QVariant shownServer = defaults().value(QStringLiteral("server"));
    const QVariant ownName = account->valueForKey(QStringLiteral("username"));
    const QVariant ownServer = account->valueForKey(QStringLiteral("server"));
    const auto sameString = [](const QVariant& a, const QVariant& b) {
        return a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString && a.toString() == b.toString();
    };
    if (sameString(shownName, ownName) && sameString(shownServer, ownServer))
        clearMirror(*account);
    writeEnabled();
    for (const auto& listener : listeners())
        listener->accountEnabledChanged(uid, false);
}

void MembersManager::setDefaultAccount(const std::shared_ptr<Member>& account)
{
    if (account) {
        // Compares the object, not just the uid: another record with the same uid is refused. A
        // null account passes and means "no default".
        if (accounts.value(account->uid()) != account)
            core::ProgrammingError::raise(QStringLiteral("Account with uid %d not exists"), account->uid());
        if (!enabledUids.contains(account->uid()))
            core::ProgrammingError::raise(QStringLiteral("Account with uid %d is not enabled to become default"),
                                          account->uid());
    }
    defaultMember = account;
    writeDefault();
    for (const auto& listener : listeners())
        listener->setDefaultAccount(defaultMember);
    // Screens that show the default account's state show the new one's.
    core::AccountStateEvent event;
    if (account) {
        event.uid = account->uid();
        // Uses the last known state of the account, or a fresh event carrying only its uid when
        // none was recorded. Without a default account the event stays as constructed.
        event = lastStates.value(event.uid, event);
    }
    tellAccountState(event);
}

void MembersManager::removeAccountWithUID(int uid)
{
    if (!accounts.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid %d not exists"), uid);
    // The local pointer keeps the account alive for the steps below, which still need its values
    // and uid after it has left the lists.
    const std::shared_ptr<Member> account = accounts.take(uid);
    lastStates.remove(uid);
    accountsArray.removeAll(account);

    if (enabledUids.contains(uid)) {
        if (singleAccountMode())
            clearMirror(*account);
        enabledUids.removeAll(uid);
        // Passing null is allowed although the account has left `accounts`, since the membership
        // checks apply only to a real account. Listeners are then told in the order: no default,
        // disabled, removed.
        if (defaultMember == account)
            setDefaultAccount(nullptr);
        for (const auto& listener : listeners())
            listener->accountEnabledChanged(uid, false);
        writeEnabled();
    }
    dropAccountFile(account);
    for (const auto& listener : listeners())
        listener->removeAccountWithUID(uid);
}

void MembersManager::reloadedAccountWithUID(int uid)
{
    if (!accounts.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid %d not exists"), uid);
    const std::shared_ptr<Member> account = accounts.value(uid);
    // Saved before the listeners are told. Each listener gets one call: with the account's values
    // if it implements the data protocol, otherwise with the uid alone.
    writeAccount(account);
    for (const auto& listener : listeners()) {
        if (auto* withData = dynamic_cast<MembersManagerDataDelegateProtocol*>(listener.get()))
            withData->accountReloadedWithUIDData(uid, account->dictionary());
        else
            listener->accountReloadedWithUID(uid);
    }
}

// Only writes: unlike `reloadedAccountWithUID` it tells no listener.
void MembersManager::serializeAccountWithAllSerializers(int uid)
{
    if (!accounts.contains(uid))
        core::ProgrammingError::raise(QStringLiteral("Account uid %@ not exists"), QVariant(uid));
    writeAccount(accounts.value(uid));
}

QList<std::shared_ptr<Member>> MembersManager::enabledAccounts() const
{
    QList<std::shared_ptr<Member>> list;
    // The result follows the order in which the accounts were enabled.
    for (int uid : enabledUids)
        if (auto account = accounts.value(uid))
            list.append(account);
    return list;
}

void MembersManager::reloadAll()
{
    // Called from another thread, the reload is queued to the application's thread and this call
    // returns before it has run. The weak pointer keeps a shared manager alive during the reload;
    // the guarded pointer serves a manager that no shared pointer owns, and becomes null if it is
    // destroyed first.
    if (!isMainThread()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this(), guard = QPointer<MembersManager>(this)] {
                if (auto self = weak.lock())
                    self->reloadAll();
                else if (guard)
                    guard->reloadAll();
            },
            Qt::QueuedConnection);
        return;
    }
    // Checked before anything is dropped, so without a store the accounts in memory stay as they
    // are.
    if (serializers.isEmpty()) {
        LOGE("Accounts cannot be reloaded: no account store");
        return;
    }
    const std::shared_ptr<MembersSerializerProtocol> store = serializers.contains(QStringLiteral("files"))
        ? serializers.value(QStringLiteral("files"))
        : serializers.first();
    // Each account is reported as disabled and then removed, whether or not it was enabled.
    for (const auto& account : accountsArray) {
        for (const auto& listener : listeners()) {
            listener->accountEnabledChanged(account->uid(), false);
            listener->removeAccountWithUID(account->uid());
        }
    }
    // The fields are emptied directly, not through the operations above, because those would write
    // the empty state to the stores before it is read back. Saves still waiting are given up in
    // favour of the stored values.
    accounts.clear();
    accountsArray.clear();
    enabledUids.clear();
    defaultMember.reset();
    unsavedAccounts.clear();

    loadFrom(*store, false);
}

void MembersManager::loadStoredAccounts()
{
    if (serializers.isEmpty()) {
        LOGE("Accounts cannot be loaded: no account store");
        return;
    }
    loadFrom(serializers.contains(QStringLiteral("files")) ? *serializers.value(QStringLiteral("files"))
                                                           : *serializers.first(),
             true);
    // Reached only when a store was there to read, so without one `accountsLoaded` is not sent
    // from here.
    setAfterInit(true);
}

void MembersManager::setAfterInit(bool value)
{
    // The signal goes out only on the change from false to true; setting true again is silent.
    const bool finished = value && !loaded;
    loaded = value;
    if (finished)
        emit accountsLoaded();
}

// Accounts have to come first, then the enabled uids, then the default, as each step looks up the
// result of the previous one. `addAccount` writes to all stores, so the others receive what was
// read from this one.
void MembersManager::loadFrom(MembersSerializerProtocol& store, bool applyUpdate)
{
    QList<std::shared_ptr<Member>> stored;
    QSet<int> seen;
    for (const auto& account : store.unserializeAccounts()) {
        // `addAccount` treats a known uid as a programming error, so duplicates are dropped here
        // and the first one read is kept.
        if (accounts.contains(account->uid()) || seen.contains(account->uid())) {
            LOGE("Account file of uid %d read twice, the second is ignored", account->uid());
            continue;
        }
        seen.insert(account->uid());
        stored.append(account);
    }
    // Applied before the accounts are added, so listeners see the updated values from the start.
    if (applyUpdate)
        updateAccountsFromSetting(stored);
    for (const auto& account : stored)
        addAccount(account);
    for (int uid : store.unserializeEnabledUIDs()) {
        if (!accounts.contains(uid)) {
            LOGE("Enabled account uid %d has no account, ignored", uid);
            continue;
        }
        // In single-account mode each call switches the previous account off, so a stored list of
        // 3 and 7 ends with only 7 enabled.
        accountEnabledChanged(uid, true);
    }
    const int defaultUid = store.unserializeDefaultAccountUID();
    if (defaultUid != 0) {
        // If no account has the stored uid, the null result goes to `setDefaultAccount`, which
        // clears the default and stores 0.
        auto account = accountByUID(defaultUid);
        // A stored default that is no longer enabled (the mode changed between runs) is ignored.
        if (account && !enabledUids.contains(defaultUid))
            LOGW("Stored default account uid %d is not enabled, ignored", defaultUid);
        else
            setDefaultAccount(account);
    }
}

void MembersManager::updateAccountsFromSetting(const QList<std::shared_ptr<Member>>& list)
{
    const QVariant update = defaults().value(QStringLiteral("accountsUpdate"));
    if (!update.isValid())
        return;
    const QVariantMap pairs = update.toMap();
    for (const auto& account : list) {
        if (!account)
            continue;
        applyPairs(*account, pairs);
        writeAccount(account);
    }
    // The update is meant to run once: it is removed after the accounts took it over, and a failed
    // account write waits in `unsavedAccounts`.
    defaults().remove(QStringLiteral("accountsUpdate"));
    synchronizeDefaults();
}

void MembersManager::addDelegate(const std::shared_ptr<MembersManagerDelegateProtocol>& listener)
{
    if (!listener)
        core::ProgrammingError::raise(QStringLiteral("ups, delegate can't be nil!"));
    // Adding a listener twice has no effect, so it is not told of the same change twice.
    if (std::find(delegats.begin(), delegats.end(), listener) == delegats.end())
        delegats.push_back(listener);
}

void MembersManager::removeDelegate(const std::shared_ptr<MembersManagerDelegateProtocol>& listener)
{
    std::erase(delegats, listener);
}

// The key "files" matters: a store under that name is the one accounts are loaded from, while
// changes are written to each store.
void MembersManager::addSerializer(const std::shared_ptr<MembersSerializerProtocol>& store, const QString& key)
{
    if (serializers.contains(key))
        core::ProgrammingError::raise(QStringLiteral("Serializer key %@ already exists"), key);
    serializers.insert(key, store);
}

} // namespace accounts
