// Registration of the engine's accounts: starting and stopping REGISTER, following the answers,
// the account states on the hub, and the per-account retry after a failure.
#include "sip/SIP.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/RunLoopingThread.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/Settings.h"
#include "sip/SipAccountTable.h"
#include "sip/SubSipAccount.h"
#include "sip/SubSipAccountProtocol.h"
#include "sip/WWAN.h"

#include <QThread>

namespace sip {

namespace {

// State names that postAccountState passes to the info center.
const QString kConnecting = QStringLiteral("AccountStateConnecting");
const QString kRegistered = QStringLiteral("AccountStateRegistered");
const QString kRegisteredOnce = QStringLiteral("AccountStateRegisteredOnlyOneTime");
const QString kOffline = QStringLiteral("AccountStateOffline");
const QString kAccIndex = QStringLiteral("accIndex");

// Gives each account its own timer name, for example "registerAllAccountsFromTimer:3" for index 3.
// Scheduling and cancelling must both build the name here, or cancelRetry would not find the
// pending call.
QString retrySelector(int pjIndex) { return QStringLiteral("registerAllAccountsFromTimer:%1").arg(pjIndex); }

// The answer's header by name; null when it has none (an empty value is still a value).
QString headerOf(const stack::HeaderList& headers, const QString& name)
{
    // The first match wins. SIP header names are case-insensitive, hence the comparison.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QStringLiteral("") : value;
    return {};
}

bool isSuccess(int code) { return code >= 200 && code < 300; }

// The account's next REGISTER, after the retry schedule's next delay.
void retryOnSchedule(SIP& engine, SipAccount& account, int index, int code)
{
    // Taking the delay belongs to scheduling, so call this once per failed attempt.
    const double delay = account.takeRetryDelay();
    LOGI("account %d: REGISTER answered %d, next attempt in %f s", index, code, delay);
    // The delayed work captures the index and not the account, which may be gone by the time it
    // runs. The engine is held by reference and must outlive the pending call.
    engine.sipCoreThread()->performSelector(
        retrySelector(index), &engine,
        [&engine, index] {
            engine.registerAllAccountsFromTimer({{kAccIndex, index}});
        },
        delay);
}

} // namespace

// --- one account -------------------------------------------------------------------------------

void SipAccount::registerAcc(SIP& engine)
{
    SIP::registerThreadToPjsip();
    const int index = pjsipAccIndex();
    // Checks that the stack still knows the index before anything is changed or posted.
    const auto valid = engine.withEndpoint([index](stack::Endpoint& ep) {
        return ep.isValidAccount(index) ? stack::Status::Success : stack::Status::InvalidOperation;
    });
    // The result is an optional. With no stack running it is empty, which also differs from
    // Success, so that case ends here too.
    if (valid != stack::Status::Success) {
        LOGE("registerAcc acc %d is invalid", index);
        return;
    }
    // The check is optional: without a provider, or when the provider returns no check,
    // registration simply goes ahead.
    if (const auto provider = core::Askable::askFor(sip::kAlwaysOnSubaccount)) {
        if (const auto check = provider->registerCheckForAccount()) {
            if (!check(*this)) {
                // A refusal is not final. The whole method runs again after this delay, including
                // the validity test and the check itself.
                const int delay = SIP::rnd(1, 5);
                LOGI("%@ Rescheduled chck %d s.", description(), delay);
                // This pointer is only compared, never dereferenced, because the account may have
                // been destroyed during the wait. The lookup's shared pointer keeps the account
                // alive for the call, and the comparison rejects a different account that has
                // since taken the same index.
                SipAccount* self = this;
                engine.sipCoreThread()->performSelector(
                    QStringLiteral("registerAcc"), this,
                    [&engine, index, self] {
                        // Only while this object still holds its index.
                        if (const auto account = engine.findPjAccountFor(index); account.get() == self)
                            account->registerAcc(engine);
                    },
                    delay);
                return;
            }
            LOGI("%@ Success in chck.", description());
        }
    }
    setBackgroundCurrentState(QStringLiteral(""));
    // For a disabled account the same call does the reverse and asks the stack to unregister. It
    // returns before the connecting state is posted.
    if (!enabled()) {
        const auto status = engine.withEndpoint(
            [index](stack::Endpoint& ep) { return ep.setRegistration(index, stack::RegistrationAction::Unregister); });
        if (status == stack::Status::Success)
            LOGI("registering acc %d,enabled=%d", index, 0);
        else
            LOGE("failed in registering acc %d,enabled=%d", index, 0);
        return;
    }
    LOGI("registerAcc %d", index);
    // The settings can only switch presence on or fill in a missing retry interval here; turning
    // presence off in them does not clear publishEnabled.
    const QVariantMap values = settings();
    stack::AccountConfig cfg = config();
    bool changed = false;
    if (settings::boolOf(values, QStringLiteral("enablePresence")) && !cfg.publishEnabled) {
        LOGI("Adjusted publish_enabled,publish_opt");
        cfg.publishEnabled = true;
        changed = true;
    }
    const int retry = int(settings::intOf(values, QStringLiteral("regRetryInterval")));
    // Fills in the interval only where it is 0: with a setting of 30, a config of 0 becomes 30 but
    // a config of 60 stays 60. disableRegisterSession sets it to 0, so this is also what brings
    // the stack's own retry back on the next attempt.
    if (cfg.regRetryIntervalSec == 0 && retry > 0) {
        LOGI("Adjusted reg_retry_interval");
        cfg.regRetryIntervalSec = retry;
        changed = true;
    }
    // The account's copy and the stack's are updated together, and only when something differs, to
    // spare the stack a needless modification.
    if (changed) {
        setConfig(cfg);
        (void)engine.withEndpoint([index, cfg](stack::Endpoint& ep) { return ep.modifyAccount(index, cfg); });
    }
    // Posted before the REGISTER is requested; posted afterwards, it could overwrite the state
    // from a quick answer.
    engine.postAccountState(kConnecting, index, {{"acc_id", index}});
    const auto status = engine.withEndpoint(
        [index](stack::Endpoint& ep) { return ep.setRegistration(index, stack::RegistrationAction::Renew); });
    // A stack that is not running counts as InvalidOperation. A code of 0 means only that the
    // stack took the request; the registrar's answer arrives in on_reg_state2.
    const int code = status ? stack::code(*status) : stack::code(stack::Status::InvalidOperation);
    if (code == 0)
        LOGI("registerAcc acc %d success to register(%d)", index, code);
    else
        LOGE("registerAcc acc %d failed to register(%d)", index, code);
}

// Takes the account offline on our side and drops the stack's registration. registerFailed calls
// this before it schedules the next attempt.
void SipAccount::disableRegisterSession(SIP& engine)
{
    const int index = pjsipAccIndex();
    // An account without a stack index has nothing to drop, and no state is posted for it.
    if (index == none) {
        LOGI("no pjsip assoc");
        return;
    }
    SIP::registerThreadToPjsip();
    LOGI("disableRegisterSession %d", index);
    // The flag and the offline state come first and do not depend on whether the stack has a
    // registration to drop.
    setRegistered(false);
    engine.postAccountState(kOffline, index, {{"acc_id", index}});
    if (engine.accountInfo(index).hasRegistration) {
        (void)engine.withEndpoint([index](stack::Endpoint& ep) { return ep.dropRegistration(index); });
        // The stack must not retry on its own: the engine's timer decides when to try again.
        stack::AccountConfig cfg = config();
        if (cfg.regRetryIntervalSec != 0) {
            cfg.regRetryIntervalSec = 0;
            setConfig(cfg);
            (void)engine.withEndpoint([index, cfg](stack::Endpoint& ep) { return ep.modifyAccount(index, cfg); });
        }
    }
    // -1 stands for no answer yet, so the next 200 is again announced as the first one.
    setLastStatusArrived(-1);
}

// Returns 0 when there was nothing to close, otherwise the stack's status code, with
// InvalidOperation if the stack is not running.
int SipAccount::closeRegisterTransport(SIP& engine)
{
    SIP::registerThreadToPjsip();
    const int index = pjsipAccIndex();
    if (!hasRegisterTransport()) {
        LOGI("no transport[%d]", index);
        return 0;
    }
    const auto status
        = engine.withEndpoint([index](stack::Endpoint& ep) { return ep.closeRegistrationConnection(index); });
    const int code = status ? stack::code(*status) : stack::code(stack::Status::InvalidOperation);
    if (code != 0)
        LOGE("pjsip_transport_shutdown() error");
    // Cleared even after an error, so a second call returns 0 without asking the stack again.
    setHasRegisterTransport(false);
    return code;
}

// Detaches the account from the stack while the object itself lives on. The index must be read
// before it is reset below.
void SipAccount::removeFromPjsip(SIP& engine)
{
    const int index = pjsipAccIndex();
    if (index == none) {
        LOGE("Wrong pjsip %d", index);
        return;
    }
    const auto status = engine.withEndpoint([index](stack::Endpoint& ep) { return ep.removeAccount(index); });
    if (status != stack::Status::Success)
        LOGE("failed pjsua_acc_del acc %d", index);
    // Reset even if the stack refused the removal. From here on disableRegisterSession returns
    // early, and a second removal only logs.
    setPjsipAccIndex(none);
    setLastStatusArrived(-1);
}

// Keeps the main account's stack index and uid beside its own index. shouldRegister decides
// whether the two overrides below do anything.
SubSipAccount::SubSipAccount(int pjsipAccIndex, const QVariantMap& settings, int mainAccountPjsipAccIndex,
                             int mainAccountUid, bool shouldRegister)
    : SipAccount(none, pjsipAccIndex, settings)
    , mainIndex(mainAccountPjsipAccIndex)
    , mainUid(mainAccountUid)
    , shouldRegister_(shouldRegister)
{
}

// A sub-account that should not register is skipped here and in disableRegisterSession alike, so
// it neither sends a REGISTER nor gets reported offline by that method.
void SubSipAccount::registerAcc(SIP& engine)
{
    LOGI("registerSubAcc shouldRegister=%d", shouldRegister_ ? 1 : 0);
    if (shouldRegister_)
        SipAccount::registerAcc(engine);
}

void SubSipAccount::disableRegisterSession(SIP& engine)
{
    LOGI("disableRegisterSession shouldRegister=%d", shouldRegister_ ? 1 : 0);
    if (shouldRegister_)
        SipAccount::disableRegisterSession(engine);
    else
        LOGI("SubAccount prohibits disableRegisterSession.");
}

// --- the engine --------------------------------------------------------------------------------

std::optional<stack::Status> SIP::withEndpoint(const std::function<stack::Status(stack::Endpoint&)>& work) const
{
    // Held for the whole of work, so the endpoint cannot be replaced under this lock meanwhile.
    // The reference must not be kept after work returns.
    std::lock_guard guard(stackLock);
    // An empty result means that no stack is running, which callers can tell apart from a status
    // the stack returned.
    if (!mEndpoint)
        return std::nullopt;
    return work(*mEndpoint);
}

// The flag is set before the endpoint is told, so answers that arrive during the shutdown already
// find it and on_reg_state2 starts no retry for them.
void SIP::setIsShutingdown(bool shuttingDown)
{
    mIsShutingdown = shuttingDown;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        ep.setShuttingDown(shuttingDown);
        return stack::Status::Success;
    });
}

