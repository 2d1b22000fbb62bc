// The engine's accounts in the stack: what the accounts manager hands over becomes a stack account
// and a SipAccount (plus a second, always-online registration when a provider asks for one).
#include "sip/SIP.h"

#include "accounts/Member.h"
#include "accounts/MemberSecrets.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "platform/UserDefaults.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/Settings.h"
#include "sip/SipAccountConfig.h"
#include "sip/SipAccountTable.h"
#include "sip/SubSipAccount.h"
#include "sip/SubSipAccountProtocol.h"

#include <QThread>

namespace sip {

namespace {

// The queued steps carry only a settings map; this key lets addAccountTh find the uid in it again.
const QString kUid = QStringLiteral("uid");

// Passes account states on to a listener that it holds only weakly, so following the info center
// does not keep the listener alive. Once the listener is gone, updates end here without a word.
class StatesForwarder : public InfoCenterProtocol {
public:
    explicit StatesForwarder(std::weak_ptr<accounts::AccountStatesListener> target)
        : target(std::move(target))
    {
    }
    void updateState(const QString& state, const QString& category, const QVariantMap& userData) override
    {
        // The strong reference lasts for the whole call, so the listener cannot be destroyed on
        // another thread while it handles the state.
        if (auto listener = target.lock())
            listener->accountStateChanged(state, category, userData);
    }

private:
    std::weak_ptr<accounts::AccountStatesListener> target;
};

// Asked afresh for each account added. Null is a normal answer, which addSubAccount takes as no
// second registration.
std::shared_ptr<SubSipAccountProtocol> alwaysOnProvider() { return core::Askable::askFor(sip::kAlwaysOnSubaccount); }

} // namespace

// --- followers of the accounts manager ---------------------------------------------------------

void SIP::addAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (!account)
        return;
    // Cleared on the calling thread at once, before the queued step has run.
    mIgnoreInputEvents = false;
    // The record belongs to the main thread: the engine works on what it holds now.
    QVariantMap settings = account->dictionary();
    // Replaces any uid the dictionary already held, so the account is filed under the member's own
    // uid.
    settings.insert(kUid, account->uid());
    // Posted even when the caller is the engine thread itself, so adds, removals, reloads and
    // enable changes asked for by one thread run in the order they were asked. The map is captured
    // by value, so later edits of the record do not reach the step.
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [this, settings] { addAccountTh(settings); }, Qt::QueuedConnection);
}

void SIP::removeAccountWithUID(int uid)
{
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [this, uid] { removeAccountWithUIDTh(uid); }, Qt::QueuedConnection);
}

void SIP::accountReloadedWithUID(int uid)
{
    // Read on the calling thread, which the table allows. A uid without an entry gives an empty
    // map.
    const auto values = mSipAccounts->findAccountFor(uid);
    QVariantMap data = values ? values->settings() : QVariantMap();
    accountReloadedWithUIDData(uid, data);
}

void SIP::accountReloadedWithUIDData(int uid, QVariantMap& data)
{
    // A copy, so the caller's map gains no uid and may change or go away before the queued step
    // runs.
    QVariantMap settings = data;
    // An empty map has to stay empty: accountReloadedWithUIDTh reads that as "remove and do not
    // add back", and a lone uid in it would turn the removal into an add.
    if (!settings.isEmpty())
        settings.insert(kUid, uid);
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [this, uid, settings] { accountReloadedWithUIDTh(uid, settings); },
        Qt::QueuedConnection);
}

void SIP::accountEnabledChanged(int uid, bool enabled)
{
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [this, uid, enabled] { accountEnabledChangedTh(uid, enabled); },
        Qt::QueuedConnection);
}

std::shared_ptr<accounts::Member> SIP::defaultAccount() const
{
    // setDefaultAccountTh replaces the pointer on the engine thread. The lock covers the copying
    // of the pointer, not what the Member holds.
    std::lock_guard lock(defaultLock);
    return mDefaultAccount;
}

void SIP::setDefaultAccount(const std::shared_ptr<accounts::Member>& account)
{
    LOGI("setDefaultAccount defaultAccount %@", account ? account->description() : QStringLiteral("(null)"));
    // Taken now, so the queued step looks up the uid the record had when it was chosen. A null
    // record is queued too, since it means that there is no default any more.
    const int uid = account ? account->uid() : SipAccount::none;
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [this, account, uid] { setDefaultAccountTh(account, uid); }, Qt::QueuedConnection);
}

void SIP::addAccountStatesListener(const std::shared_ptr<accounts::AccountStatesListener>& listener)
{
    if (!listener)
        return;
    // One forwarder serves both categories; the listener tells the account states from the default
    // account's by the category argument.
    const auto forwarder = std::make_shared<StatesForwarder>(listener);
    mInfoCenter->addDelegate(forwarder, kInfoCenterCategoryAccountStates);
    mInfoCenter->addDelegate(forwarder, kInfoCenterCategoryDefaultAccountStates);
}

