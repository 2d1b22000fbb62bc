/*
 * Fetches rates from a web service described by the account's "checkRate" template and hands the
 * manager the reply as one text. Number and country requests both run through start(), which fills
 * the template, files the request under a new id and sends it. finished() finds it again by that
 * id and ends in a set or failed call on the manager. Problems with the template fail at once,
 * inside the manager's own request call.
 */
#include "operator/CallRatesSrcForeignWebApi.h"

#include "accounts/Member.h"
#include "core/Log.h"

namespace operator_services {

namespace {

const QString kNumberKey = QStringLiteral("number");

} // namespace

CallRatesSrcForeignWebApi::CallRatesSrcForeignWebApi(AccountAccess accounts)
    : accounts(std::move(accounts))
    , web(std::make_unique<ForeignWebClient>())
{
}

CallRatesSrcForeignWebApi::~CallRatesSrcForeignWebApi() = default;

void CallRatesSrcForeignWebApi::fail(const CallRatesDataContainer& container)
{
    const auto manager = callRatesManager();
    if (!manager)
        return;
    if (container.isCountryCheck)
        manager->countryCallRatesRequestFailed(container.number, container.accId);
    else
        manager->callRatesRequestFailed(container.number, container.accId);
}

void CallRatesSrcForeignWebApi::requestCallRatesFor(const QString& number, qint64 uid)
{
    start(CallRatesDataContainer{false, uid, number, {}});
}

void CallRatesSrcForeignWebApi::requestCallRatesForCountry(const QString& code, qint64 uid)
{
    start(CallRatesDataContainer{true, uid, code, {}});
}

void CallRatesSrcForeignWebApi::start(const CallRatesDataContainer& request)
{
    CallRatesDataContainer container = request;
    const auto account = accounts.memberOrDefault(container.accId);
    container.accountParams = account ? accountSetting(*account, QStringLiteral("checkRate")).toMap() : QVariantMap();
    if (container.accountParams.isEmpty()) {
        LOGE("Rate template of account uid=%d missing", container.accId);
        fail(container);
        return;
    }
    // A country code is not offered under "number", so templates see that key only for number
    // checks.
    if (!container.isCountryCheck)
        container.accountParams.insert(kNumberKey, container.number);
    const QVariantMap params = container.accountParams;
    const bool country = container.isCountryCheck;
    const QString asked = container.number;
    // The number being asked for comes first: a user default of that name must not replace it.
    const PlaceholderValue values
        = [values = templateValues(account,
                                   [params](const QString& name) -> std::optional<QString> {
                                       const QVariant value = params.value(name);
                                       // Nested maps, lists and absent entries have no text form
                                       // to put into a placeholder, so they count as not found.
                                       if (value.typeId() == QMetaType::QVariantMap
                                           || value.typeId() == QMetaType::QVariantList || !value.isValid())
                                           return std::nullopt;
                                       return value.toString();
                                   }),
           country, asked](const QString& name) -> std::optional<QString> {
        if (!country && name == kNumberKey)
            return asked;
        return values(name);
    };
    QString why;
    const auto built = buildForeignRequest(params, values, QStringLiteral("requestUrl"), &why);
    if (!built) {
        LOGE("Rate template of account uid=%d gives no request: %@", container.accId, why);
        fail(container);
        return;
    }
    const quint64 id = nextId++;
    // Filed before sending, so the reply finds its entry however early it comes.
    reqMap.insert(id, container);
    // The source owns the web client; a strong pointer in the callback could keep the source alive
    // through its own client.
    const std::weak_ptr<CallRatesSrcForeignWebApi> weak = shared_from_this();
    web->start(*built, [weak, id](const std::optional<QString>& reply) {
        if (const auto self = weak.lock())
            self->finished(id, reply);
    });
}

void CallRatesSrcForeignWebApi::finished(quint64 id, const std::optional<QString>& reply)
{
    const auto it = reqMap.find(id);
    if (it == reqMap.end()) {
        LOGE("Uppsss... why no CallRatesDataContainer?");
        return;
    }
    // Copied and erased before anything is reported: a listener told of the result may start a new
    // request, which changes reqMap and would invalidate the iterator.
    const CallRatesDataContainer container = *it;
    reqMap.erase(it);
    if (!reply) {
        fail(container);
        return;
    }
    QString why;
    const std::optional<QString> text = foreignAnswerText(container.accountParams, *reply, &why);
    if (!text) {
        LOGE("Rate reply for account uid=%d not read: %@", container.accId, why);
        fail(container);
        return;
    }
    // The zero rates are fillers, not a free call: useOnlyInfo makes callPriceText return no price
    // for them.
    CallRateInfo info = CallRateInfo::callRateSmsRate(0, 0);
    info.useOnlyInfo = true;
    info.info = *text;
    const auto manager = callRatesManager();
    if (!manager)
        return;
    if (container.isCountryCheck) {
        CountryCallRateInfo country = CountryCallRateInfo::countryCallRateInfo(container.number);
        // The service gives one text for the whole country, so the list gets a single entry.
        country.operatorRates << info;
        manager->setCountryCallRates(country, container.number, container.accId);
    } else {
        manager->setCallRates(info, container.number, container.accId);
    }
}

} // namespace operator_services