// Returns a copy, or a default-constructed AccountInfo when no stack is running.
stack::AccountInfo SIP::accountInfo(int pjIndex) const
{
    stack::AccountInfo info;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        info = ep.accountInfo(pjIndex);
        return stack::Status::Success;
    });
    return info;
}

// Chooses the category by account: the default account has its own. With offlineAnswer set and no
// default account at all, the offline state of any account goes to the default category as well,
// so its observers still learn of the failure.
void SIP::postAccountState(const QString& state, int pjIndex, const QVariantMap& userData, bool offlineAnswer)
{
    const bool toDefault = accountInfo(pjIndex).isDefault || (offlineAnswer && !defaultAccount());
    mInfoCenter->updateState(
        state, toDefault ? kInfoCenterCategoryDefaultAccountStates : kInfoCenterCategoryAccountStates, userData, false);
}

// Name and target must both match what retryOnSchedule passed: the same selector and this engine.
void SIP::cancelRetry(int pjIndex) { mSipCoreThread->cancelPerformSelector(retrySelector(pjIndex), this); }

// Registers every reachable account, or only the one named under accIndex in the options.
void SIP::registerAllAccounts(const QVariantMap& options)
{
    if (mIgnoreInputEvents) {
        LOGI("Ignoring inputs");
        return;
    }
    registerThreadToPjsip();
    const QThread* thread = QThread::currentThread();
    LOGI("registerAllAccounts enter from thread named %@", thread ? thread->objectName() : QString());
    // The indexes are copied out first and the accounts registered afterwards, because registerAcc
    // goes through withEndpoint, and so takes stackLock, several times itself.
    std::vector<int> indexes;
    if (!withEndpoint([&](stack::Endpoint& ep) {
            indexes = ep.accounts();
            return stack::Status::Success;
        }))
        LOGE("SIP: registerAllAccounts: the stack is not running");
    // Presence has to be tested separately, since a missing value also converts to 0, which is a
    // valid index. Empty options give one=false and register all; accIndex=0 registers account 0
    // alone.
    const bool one = options.contains(kAccIndex);
    const int only = options.value(kAccIndex).toInt();
    for (int index : indexes) {
        // The stack may list an index that the table has no account for; it is skipped like an
        // unreachable account.
        const auto account = mSipAccounts->findPjAccountFor(index);
        if (!account || (one && only != index) || !account->reachabilityForSip())
            continue;
        account->registerAcc(*this);
    }
    LOGI("registerAllAccounts finished");
}