// --- the work on "SipCoreThread" ---------------------------------------------------------------

std::shared_ptr<SipAccount> SIP::accountOrLog(int uid) const
{
    // An account can be removed between the posting of a step and its run, so a missing uid is
    // logged and handed back as null, and the step just ends.
    auto account = mSipAccounts->findAccountFor(uid);
    if (!account)
        LOGE("no sipAccount for uid %d", uid);
    return account;
}

stack::Status SIP::addToStack(const stack::AccountConfig& cfg, int* index)
{
    // No value from withEndpoint means that the add gave no status at all. It becomes
    // InvalidOperation, so callers have one status to check. They set the index to none
    // beforehand.
    return withEndpoint([&](stack::Endpoint& ep) { return ep.addAccount(cfg, false, index); })
        .value_or(stack::Status::InvalidOperation);
}

void SIP::addAccountTh(const QVariantMap& settings)
{
    // PJLIB wants a thread it did not create registered before that thread calls into it. Each
    // queued step does this first and relies on no earlier step for it.
    registerThreadToPjsip();
    LOGI("addAccount %@", accounts::secrets::describeMasked(settings));
    LOGI("addAccountFromNsDict");
    stack::AccountConfig cfg;
    if (!SipAccountConfig::setupAccCfg(settings, &cfg)) {
        LOGE("failed to setupAccCfg");
        return;
    }
    int index = SipAccount::none;
    const stack::Status status = addToStack(cfg, &index);
    if (!stack::ok(status)) {
        LOGE("failed pjsua_acc_add %d", int(status));
        return;
    }
    // Made only once the stack has taken the config, so a failure above leaves no entry behind.
    // With uid 42 and stack index 3 the account is then found under "uid=42" and "pj_accid=3".
    auto account = std::make_shared<SipAccount>(settings.value(kUid).toInt(), index, settings);
    account->setConfig(cfg);
    mSipAccounts->add(account);
    // Comes after the main account is in place, because the second registration needs its index
    // and uid. If the second one fails, the main account stays and works alone.
    addSubAccount(account, settings);
    watchServers(settings, index);
}

void SIP::addSubAccount(const std::shared_ptr<SipAccount>& main, const QVariantMap& settings)
{
    const auto provider = alwaysOnProvider();
    if (!provider || !provider->isEnabled(settings))
        return;
    // The provider derives the second registration's settings from the main account's; an empty
    // map is its way to decline.
    const QVariantMap subSettings = provider->configForSubAccount(settings);
    if (subSettings.isEmpty())
        return;
    stack::AccountConfig cfg;
    if (!SipAccountConfig::setupAccCfg(subSettings, &cfg)) {
        LOGE("failed to setupAccCfg for subaccount");
        return;
    }
    LOGI("Adding sub account %@", accounts::secrets::describeMasked(subSettings));
    int index = SipAccount::none;
    const stack::Status status = addToStack(cfg, &index);
    if (!stack::ok(status)) {
        LOGE("failed pjsua_acc_add %d for subaccount", int(status));
        return;
    }
    // This index is the way from a uid to its second registration, which the table files by stack
    // index only. With the main account at 3 and the second at 4, the main one keeps 4 and the
    // second one keeps 3. Disabling and removal both start from here.
    main->setSubAccountpjsipAccIndex(index);
    auto sub
        = std::make_shared<SubSipAccount>(index, subSettings, main->pjsipAccIndex(), main->uid(),
                                          settings::boolOf(subSettings, QStringLiteral("shouldRegisterSecondAcc")));
    sub->setConfig(cfg);
    mSipAccounts->add(sub);
    // A second registration that should not register is still in the stack and the table, but its
    // servers are not watched.
    if (sub->shouldRegister())
        watchServers(subSettings, index);
}

void SIP::removeFromStack(const std::shared_ptr<SipAccount>& main)
{
    // The second registration goes first, while the main account still knows its index. For both
    // the order is the same: stop the retry, take the keys out, end the watch, then leave the
    // stack. Lookups therefore stop finding an account before the stack lets go of its index.
    const int subIndex = main->subAccountpjsipAccIndex();
    if (subIndex != SipAccount::none) {
        if (const auto sub = mSipAccounts->findPjAccountFor(subIndex)) {
            cancelRetry(subIndex);
            mSipAccounts->removeKey(SipAccountTable::pjIndexKey(subIndex));
            unwatch(subIndex);
            sub->removeFromPjsip(*this);
        }
        // Reset even when the table had no entry for the index, so the main account cannot point
        // at an index that later belongs to another account.
        main->setSubAccountpjsipAccIndex(SipAccount::none);
    }
    // A retry armed for this index must not register the account that takes the index next.
    cancelRetry(main->pjsipAccIndex());
    mSipAccounts->removeKey(SipAccountTable::pjIndexKey(main->pjsipAccIndex()));
    mSipAccounts->removeKey(SipAccountTable::uidKey(main->uid()));
    unwatch(main->pjsipAccIndex());
    // The table's references are gone by now; the caller's shared_ptr keeps the account alive
    // through this call.
    main->removeFromPjsip(*this);
    LOGI("mSipAccounts %@", mSipAccounts->keys().join(QStringLiteral(", ")));
}

