#include "operator/BalanceManager.h"

#include "accounts/Keys.h"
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
#include "webapi/Keys.h"
#include "webapi/WebAPIProtocol.h"

#include <QDateTime>
#include <QThread>
#include <QTimer>

namespace operator_services {

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

CachedBalance CachedBalance::balanceValidTime(const std::optional<QString>& balance, double validTime)
{
    return CachedBalance{balance, nowSeconds() + validTime};
}

bool CachedBalance::isValid() const { return nowSeconds() < validUntil; }

QString CachedBalance::description() const
{
    return QStringLiteral("[CachedBalance balance:%1, TTL:%2 s]")
        .arg(balance.value_or(QStringLiteral("(null)")))
        .arg(validUntil - nowSeconds(), 0, 'f', 6);
}

QString trimToAccuracy(const QString& text, qint64 accuracy)
{
    if (quint64(accuracy) >= 4)
        return text;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || point + accuracy + 1 >= text.size())
        return text;
    return text.left(point + accuracy + 1);
}

BalanceManager::BalanceManager()
    : accountAccess(AccountAccess::fromRegistry())
{
}

BalanceManager::~BalanceManager() = default;

void BalanceManager::bootSetup(const QString&)
{
    const qint64 ttl = platform::UserDefaults::standard().integer(QStringLiteral("balanceCacheTTL"));
    setBalanceCacheTTL(ttl == 0 ? 300 : double(ttl));
    core::Askable::registerConstValue(shared_from_this(), calling::kBalanceMgrInstance);
}

void BalanceManager::bootBind(const QString&)
{
    webApi = core::Askable::askFor(webapi::kWebApiMain);
    if (!webApi)
        LOGE("Uppsss we need webApi!");
    const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
    if (!members) {
        LOGE("MembersManager expected here");
        return;
    }
    members->addDelegate(shared_from_this());
}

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
    engine->extModules().append(porta);
}

void BalanceManager::setAccountAccess(AccountAccess access)
{
    QMutexLocker guard(&lock);
    accountAccess = std::move(access);
}

void BalanceManager::setSource(int type, const std::shared_ptr<BalanceSrc>& source)
{
    if (type < 1 || type > 4)
        return;
    if (source)
        source->setBalanceManager(std::weak_ptr<BalanceManagerCtrl>(shared_from_this()));
    QMutexLocker guard(&lock);
    balanceSources[size_t(type)] = source;
}

std::shared_ptr<BalanceSrc> BalanceManager::source(int type) const
{
    QMutexLocker guard(&lock);
    return type >= 1 && type <= 4 ? balanceSources[size_t(type)] : nullptr;
}

