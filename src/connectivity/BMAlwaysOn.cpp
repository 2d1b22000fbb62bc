/*
 * Takes the SIP accounts offline while the application is in the background and brings them back
 * after its return. Entering the background records each account's enabled flag under its index,
 * disables the account and queues its registration; the restore walk reads the flags back and
 * registers again. The restore is started by a main-thread timer but runs on the thread pool, so
 * both walks share one Walks object and its lock. A call that starts within the delay turns the
 * waiting restore into a flag, which allCallsFinished redeems once no call is live.
 */
#include "connectivity/BMAlwaysOn.h"

#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"

#include <QThreadPool>

namespace connectivity {

namespace {

const QString kEnteredBackground = QStringLiteral("applicationDidEnterBackground");
const QString kDelayedForeground = QStringLiteral("delayedWillEnterForeground");

std::shared_ptr<sip::SipAccount> accountAt(int index)
{
    return core::as<sip::SipAccount>(core::Transform::transform(index, sip::kSipCorePjindexSipAccount));
}

QString indexesText(const QList<int>& indexes)
{
    QStringList parts;
    for (int index : indexes)
        parts << QString::number(index);
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// The account's own request moves to "SipCoreThread", as every registration does.
void registerOnCoreThread(const std::shared_ptr<sip::SipAccount>& account)
{
    const auto engine = sipEngine();
    if (!engine || !engine->sipCoreThread())
        return;
    // The engine is captured weakly, so a queued request cannot prolong its life; the account is
    // captured strongly and lasts until the request has run.
    QMetaObject::invokeMethod(
        engine->sipCoreThread()->context(),
        [weak = std::weak_ptr<sip::SIP>(engine), account] {
            if (const auto running = weak.lock())
                account->registerAcc(*running);
        },
        Qt::QueuedConnection);
}

} // namespace

// Owned through a shared_ptr that the queued restores copy, so a walk on the pool stays valid
// after the strategy is gone.
struct BMAlwaysOn::Walks {
    std::recursive_mutex lock;
    // Unset means nothing is recorded and a restore enables all accounts; an empty hash comes from
    // a walk that found no account.
    std::optional<QHash<int, bool>> recorded;
    bool restoreAfterCalls = false;

    void restore();
};

BMAlwaysOn::BMAlwaysOn()
    : walks(std::make_shared<Walks>())
{
}

BMAlwaysOn::~BMAlwaysOn()
{
    // The timer withdraws itself on the main thread whichever thread drops the strategy.
    delayed.cancel();
}

void BMAlwaysOn::applicationWillResignActive() { beginBackgroundTask(QStringLiteral("BMAlwaysOn")); }

void BMAlwaysOn::applicationDidEnterBackground()
{
    const auto engine = sipEngine();
    if (!engine) {
        LOGE("No SIP engine: accounts stay as they are in the background");
        return;
    }
    const QList<int> indexes = engine->accountsIdList(true);
    std::lock_guard guard(walks->lock);
    // A restore still waiting belongs to the stay in front that ends now.
    delayed.cancel();
    // Without this, the end of a call during the new stay in the background would enable the
    // accounts again.
    walks->restoreAfterCalls = false;
    LOGI("Acc list %@", indexesText(indexes));
    walks->recorded = QHash<int, bool>();
    QList<std::shared_ptr<sip::SipAccount>> accounts;
    for (int index : indexes) {
        const auto account = accountAt(index);
        if (account)
            account->setBackgroundCurrentState(kEnteredBackground);
        // Null entries are kept so that position i here still matches position i in the index
        // list.
        accounts << account;
    }
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const auto& account = accounts.at(i);
        if (!account)
            continue;
        // The flag has to be read before setEnabled(false), or the account would be recorded as
        // disabled. With account 0 enabled and account 2 disabled, the record becomes {0: true, 2:
        // false}.
        walks->recorded->insert(indexes.at(i), account->enabled());
        account->setEnabled(false);
        registerOnCoreThread(account);
        LOGI("Disabling account %@ %d", account->description(), indexes.at(i));
    }
}

void BMAlwaysOn::applicationWillEnterForeground()
{
    BackgroundMode::applicationWillEnterForeground();
    // The timer fires on the main thread, so the walk is handed to the pool instead of blocking
    // the loop; the lambdas hold the shared state, not the strategy.
    delayed.schedule(kRestoreDelay,
                     [walks = walks] { QThreadPool::globalInstance()->start([walks] { walks->restore(); }); });
}

void BMAlwaysOn::delayedWillEnterForeground()
{
    QThreadPool::globalInstance()->start([walks = walks] { walks->restore(); });
}

void BMAlwaysOn::Walks::restore()
{
    const auto engine = sipEngine();
    if (!engine)
        return;
    const QList<int> indexes = engine->accountsIdList(true);
    std::lock_guard guard(lock);
    LOGI("Acc list %@", indexesText(indexes));
    QList<std::shared_ptr<sip::SipAccount>> accounts;
    for (int index : indexes) {
        const auto account = accountAt(index);
        if (account)
            account->setBackgroundCurrentState(kDelayedForeground);
        accounts << account;
    }
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const auto& account = accounts.at(i);
        if (!account)
            continue;
        // With {0: true, 2: false} recorded, account 2 stays disabled, while an account 3 added
        // since then has no entry and is enabled.
        const bool enabled = recorded ? recorded->value(indexes.at(i), true) : true;
        account->setEnabled(enabled);
        registerOnCoreThread(account);
        LOGI("Dis/En-abling account %@ %d", account->description(), indexes.at(i));
    }
    recorded.reset();
}

void BMAlwaysOn::cancelBMHelperWillEnterForeground()
{
    std::lock_guard guard(walks->lock);
    // With no timer waiting there is nothing to postpone, and restoreAfterCalls keeps its value.
    if (!delayed.pending())
        return;
    delayed.cancel();
    // Left disabled, the accounts would miss every call until the next stay in the background.
    walks->restoreAfterCalls = true;
    LOGI("delayedWillEnterForeground postponed until the calls end");
}

void BMAlwaysOn::allCallsFinished()
{
    std::lock_guard guard(walks->lock);
    // While another call is live the flag stays set, so a later notification can still start the
    // restore.
    if (!walks->restoreAfterCalls || liveCallCount() > 0)
        return;
    walks->restoreAfterCalls = false;
    delayedWillEnterForeground();
}

std::optional<QHash<int, bool>> BMAlwaysOn::prevState() const
{
    std::lock_guard guard(walks->lock);
    return walks->recorded;
}

bool BMAlwaysOn::restorePending() const { return delayed.pending(); }

} // namespace connectivity
