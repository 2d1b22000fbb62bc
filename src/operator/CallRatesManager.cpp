/*
 * Answers rate queries from a per-account cache or from the source chosen for the account. A check
 * delivers a valid record at once, reports that there is no source, joins the listeners already
 * waiting, or starts a request with a time-out. The source later reports through the set or failed
 * methods, which take the waiting listeners out under the lock and call them after releasing it.
 * Cache, chosen sources, listeners and request serials share that one lock. Sources go into the
 * table in bootFinalize, and an account can only be given one that is already there.
 */
#include "operator/CallRatesManager.h"

#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "operator/Balance.h"
#include "operator/CallRatesSrcForeignWebApi.h"
#include "operator/CallRatesSrcQuendelSip.h"
#include "operator/CallRatesSrcQuendelWebApi.h"
#include "platform/UserDefaults.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "webapi/WebAPIProtocol.h"

namespace operator_services {

namespace {

// Time left, not a timestamp: a record that ran out 30 seconds ago prints as -30.000000.
QString seconds(double validUntil) { return QString::number(validUntil - nowSeconds(), 'f', 6); }

} // namespace

// validUntil stays 0, so the record counts as expired until setCallRates stamps it.
CallRateInfo CallRateInfo::callRateSmsRate(double callRate, double smsRate)
{
    CallRateInfo info;
    info.callRate = callRate;
    info.smsRate = smsRate;
    return info;
}

bool CallRateInfo::isValid() const { return nowSeconds() < validUntil; }

QString CallRateInfo::description() const
{
    // The free text goes in last, in the same arg call as the TTL: both are replaced in one pass,
    // so a "%4" inside info is not mistaken for a placeholder.
    return QStringLiteral("[CallRateInfo callRate:%1, smsRate:%2, info:%3, TTL:%4 s]")
        .arg(callRate, 0, 'f', 4)
        .arg(smsRate, 0, 'f', 4)
        .arg(info, seconds(validUntil));
}

CountryCallRateInfo CountryCallRateInfo::countryCallRateInfo(const QString& code)
{
    CountryCallRateInfo info;
    info.countryCode = code;
    return info;
}

bool CountryCallRateInfo::isValid() const { return nowSeconds() < validUntil; }

QString CountryCallRateInfo::description() const
{
    QStringList rates;
    for (const CallRateInfo& rate : operatorRates)
        rates << rate.description();
    return QStringLiteral("[CountryCallRateInfo countryCode:%1, TTL:%2 s, rates:(%3)]")
        .arg(countryCode, seconds(validUntil), rates.join(QStringLiteral(", ")));
}

AccAndNumber AccAndNumber::buildWithAccId(qint64 accId, const QString& numberOrCC, bool countryMode)
{
    return AccAndNumber{countryMode, accId, numberOrCC};
}

CallRatesManager::CallRatesManager() = default;

CallRatesManager::~CallRatesManager() = default;

void CallRatesManager::bootSetup(const QString&)
{
    setCallRatesCacheTTL(cacheTTLFromDefaults(QStringLiteral("callRatesCacheTTL")));
    // shared_from_this needs a shared_ptr that already owns the manager, so this cannot move into
    // the constructor.
    core::Askable::registerConstValue(shared_from_this(), calling::kCallRatesMgrInstance);
}

void CallRatesManager::bootBind(const QString&) { bindAtBoot(shared_from_this()); }

void CallRatesManager::bootFinalize(const QString&)
{
    // The two web sources are installed before the SIP check because that check returns early:
    // without a SIP layer, only type 1 is left out.
    setSource(3, std::make_shared<CallRatesSrcForeignWebApi>(accountAccess));
    if (webApi)
        setSource(2, std::make_shared<CallRatesSrcQuendelWebApi>(webApi, accountAccess));
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    const auto layer = engine ? engine->sipMessagesIOLayer() : nullptr;
    if (!layer) {
        LOGE("Sip is required for the rate command");
        return;
    }
    auto command = std::make_shared<CallRatesSrcQuendelSip>(layer);
    command->attach();
    setSource(1, command);
}

void CallRatesManager::setSource(int type, const std::shared_ptr<CallRatesSrc>& source)
{
    if (!Sources::inRange(type))
        return;
    // The back pointer is set before the source enters the table, so a source found there can
    // already report its answer. It is weak because the manager owns its sources, and a strong one
    // would form a cycle.
    if (source)
        source->setCallRatesManager(std::weak_ptr<CallRatesManagerCtrl>(shared_from_this()));
    QMutexLocker guard(&lock);
    callRatesSources.put(type, source);
}

std::shared_ptr<CallRatesSrc> CallRatesManager::source(int type) const
{
    QMutexLocker guard(&lock);
    return callRatesSources.at(type);
}

int CallRatesManager::waitingListeners(qint64 uid, const QString& key) const
{
    QMutexLocker guard(&lock);
    // Counts stored entries, including listeners that have since been destroyed. value() works on
    // copies, so asking about an unknown account or key adds nothing to the table.
    return int(listeners.value(uid).value(key).size());
}

// True as soon as a check has looked for a record, even if none was stored: check() creates the
// account's empty cache.
bool CallRatesManager::hasCache(qint64 uid) const
{
    QMutexLocker guard(&lock);
    return accountCachedCallRates.contains(uid);
}

double CallRatesManager::callRatesCacheTTL() const
{
    QMutexLocker guard(&lock);
    return cacheTTL;
}

// Affects only records stored from now on. One stored at second 1000 with a TTL of 60 stays valid
// until 1060 even if the TTL then drops to 10.
void CallRatesManager::setCallRatesCacheTTL(double seconds)
{
    QMutexLocker guard(&lock);
    cacheTTL = seconds;
}

int CallRatesManager::typeOf(const accounts::Member& account) const
{
    // An absent setting counts as type 0, the same type that removing or disabling an account
    // passes.
    return Sources::typeIn(accountInteger(account, QStringLiteral("checkRate.type")).value_or(0));
}

// Stores the source itself, not its type number, so a later setSource for that type does not reach
// accounts already set up. Cached records and waiting listeners are left alone; the latter still
// get the old source's answer or the time-out.
void CallRatesManager::setAccountCallRatesType(qint64 uid, int type)
{
    QMutexLocker guard(&lock);
    uid = requestUid(uid);
    const auto source = callRatesSources.at(type);
    if (source)
        accountCallRatesTypes.insert(uid, source);
    else
        accountCallRatesTypes.remove(uid);
}

int CallRatesManager::getCallRatesAccuracy() const
{
    QMutexLocker guard(&lock);
    const auto account = accountAccess.defaultMember();
    return account ? int(accountInteger(*account, QStringLiteral("checkRate.accuracy")).value_or(2)) : 2;
}

std::optional<QString> CallRatesManager::callPriceText(const CallRateInfo& info, qint64 uid) const
{
    if (info.useOnlyInfo || !info.callAllowed())
        return std::nullopt;
    // This call takes the lock itself, so it has to stay outside the locked block below. The clamp
    // keeps the setting usable as a number of decimals: -1 becomes 0 and 12 becomes 8.
    const int accuracy = std::clamp(getCallRatesAccuracy(), 0, 8);
    std::shared_ptr<accounts::Member> account;
    {
        QMutexLocker guard(&lock);
        account = accountAccess.member(requestUid(uid));
    }
    const QString prefix
        = account ? accountSetting(*account, QStringLiteral("checkRate.currencySignPrefix")).toString() : QString();
    const QString suffix
        = account ? accountSetting(*account, QStringLiteral("checkRate.currencySignSufix")).toString() : QString();
    // With prefix "$", no suffix and accuracy 2, a rate of 0.0456 gives "$0.05". A rate of 0 is a
    // price too and gives "$0.00".
    return prefix + QString::number(info.callRate, 'f', accuracy) + suffix;
}

// Passes a manager answer on to a dial pad listener, reduced to the record type the pad knows.
class CallRatesManager::PadListener : public CallRatesListenerProtocol, public PadAdapter<calling::CallRatesListener> {
public:
    using PadAdapter::PadAdapter;
    void onCallRatesUpdate(const std::optional<CallRateInfo>& info, const QString& number, qint64 uid) override
    {
        const auto target = take();
        if (!target)
            return;
        std::optional<calling::CallRateInfo> shown;
        // A rate of -1 leaves shown empty, so the pad sees the same as for no record at all.
        // Text-only records are tested first because their rate carries no meaning.
        if (info && !info->useOnlyInfo && !info->callAllowed())
            LOGV("Calls to %@ are not allowed: no rate shown", number);
        else if (info)
            shown = calling::CallRateInfo{info->useOnlyInfo, info->callRate, info->info};
        // number is the form the source was asked with, so a pad that asked for "+4912" could get
        // "4912" here; padKey() returns the pad's own form, which it needs to match the answer.
        target->onCallRatesUpdate(shown, padKey(), uid);
    }
};

void CallRatesManager::checkCallRatesTo(const QString& number, qint64 uid,
                                        const std::shared_ptr<calling::CallRatesListener>& listener, bool forceRefresh)
{
    if (listener)
        checkCallRatesTo(number, uid,
                         std::shared_ptr<CallRatesListenerProtocol>(padListeners.adapterFor(listener, number)),
                         forceRefresh);
}

// as_const selects the const overload; without it this method would call itself endlessly.
int CallRatesManager::getCallRatesAccuracy() { return std::as_const(*this).getCallRatesAccuracy(); }

// Must be called without the lock, since setAccountCallRatesType takes it.
void CallRatesManager::tryAutosetup()
{
    const auto account
        = accountToSetUp([this](qint64 uid) { return accountCallRatesTypes.contains(uid); }, QStringLiteral("rate"));
    if (account)
        setAccountCallRatesType(account->uid(), typeOf(*account));
}

void CallRatesManager::checkCallRatesTo(const QString& number, qint64 uid,
                                        const std::shared_ptr<CallRatesListenerProtocol>& listener, bool forceRefresh)
{
    std::shared_ptr<accounts::Member> account;
    {
        QMutexLocker guard(&lock);
        uid = requestUid(uid);
        account = accountAccess.member(uid);
    }
    QString asked = number;
    // The stripped form is used for the request, the cache key and the answer alike, so on such an
    // account "+4912" and "4912" share one record and one pending request.
    if (account && accountSetting(*account, QStringLiteral("checkRate.stripPlusSign")).toBool())
        asked.remove(QLatin1Char('+'));
    check(AccAndNumber::buildWithAccId(uid, asked, false), asked, listener, forceRefresh);
}

void CallRatesManager::checkCallRatesToCountry(const QString& code, qint64 uid,
                                               const std::shared_ptr<CallRatesListenerProtocol>& listener,
                                               bool forceRefresh)
{
    {
        QMutexLocker guard(&lock);
        uid = requestUid(uid);
    }
    // The prefixed key keeps the two record kinds apart: country "49" is stored as "cc:49" and
    // cannot meet the number "49". check() relies on this when it picks the variant's type by
    // countryMode.
    check(AccAndNumber::buildWithAccId(uid, code, true), countryKey(code), listener, forceRefresh);
}

// Decides under the lock what to do and acts only after releasing it. Listeners and sources may
// call straight back into the manager; the foreign web source, for one, reports a missing template
// from inside the request call, which would block on a held lock.
void CallRatesManager::check(const AccAndNumber& request, const QString& key,
                             const std::shared_ptr<CallRatesListenerProtocol>& listener, bool forceRefresh)
{
    // Without a listener nothing is requested, so a check cannot be used just to fill the cache.
    if (!listener)
        return;
    if (setupPending())
        tryAutosetup();

    enum class Then { Nothing, Cached, NoSource, Request } then = Then::Nothing;
    std::optional<Record> cached;
    std::shared_ptr<CallRatesSrc> source;
    quint64 serial = 0;
    {
        QMutexLocker guard(&lock);
        auto& cache = accountCachedCallRates[request.accId];
        const auto entry = cache.constFind(key);
        const bool valid
            = entry != cache.cend() && std::visit([](const auto& record) { return record.isValid(); }, *entry);
        // A forced refresh leaves the valid record in place, so failedRecord can still deliver it
        // if the new request fails.
        if (!forceRefresh && valid) {
            cached = *entry;
            then = Then::Cached;
        } else {
            source = accountCallRatesTypes.value(request.accId);
            switch (joinWaiting(listeners[request.accId][key], listener, source)) {
            case WaitStep::Request:
                // Marks this request as the newest for its account and key. If the first request
                // (serial 1) was answered and a second (serial 2) is running, the first one's
                // timer finds 2 instead of 1 and does nothing.
                serial = ++requestSerial[serialKey(request.accId, key)];
                then = Then::Request;
                break;
            case WaitStep::NoSource: then = Then::NoSource; break;
            case WaitStep::Wait: break;
            }
        }
    }
    switch (then) {
    case Then::Cached:
        if (request.countryMode)
            listener->onCountryRatesUpdate(std::get<CountryCallRateInfo>(*cached), request.accId);
        else
            listener->onCallRatesUpdate(std::get<CallRateInfo>(*cached), request.numberOrCC, request.accId);
        break;
    case Then::NoSource:
        LOGV("No rate source for account uid=%d", request.accId);
        if (request.countryMode)
            listener->onCountryRatesUpdate(std::nullopt, request.accId);
        else
            listener->onCallRatesUpdate(std::nullopt, request.numberOrCC, request.accId);
        break;
    case Then::Request:
        // Armed before the source is asked, which may answer within the call. The timer then finds
        // no one waiting and returns.
        armTimeout(request, key, serial);
        if (request.countryMode)
            source->requestCallRatesForCountry(request.numberOrCC, request.accId);
        else
            source->requestCallRatesFor(request.numberOrCC, request.accId);
        break;
    case Then::Nothing: break;
    }
}

void CallRatesManager::armTimeout(const AccAndNumber& request, const QString& key, quint64 serial)
{
    // The qualified name is needed because the member function hides the free one. The lambda
    // copies its values, as the references end with this call.
    operator_services::armTimeout(
        shared_from_this(), requestTimeoutMs(),
        [request, key, serial](CallRatesManager& self) { self.timedOut(request, key, serial); });
}

void CallRatesManager::timedOut(const AccAndNumber& request, const QString& key, quint64 serial)
{
    std::shared_ptr<CallRatesSrc> source;
    {
        QMutexLocker guard(&lock);
        // Gives up only if this is still the newest request for the key and someone is still
        // waiting; otherwise it was answered or replaced.
        if (requestSerial.value(serialKey(request.accId, key)) != serial
            || listeners.value(request.accId).value(key).isEmpty())
            return;
        source = accountCallRatesTypes.value(request.accId);
    }
    LOGW("Rate request for %@ on account uid=%d timed out", key, request.accId);
    // The source hears of the time-out before the listeners do, so it can drop its pending entry
    // before a listener asks again.
    if (source)
        source->requestTimedOut(request);
    if (request.countryMode)
        countryCallRatesRequestFailed(request.numberOrCC, request.accId);
    else
        callRatesRequestFailed(request.numberOrCC, request.accId);
}

// Call with the lock held. Removing the whole list is what gives each waiting listener a single
// answer, and the strong pointers returned keep the listeners alive while they are called outside
// the lock.
CallRatesManager::Listeners CallRatesManager::takeListeners(qint64 uid, const QString& key)
{
    const auto account = listeners.find(uid);
    if (account == listeners.end())
        return {};
    return stillListening(account->take(key));
}

// Stores the answer even if no one waits any more, so a reply arriving after its time-out still
// serves later checks. The number must be exactly the one the source was asked for, since it is
// the key for both cache and listeners.
void CallRatesManager::setCallRates(const CallRateInfo& info, const QString& number, qint64 uid)
{
    CallRateInfo stored = info;
    Listeners waiting;
    {
        QMutexLocker guard(&lock);
        uid = answerUid(uid);
        // Replaces whatever validity the source filled in: at second 1000 with a TTL of 300 the
        // record lasts until 1300. A TTL of 0 stores a record that is already expired.
        stored.validUntil = nowSeconds() + cacheTTL;
        accountCachedCallRates[uid].insert(number, stored);
        waiting = takeListeners(uid, number);
    }
    for (const auto& listener : waiting)
        listener->onCallRatesUpdate(stored, number, uid);
}

void CallRatesManager::setCountryCallRates(const CountryCallRateInfo& info, const QString& code, qint64 uid)
{
    CountryCallRateInfo stored = info;
    Listeners waiting;
    {
        QMutexLocker guard(&lock);
        uid = answerUid(uid);
        // Only logged: the insert below creates the missing cache itself.
        if (!accountCachedCallRates.contains(uid))
            LOGW("Shouldn't happend check checkCallRatesToCountry:... for dictionary creation (account uid=%d)", uid);
        stored.validUntil = nowSeconds() + cacheTTL;
        accountCachedCallRates[uid].insert(countryKey(code), stored);
        waiting = takeListeners(uid, countryKey(code));
    }
    for (const auto& listener : waiting)
        listener->onCountryRatesUpdate(stored, uid);
}

// Call with the lock held. A valid record can exist despite the failure when the request was a
// forced refresh.
std::optional<CallRatesManager::Record> CallRatesManager::failedRecord(qint64 uid, const QString& key,
                                                                       const char* operation)
{
    const auto cache = accountCachedCallRates.find(uid);
    if (cache == accountCachedCallRates.end()) {
        LOGW("Shouldn't happend check %@:... for dictionary creation (account uid=%d)", QString::fromLatin1(operation),
             uid);
        return std::nullopt;
    }
    const auto entry = cache->find(key);
    if (entry == cache->end())
        return std::nullopt;
    if (std::visit([](const auto& record) { return record.isValid(); }, *entry))
        return *entry;
    cache->erase(entry);
    return std::nullopt;
}

void CallRatesManager::callRatesRequestFailed(const QString& number, qint64 uid)
{
    std::optional<CallRateInfo> record;
    Listeners waiting;
    {
        QMutexLocker guard(&lock);
        // get_if leaves record empty if the entry is of the other kind, where std::get would
        // throw.
        if (const auto found = failedRecord(uid, number, "checkCallRatesTo"))
            if (const auto* rate = std::get_if<CallRateInfo>(&*found))
                record = *rate;
        // Taken whether or not a record was found, so a failure also ends the wait.
        waiting = takeListeners(uid, number);
    }
    for (const auto& listener : waiting)
        listener->onCallRatesUpdate(record, number, uid);
}

void CallRatesManager::countryCallRatesRequestFailed(const QString& code, qint64 uid)
{
    std::optional<CountryCallRateInfo> record;
    Listeners waiting;
    {
        QMutexLocker guard(&lock);
        if (const auto found = failedRecord(uid, countryKey(code), "checkCallRatesToCountry"))
            if (const auto* rates = std::get_if<CountryCallRateInfo>(&*found))
                record = *rates;
        waiting = takeListeners(uid, countryKey(code));
    }
    for (const auto& listener : waiting)
        listener->onCountryRatesUpdate(record, uid);
}

void CallRatesManager::addAccount(const std::shared_ptr<accounts::Member>& account)
{
    if (account)
        setAccountCallRatesType(account->uid(), typeOf(*account));
}

void CallRatesManager::removeAccountWithUID(int uid) { setAccountCallRatesType(uid, 0); }

// Reads the type afresh from the account's settings; an account that can no longer be found is
// treated like a removed one.
void CallRatesManager::accountReloadedWithUID(int uid)
{
    const auto account = accounts().member(uid);
    setAccountCallRatesType(uid, account ? typeOf(*account) : 0);
}

void CallRatesManager::accountEnabledChanged(int uid, bool enabled)
{
    // Disabling forgot the chosen source, so enabling has to read the type again.
    if (enabled)
        accountReloadedWithUID(uid);
    else
        setAccountCallRatesType(uid, 0);
}

} // namespace operator_services