bool SIP::needReRegister(int pjIndex, int minSeconds) const
{
    const stack::AccountInfo info = accountInfo(pjIndex);
    // True without a registration or when too little time is left: for minSeconds 60, 45 seconds
    // left gives true and exactly 60 gives false.
    const bool need = !info.hasRegistration || info.secondsToRefresh < minSeconds;
    if (need)
        LOGI("needReRegister %d %d %d", pjIndex, info.secondsToRefresh, minSeconds);
    else
        LOGI("dont needReRegister %d %d %d", pjIndex, info.secondsToRefresh, minSeconds);
    return need;
}

// Only the default account's remaining time is looked at, but when it is short all accounts are
// registered again.
void SIP::registerIfneeded(const QVariantMap& options)
{
    if (needReRegister(mDefaultAccId, int(settings::intOf(options, QStringLiteral("minExpire")))))
        registerAllAccounts();
}

// Handles each REGISTER answer: updates the account, posts its state and, where the registration
// is still wanted, schedules a retry. The last status is stored at the very end because the steps
// before it compare with the previous one.
void SIP::on_reg_state2(int index, const stack::RegistrationInfo& info)
{
    registerThreadToPjsip();
    const int code = info.statusCode;
    LOGI("on_reg_state acc_id:%d status=%d", index, code);
    LOGI("on_reg_state2 %d %d %d %d", index, code, info.expires, info.contactCount);
    const auto account = mSipAccounts->findPjAccountFor(index);
    if (!account) {
        LOGW("on_reg_state2: no account at %d", index);
        return;
    }
    const QVariantMap data{{"acc_id", index}, {"statusCode", code}, {"statusDescription", info.reason}};
    // A 200 with expires 3600 is a grant. A 200 with expires 0 confirms that the registration has
    // ended, so it takes the offline branch along with the errors.
    const bool granted = isSuccess(code) && info.expires > 0;
    if (granted) {
        const QString billing = headerOf(info.headers, QStringLiteral("PortaBilling"));
        if (!billing.isNull())
            core::NotificationCenter::defaultCenter().postNotificationName(
                QStringLiteral("kPortaBilling"), {}, {{"PortaBilling", billing}, {"PJIndex", index}});
        if (account->hasRegisterTransport())
            LOGV("Releasing #1 transport %d", index);
        LOGV("Saving transport %d", index);
        account->setHasRegisterTransport(true);
        // A grant that lists no contact posts no state and leaves the last status as it was.
        if (info.contactCount > 0) {
            account->setRegistered(true);
            account->setFailedRetryTime(1.0);
            postAccountState(kRegistered, index, data);
            // Announces the first 200 after something else. Refreshes answered 200, 200, 200 post
            // it once; after a failure or a disableRegisterSession the next 200 posts it again.
            if (code == 200 && account->lastStatusArrived() != 200)
                postAccountState(kRegisteredOnce, index, data);
        }
    } else {
        account->setRegistered(false);
        postAccountState(kOffline, index, data, true);
        if (account->hasRegisterTransport()) {
            LOGV("Releasing #2 transport %d", index);
            account->setHasRegisterTransport(false);
        }
        if (isSuccess(code)) {
            LOGI("Unreg arrived %d", index);
            // Not overwritten at the end of the method, which skips a success that granted
            // nothing.
            account->setLastStatusArrived(-1);
            if (!mIsShutingdown && account->enabled()) {
                // The registrar ended a registration we still want: ask for it again with a fresh
                // client rather than one the registrar has just closed, on the retry schedule, as
                // a registrar that grants nothing to every REGISTER would otherwise be asked
                // without pause.
                (void)withEndpoint([index](stack::Endpoint& ep) { return ep.dropRegistration(index); });
                // Removes an older pending retry first, so each account has at most one timer.
                cancelRetry(index);
                retryOnSchedule(*this, *account, index, code);
            }
        }
    }
    // Only 4xx and 5xx lead to registerFailed. Another code, such as 603, has been reported
    // offline above and starts no timer here.
    if (code >= 400 && code < 600) {
        if (mIsShutingdown || !account->enabled())
            LOGI("SIP shutingdown rp->code=%d", code);
        else
            registerFailed(account, index, code);
    }
    // Runs after registerFailed, whose disableRegisterSession may have set -1: after a 503 the
    // stored value is therefore 503.
    if ((granted && info.contactCount > 0) || !isSuccess(code))
        account->setLastStatusArrived(code);
}

// The session is disabled before the timer is set, which also turns off the stack's own retry, so
// the two do not both send REGISTERs for this account.
void SIP::registerFailed(const std::shared_ptr<SipAccount>& account, int index, int code)
{
    mWwan->activateWWAN();
    account->disableRegisterSession(*this);
    cancelRetry(index);
    // 408 and 503 too: only this account is retried; a stack restart would end every call.
    LOGI("SIP running timer to register again.");
    retryOnSchedule(*this, *account, index, code);
}

} // namespace sip