void SIP::removeAccountWithUIDTh(int uid)
{
    registerThreadToPjsip();
    LOGI("removeAccountWithUID accountUID %d", uid);
    const auto account = accountOrLog(uid);
    if (!account)
        return;
    removeFromStack(account);
}

void SIP::accountReloadedWithUIDTh(int uid, const QVariantMap& settings)
{
    registerThreadToPjsip();
    LOGI("accountReloadedWithUID accountUID %d", uid);
    const auto account = accountOrLog(uid);
    if (!account)
        return;
    // Noted before the removal, because addAccountTh puts a new SipAccount in the old one's place.
    const bool wasEnabled = account->enabled();
    removeFromStack(account);
    if (settings.isEmpty())
        return;
    addAccountTh(settings);
    // Posted, not called, so it runs after this step and after those already waiting. If the add
    // failed, it finds no account for the uid, logs that and stops.
    if (wasEnabled)
        accountEnabledChanged(uid, true);
    // The reloaded account may have got another stack index, so the default is set once more;
    // setDefaultAccountTh finds the current index through the uid.
    if (platform::UserDefaults::standard().integer(QStringLiteral("useMultiAccounts")) == 0)
        setDefaultAccount(defaultAccount());
}

void SIP::accountEnabledChangedTh(int uid, bool enabled)
{
    registerThreadToPjsip();
    LOGI("accountEnabledChanged accountUID %d enabled %d", uid, enabled ? 1 : 0);
    const auto account = accountOrLog(uid);
    if (!account)
        return;
    // Without a second registration, or when its index is no longer in the table, sub is null and
    // the steps below concern the main account alone.
    const int subIndex = account->subAccountpjsipAccIndex();
    const auto sub = subIndex != SipAccount::none ? mSipAccounts->findPjAccountFor(subIndex) : nullptr;
    if (sub)
        sub->setEnabled(enabled);
    account->setEnabled(enabled);
    // Disabling goes on whether or not the server can be reached; enabling goes on only when it
    // can. The main account's reachability decides for the second registration as well. Both
    // enabled flags are already set when registerAcc runs.
    if (!enabled || account->reachabilityForSip()) {
        if (sub)
            sub->registerAcc(*this);
        account->registerAcc(*this);
    }
    if (!enabled) {
        if (sub)
            sub->disableRegisterSession(*this);
        account->disableRegisterSession(*this);
        return;
    }
    // Dropping the session switched the stack's own retry off; an enabled account wants it back.
    stack::AccountConfig cfg = account->config();
    const int retry = int(settings::intOf(account->settings(), QStringLiteral("regRetryInterval")));
    // An interval of 0 means no automatic retry in PJSUA. With 0 in the config and
    // regRetryInterval 30 in the settings, the config gets 30 and goes to the stack again; with 60
    // already there, or no positive setting, nothing is changed.
    if (cfg.regRetryIntervalSec == 0 && retry > 0) {
        cfg.regRetryIntervalSec = retry;
        account->setConfig(cfg);
        const int index = account->pjsipAccIndex();
        (void)withEndpoint([&](stack::Endpoint& ep) { return ep.modifyAccount(index, cfg); });
    }
}