void BalanceManager::setRequestTimeoutMs(int ms)
{
    QMutexLocker guard(&lock);
    timeoutMs = ms;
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

qint64 BalanceManager::requestUid(qint64 uid) const
{
    if (uid != -1)
        return uid;
    const auto account = accountAccess.defaultMember();
    return account ? account->uid() : -1;
}

qint64 BalanceManager::answerUid(qint64 uid) const
{
    if (uid != kDefaultAccountMarker)
        return uid;
    const auto account = accountAccess.defaultMember();
    return account ? account->uid() : -1;
}

int BalanceManager::typeOf(const accounts::Member& account) const
{
    const qint64 type = accountInteger(account, QStringLiteral("balance.type")).value_or(0);
    return type >= 0 && type <= 4 ? int(type) : 0;
}

void BalanceManager::setAccountBalanceType(qint64 uid, int type)
{
    QMutexLocker guard(&lock);
    uid = requestUid(uid);
    const auto source = type >= 1 && type <= 4 ? balanceSources[size_t(type)] : nullptr;
    if (source)
        accountBalanceTypes.insert(uid, source);
    else
        accountBalanceTypes.remove(uid);
}

int BalanceManager::balanceTypeFor(qint64 uid) const
{
    AccountAccess access;
    {
        QMutexLocker guard(&lock);
        access = accountAccess;
    }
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

int BalanceManager::balanceTypeFor(qint64 uid) { return std::as_const(*this).balanceTypeFor(uid); }

void BalanceManager::checkBalance(qint64 uid, const std::shared_ptr<calling::BalanceListener>& listener,
                                  bool forceRefresh)
{
    if (listener)
        checkBalance(uid, std::shared_ptr<BalanceListenerProtocol>(padListeners.adapterFor(listener, QString())),
                     forceRefresh);
}

void BalanceManager::tryAutosetup()
{
    if (platform::UserDefaults::standard().integer(QStringLiteral("useMultiAccounts")) != 0) {
        QMutexLocker guard(&lock);
        autosetupDone = true;
        return;
    }
    const auto account = accountAccess.defaultMember();
    if (!account) {
        // Tried again at the next check: the accounts may not be loaded yet.
        LOGW("Upppsss no default account? The balance source is set up later");
        return;
    }
    bool mapped = false;
    {
        QMutexLocker guard(&lock);
        autosetupDone = true;
        mapped = accountBalanceTypes.contains(account->uid());
    }
    if (!mapped)
        follow(account, account->uid());
}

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
    bool setupDone = false;
    {
        QMutexLocker guard(&lock);
        setupDone = autosetupDone;
    }
    if (!setupDone)
        tryAutosetup();

    enum class Then { Nothing, Cached, NoSource, Request } then = Then::Nothing;
    std::optional<QString> cached;
    std::shared_ptr<BalanceSrc> source;
    quint64 serial = 0;
    {
        QMutexLocker guard(&lock);
        uid = requestUid(uid);
        const auto entry = accountCachedBalance.constFind(uid);
        if (!forceRefresh && entry != accountCachedBalance.cend() && entry->isValid()) {
            cached = entry->balance;
            then = Then::Cached;
        } else {
            auto& waiting = listeners[uid];
            const bool known = std::any_of(waiting.cbegin(), waiting.cend(),
                                           [&](const auto& weak) { return weak.lock() == listener; });
            if (!known)
                waiting.append(listener);
            if (waiting.size() == 1) {
                source = accountBalanceTypes.value(uid);
                if (source) {
                    serial = ++requestSerial[uid];
                    then = Then::Request;
                } else {
                    waiting.clear();
                    then = Then::NoSource;
                }
            }
        }
    }
    switch (then) {
    case Then::Cached: listener->onBalanceUpdate(cached, uid); break;
    case Then::NoSource:
        LOGV("No balance source for account uid=%d", uid);
        listener->onBalanceUpdate(std::nullopt, uid);
        break;
    case Then::Request:
        armTimeout(uid, serial);
        source->requestBalanceFor(uid);
        break;
    case Then::Nothing: break;
    }
}

void BalanceManager::armTimeout(qint64 uid, quint64 serial)
{
    const std::weak_ptr<BalanceManager> weak = shared_from_this();
    int ms = 0;
    {
        QMutexLocker guard(&lock);
        ms = timeoutMs;
    }
    auto arm = [weak, uid, serial, ms] {
        const auto self = weak.lock();
        if (!self)
            return;
        QTimer::singleShot(ms, self.get(), [weak, uid, serial] {
            if (const auto alive = weak.lock())
                alive->timedOut(uid, serial);
        });
    };
    if (QThread::currentThread() == thread())
        arm();
    else
        QMetaObject::invokeMethod(this, arm, Qt::QueuedConnection);
}

void BalanceManager::timedOut(qint64 uid, quint64 serial)
{
    std::shared_ptr<BalanceSrc> source;
    {
        QMutexLocker guard(&lock);
        if (requestSerial.value(uid) != serial || listeners.value(uid).isEmpty())
            return;
        source = accountBalanceTypes.value(uid);
    }
    LOGW("Balance request for account uid=%d timed out", uid);
    if (source)
        source->requestTimedOut(uid);
    balanceRequestFailedForAccount(uid);
}

QList<std::shared_ptr<BalanceListenerProtocol>> BalanceManager::store(qint64 uid, const CachedBalance& entry)
{
    accountCachedBalance.insert(uid, entry);
    QList<std::shared_ptr<BalanceListenerProtocol>> live;
    for (const auto& weak : listeners.take(uid))
        if (auto listener = weak.lock())
            live.append(std::move(listener));
    return live;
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

void BalanceManager::accountReloadedWithUID(int uid)
{
    AccountAccess access;
    {
        QMutexLocker guard(&lock);
        access = accountAccess;
    }
    follow(access.member(uid), uid);
}

void BalanceManager::accountEnabledChanged(int uid, bool enabled)
{
    if (enabled)
        accountReloadedWithUID(uid);
    else
        setAccountBalanceType(uid, 0);
}

} // namespace operator_services
