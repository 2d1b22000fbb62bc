/*
 * Answers a balance question from the account's cached text, or puts the listener on that
 * account's waiting list and, where no request is under way, asks the account's source. The answer
 * comes back through setBalance or balanceRequestFailedForAccount, and both store a new cache
 * entry, empty the waiting list and then call the listeners. One lock guards the cache, the lists,
 * the serials and the account-to-source map, because answers may arrive on another thread. Sources
 * and listeners are called only after it is released, since they may call straight back in.
 * Account events from the members manager keep the map current.
 */
#include "operator/BalanceManager.h"

#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "operator/BalanceSrcForeignWebApi.h"
#include "operator/BalanceSrcPortaSip.h"
#include "operator/BalanceSrcQuendelSip.h"
#include "operator/BalanceSrcQuendelWebApi.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "webapi/WebAPIProtocol.h"

#include <QDateTime>

namespace operator_services {

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The entry holds an end time rather than an age: stored at 1000.0 with a validTime of 60, it is
// valid until 1060.0. Changing the TTL later does not move entries already stored.
CachedBalance CachedBalance::balanceValidTime(const std::optional<QString>& balance, double validTime)
{
    return CachedBalance{balance, nowSeconds() + validTime};
}

// The comparison is strict, so an entry stored with a TTL of 0 is already stale. It uses the wall
// clock, so setting the system time shifts the expiry.
bool CachedBalance::isValid() const { return nowSeconds() < validUntil; }

// The TTL shown is the time left, which turns negative once the entry has expired.
QString CachedBalance::description() const
{
    return QStringLiteral("[CachedBalance balance:%1, TTL:%2 s]")
        .arg(balance.value_or(QStringLiteral("(null)")))
        .arg(validUntil - nowSeconds(), 0, 'f', 6);
}

QString trimToAccuracy(const QString& text, qint64 accuracy)
{
    // The cast turns a negative accuracy into a huge number, so this one test catches both
    // negative values and those of 4 or more.
    if (quint64(accuracy) >= 4)
        return text;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // Text with no point, or with no more digits than asked for, stays whole. With accuracy 2,
    // "12.3456" has its point at 2 and 2+2+1=5 is below its length 7, so the first 5 characters,
    // "12.34", are kept; "12.34" itself has length 5 and is returned here.
    if (point < 0 || point + accuracy + 1 >= text.size())
        return text;
    return text.left(point + accuracy + 1);
}

BalanceManager::BalanceManager() = default;

BalanceManager::~BalanceManager() = default;

void BalanceManager::bootSetup(const QString&)
{
    setBalanceCacheTTL(cacheTTLFromDefaults(QStringLiteral("balanceCacheTTL")));
    core::Askable::registerConstValue(shared_from_this(), calling::kBalanceMgrInstance);
}

void BalanceManager::bootBind(const QString&) { bindAtBoot(shared_from_this()); }

// Types 3 and 2 are set before the engine is looked up, so they work even without SIP; type 2 also
// needs the web API. Types 1 and 4 depend on the engine and stay unset if it is missing.
void BalanceManager::bootFinalize(const QString&)
{
    const auto self = std::weak_ptr<BalanceManagerCtrl>(shared_from_this());
    setSource(3, std::make_shared<BalanceSrcForeignWebApi>(accountAccess));
    if (webApi)
        setSource(2, std::make_shared<BalanceSrcQuendelWebApi>(webApi, accountAccess));
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    if (!engine) {
        LOGE("Sip is required");
        return;
    }
    if (const auto layer = engine->sipMessagesIOLayer()) {
        auto command = std::make_shared<BalanceSrcQuendelSip>(layer);
        command->attach();
        setSource(1, command);
    }
    auto porta = std::make_shared<BalanceSrcPortaSip>();
    setSource(4, porta);
    // The same object is both the balance source and a stack module, so the engine's module list
    // and the source table share it.
    engine->extModules().append(porta);
}

void BalanceManager::setSource(int type, const std::shared_ptr<BalanceSrc>& source)
{
    if (!Sources::inRange(type))
        return;
    // The source gets a weak reference because the manager owns the source; a strong one would
    // keep both alive for good. It is set before the source enters the table, so a source found
    // there can already deliver.
    if (source)
        source->setBalanceManager(std::weak_ptr<BalanceManagerCtrl>(shared_from_this()));
    QMutexLocker guard(&lock);
    balanceSources.put(type, source);
}

std::shared_ptr<BalanceSrc> BalanceManager::source(int type) const
{
    QMutexLocker guard(&lock);
    return balanceSources.at(type);
}

double BalanceManager::balanceCacheTTL() const
{
    QMutexLocker guard(&lock);
    return cacheTTL;
}

void BalanceManager::setBalanceCacheTTL(double seconds)
{
    QMutexLocker guard(&lock);
    cacheTTL = seconds;
}

// Returns the stored entry even if it has expired; the caller has to ask isValid. Nothing means
// that no answer was stored since the start or the last invalidate.
std::optional<CachedBalance> BalanceManager::cachedBalance(qint64 uid) const
{
    QMutexLocker guard(&lock);
    const auto it = accountCachedBalance.constFind(requestUid(uid));
    return it == accountCachedBalance.cend() ? std::nullopt : std::optional<CachedBalance>(*it);
}

int BalanceManager::waitingListeners(qint64 uid) const
{
    QMutexLocker guard(&lock);
    return int(listeners.value(requestUid(uid)).size());
}

int BalanceManager::typeOf(const accounts::Member& account) const
{
    return Sources::typeIn(accountInteger(account, QStringLiteral("balance.type")).value_or(0));
}

// Binds the account to the source object now in the table, so a later setSource for the same type
// reaches the account only when this runs again. A type without a source, such as 0 for a disabled
// account, removes the binding. The cached text and the waiting listeners are left alone.
void BalanceManager::setAccountBalanceType(qint64 uid, int type)
{
    QMutexLocker guard(&lock);
    uid = requestUid(uid);
    const auto source = balanceSources.at(type);
    if (source)
        accountBalanceTypes.insert(uid, source);
    else
        accountBalanceTypes.remove(uid);
}

// Reads the type from the account's values, not from the bound sources, so a disabled account
// still reports its configured type.
int BalanceManager::balanceTypeFor(qint64 uid) const
{
    const AccountAccess access = accounts();
    const auto account = uid == -1 ? access.defaultMember() : access.member(uid);
    return account ? typeOf(*account) : 0;
}

class BalanceManager::PadListener : public BalanceListenerProtocol, public PadAdapter<calling::BalanceListener> {
public:
    using PadAdapter::PadAdapter;
    void onBalanceUpdate(const std::optional<QString>& balance, qint64 uid) override
    {
        if (const auto target = take())
            target->onBalanceUpdate(balance.value_or(QString()), uid);
    }
};

// The two overloads differ only in const. Without as_const this call would choose itself and
// recurse without end.
int BalanceManager::balanceTypeFor(qint64 uid) { return std::as_const(*this).balanceTypeFor(uid); }

void BalanceManager::checkBalance(qint64 uid, const std::shared_ptr<calling::BalanceListener>& listener,
                                  bool forceRefresh)
{
    // The cast picks the overload that does the work. Waiting lists hold weak references only, so
    // an adapter owned by this call alone would be gone before a later answer.
    if (listener)
        checkBalance(uid, std::shared_ptr<BalanceListenerProtocol>(padListeners.adapterFor(listener, QString())),
                     forceRefresh);
}

void BalanceManager::tryAutosetup()
{
    const auto account
        = accountToSetUp([this](qint64 uid) { return accountBalanceTypes.contains(uid); }, QStringLiteral("balance"));
    if (account)
        follow(account, account->uid());
}

// A null account clears both the accuracy and the source. The inner block releases the lock first
// because setAccountBalanceType takes it again.
void BalanceManager::follow(const std::shared_ptr<accounts::Member>& account, qint64 uid)
{
    {
        QMutexLocker guard(&lock);
        if (account)
            accountAccuracy.insert(uid, accountInteger(*account, QStringLiteral("balance.accuracy")).value_or(4));
        else
            accountAccuracy.remove(uid);
    }
    setAccountBalanceType(uid, account ? typeOf(*account) : 0);
}

void BalanceManager::checkBalance(qint64 uid, const std::shared_ptr<BalanceListenerProtocol>& listener,
                                  bool forceRefresh)
{
    if (!listener)
        return;
    if (setupPending())
        tryAutosetup();

    enum class Then { Nothing, Cached, NoSource, Request } then = Then::Nothing;
    std::optional<QString> cached;
    std::shared_ptr<BalanceSrc> source;
    quint64 serial = 0;
    {
        QMutexLocker guard(&lock);
        // Normalized before any lookup, so that the cache, source, list and serial of an account
        // all use one key.
        uid = requestUid(uid);
        const auto entry = accountCachedBalance.constFind(uid);
        if (!forceRefresh && entry != accountCachedBalance.cend() && entry->isValid()) {
            cached = entry->balance;
            then = Then::Cached;
        } else {
            source = accountBalanceTypes.value(uid);
            // Joining the list happens under the same lock as the cache test. Otherwise an answer
            // could be stored between the two, and this listener would miss it.
            switch (joinWaiting(listeners[uid], listener, source)) {
            case WaitStep::Request:
                // The serial marks this request for its own timer; a newer request for the account
                // makes the older timer harmless.
                serial = ++requestSerial[uid];
                then = Then::Request;
                break;
            case WaitStep::NoSource: then = Then::NoSource; break;
            case WaitStep::Wait: break;
            }
        }
    }
    switch (then) {
    // A cached answer reaches the listener before checkBalance returns, on the caller's thread.
    case Then::Cached: listener->onBalanceUpdate(cached, uid); break;
    case Then::NoSource:
        LOGV("No balance source for account uid=%d", uid);
        // This outcome is not cached, so the account can be asked again as soon as it has a
        // source.
        listener->onBalanceUpdate(std::nullopt, uid);
        break;
    case Then::Request:
        // The timer is armed first because a source may fail inside requestBalanceFor. The
        // listeners are then already taken, and the timer finds none.
        armTimeout(uid, serial);
        source->requestBalanceFor(uid);
        break;
    case Then::Nothing: break;
    }
}

void BalanceManager::armTimeout(qint64 uid, quint64 serial)
{
    // The qualified name is needed: inside the class, the member armTimeout hides the free
    // function.
    operator_services::armTimeout(shared_from_this(), requestTimeoutMs(),
                                  [uid, serial](BalanceManager& self) { self.timedOut(uid, serial); });
}

void BalanceManager::timedOut(qint64 uid, quint64 serial)
{
    std::shared_ptr<BalanceSrc> source;
    {
        QMutexLocker guard(&lock);
        // A timer acts only for the latest request, and only while someone waits. If request 1 was
        // answered and request 2 is running, timer 1 compares 2 with 1 and returns.
        if (requestSerial.value(uid) != serial || listeners.value(uid).isEmpty())
            return;
        source = accountBalanceTypes.value(uid);
    }
    LOGW("Balance request for account uid=%d timed out", uid);
    if (source)
        source->requestTimedOut(uid);
    balanceRequestFailedForAccount(uid);
}

// Must be called with the lock held. Taking the whole list out means that a second answer finds
// nobody to call and only renews the cache. The returned strong references keep the listeners
// alive during the calls.
QList<std::shared_ptr<BalanceListenerProtocol>> BalanceManager::store(qint64 uid, const CachedBalance& entry)
{
    accountCachedBalance.insert(uid, entry);
    return stillListening(listeners.take(uid));
}

void BalanceManager::setBalance(const std::optional<QString>& balance, qint64 uid)
{
    QList<std::shared_ptr<BalanceListenerProtocol>> waiting;
    std::optional<QString> text = balance;
    {
        QMutexLocker guard(&lock);
        uid = answerUid(uid);
        // The digits kept are those of the account the balance belongs to.
        const auto account = accountAccess.member(uid);
        const qint64 accuracy = account ? accountInteger(*account, QStringLiteral("balance.accuracy")).value_or(4) : 4;
        if (text)
            text = trimToAccuracy(*text, accuracy);
        waiting = store(uid, CachedBalance::balanceValidTime(text, cacheTTL));
    }
    for (const auto& listener : waiting)
        listener->onBalanceUpdate(text, uid);
}

// A failure is cached for the full TTL like a balance, so unforced checks show the failed text
// until it expires; a forced one asks the source again.
void BalanceManager::balanceRequestFailedForAccount(qint64 uid)
{
    QList<std::shared_ptr<BalanceListenerProtocol>> waiting;
    {
        QMutexLocker guard(&lock);
        uid = answerUid(uid);
        waiting = store(uid, CachedBalance::balanceValidTime(kBalanceFailedText, cacheTTL));
    }
    for (const auto& listener : waiting)
        listener->onBalanceUpdate(kBalanceFailedText, uid);
}

// Removes the cache entry only. A request under way goes on, and its answer fills the cache again.
void BalanceManager::invalidate(qint64 uid)
{
    QMutexLocker guard(&lock);
    uid = requestUid(uid);
    accountCachedBalance.remove(uid);
    LOGV("Invalidating balance cache for account uid=%d", uid);
}

void BalanceManager::addAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (account)
        follow(account, account->uid());
}

void BalanceManager::removeAccountWithUID(int uid) { follow(nullptr, uid); }

void BalanceManager::accountReloadedWithUID(int uid) { follow(accounts().member(uid), uid); }

void BalanceManager::accountEnabledChanged(int uid, bool enabled)
{
    if (enabled)
        accountReloadedWithUID(uid);
    else
        setAccountBalanceType(uid, 0);
}

} // namespace operator_services