void SIP::setDefaultAccountTh(const std::shared_ptr<accounts::Member>& record, int uid)
{
    registerThreadToPjsip();
    LOGI("setDefaultAccountTh defaultAccount %@", record ? record->description() : QStringLiteral("(null)"));
    // Tells whether the stack took the index; no answer from the endpoint counts as a refusal. The
    // branch without a record ignores the result, the other one stops on it.
    const auto setStackDefault = [this](int index) {
        const stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                                         return ep.setDefaultAccount(index);
                                     }).value_or(stack::Status::InvalidOperation);
        if (!stack::ok(status))
            LOGE("failed pjsua_acc_set_default %d accid %d", int(status), index);
        return stack::ok(status);
    };
    if (!record) {
        {
            // The lock ends with this block, before followers are told, so one that asks for
            // defaultAccount() in response does not meet it still held.
            std::lock_guard lock(defaultLock);
            mDefaultAccount.reset();
        }
        // Followers get no waiting messages, offline and an empty name, so they keep nothing of
        // the previous default.
        mInfoCenter->updateState(QStringLiteral("SipMwiUpdate"), kInfoCenterCategorySipMwi,
                                 {{"isDefaultAccId", true}, {"messageWaiting", false}, {"newMessages", 0}}, false);
        mInfoCenter->updateState(QStringLiteral("AccountStateOffline"), kInfoCenterCategoryDefaultAccountStates, {},
                                 false);
        mInfoCenter->updateState(QStringLiteral("AccountStateDefaultNameChanged"),
                                 kInfoCenterCategoryDefaultAccountStates, {{"name", QString("")}}, false);
        setStackDefault(-1);
        return;
    }
    const auto account = accountOrLog(uid);
    if (!account)
        return;
    const int index = account->pjsipAccIndex();
    // The stack is asked first. If it refuses, the stored index, the table and mDefaultAccount all
    // keep the previous default and followers hear nothing.
    if (!setStackDefault(index))
        return;
    // The index is kept twice: here for defaultAccId() and getDefaultAccName(), and in the table
    // for those who hold only the table. Change both together.
    mDefaultAccId = index;
    mSipAccounts->setDefaultAccId(index);
    {
        std::lock_guard lock(defaultLock);
        mDefaultAccount = record;
    }
    const QVariantMap settings = account->settings();
    mInfoCenter->updateState(QStringLiteral("AccountStateDefaultNameChanged"), kInfoCenterCategoryDefaultAccountStates,
                             {{"name", settings::stringOf(settings, QStringLiteral("username"))}}, false);
    // Sent from the registration as it stands, so followers of the default account need not wait
    // for its next registration event.
    mInfoCenter->updateState(account->registered() ? QStringLiteral("AccountStateRegistered")
                                                   : QStringLiteral("AccountStateOffline"),
                             kInfoCenterCategoryDefaultAccountStates, {{"acc_id", index}}, false);
    // Followers of the message-waiting count hear the new default's count again, without a tone.
    mInfoCenter->updateState(QStringLiteral("SipMwiUpdate"), kInfoCenterCategorySipMwi,
                             {{"isDefaultAccId", true},
                              {"acc_id", index},
                              {"messageWaiting", true},
                              {"silentMode", 1},
                              {"newMessages", account->mwiNewVoiceMessages()}},
                             false);
}

// --- lookups -----------------------------------------------------------------------------------

std::shared_ptr<SipAccount> SIP::findAccountFor(int uid) const { return mSipAccounts->findAccountFor(uid); }

std::shared_ptr<SipAccount> SIP::findPjAccountFor(int pjIndex) const { return mSipAccounts->findPjAccountFor(pjIndex); }

int SIP::findPjAccIndexFor(int uid) const { return mSipAccounts->findPjAccIndexFor(uid); }

int SIP::findAccountUIDFor(int pjIndex) const { return mSipAccounts->findAccountUIDFor(pjIndex); }

std::optional<QVariantMap> SIP::getSetsForAccIndex(int pjIndex) const
{
    return mSipAccounts->getSetsForAccIndex(pjIndex);
}

bool SIP::isRegisterd(int pjIndex) const
{
    // An index that is not in the table counts as not registered.
    const auto account = mSipAccounts->findPjAccountFor(pjIndex);
    return account && account->registered();
}

QString SIP::getDefaultAccName() const
{
    const auto values = mSipAccounts->getSetsForAccIndex(mDefaultAccId);
    return values ? settings::stringOf(*values, QStringLiteral("username")) : QString();
}

int SIP::getDefaultAccId()
{
    // Asks the stack itself, while defaultAccId() gives the engine's stored index. The answer
    // leaves through the captured variable and stays none when no engine runs or the endpoint is
    // not reached.
    SIP* engine = getInstance();
    int index = SipAccount::none;
    if (engine)
        (void)engine->withEndpoint([&](stack::Endpoint& ep) {
            index = ep.defaultAccount();
            return stack::Status::Success;
        });
    return index;
}

int SIP::defaultAccId() const { return mDefaultAccId; }

QList<int> SIP::accountsIdList(bool withSubAccounts)
{
    QList<int> result;
    // On the engine thread the table is read directly: a blocking queued call to one's own thread
    // would wait forever.
    if (QThread::currentThread() == mSipCoreThread.get())
        return mSipAccounts->accountsIdList(withSubAccounts);
    // Queued behind the steps the caller has already posted, so the list takes in its earlier adds
    // and removals. The captures by reference hold because the caller waits here for the result.
    QMetaObject::invokeMethod(
        mSipCoreThread->context(), [&] { result = mSipAccounts->accountsIdList(withSubAccounts); },
        Qt::BlockingQueuedConnection);
    return result;
}

} // namespace sip
