/*
 * Posts a number or country code to the account's rate URL and turns the JSON reply into rates for
 * the manager. start files the request in reqMap under an integer code that travels with the web
 * request; the four onRequest callbacks use take to get it back by that code. Only
 * onRequestEndWithResult can deliver rates, the other three end in fail. lock guards the map and
 * the code counter and is not held while the web API or the manager is called.
 */
#include "operator/CallRatesSrcQuendelWebApi.h"

#include "accounts/Member.h"
#include "core/Log.h"
#include "operator/WebReplies.h"
#include "webapi/WebAPIProtocol.h"
#include "webapi/WebAPIRequest.h"

#include <QJsonArray>

namespace operator_services {

CallRatesSrcQuendelWebApi::CallRatesSrcQuendelWebApi(std::shared_ptr<webapi::WebAPIProtocol> webApi,
                                                     AccountAccess accounts)
    : webApi(std::move(webApi))
    , accounts(std::move(accounts))
{
}

void CallRatesSrcQuendelWebApi::requestCallRatesFor(const QString& number, qint64 uid)
{
    start(AccAndNumber::buildWithAccId(uid, number, false), QStringLiteral("n=") + formValue(number));
}

void CallRatesSrcQuendelWebApi::requestCallRatesForCountry(const QString& code, qint64 uid)
{
    // The code is sent as given, form-encoded, with its plus if it has one.
    start(AccAndNumber::buildWithAccId(uid, code, true), QStringLiteral("cc=") + formValue(code));
}

// Needs an object already owned by a shared_ptr, since it passes itself on as the delegate.
// Without a web API or a URL the request fails at once and takes no code.
void CallRatesSrcQuendelWebApi::start(const AccAndNumber& request, const QString& body)
{
    const auto account = accounts.memberOrDefault(request.accId);
    const QString url
        = account ? accountSetting(*account, QStringLiteral("checkRate.requestUrl")).toString() : QString();
    // An unknown account gives an empty URL and so ends here too.
    if (!webApi || url.isEmpty()) {
        LOGE("Rate request for account uid=%d not sent: %@", request.accId,
             webApi ? QStringLiteral("no \"checkRate.requestUrl\"") : QStringLiteral("self.webApi == nil"));
        fail(request);
        return;
    }
    qint32 code = 0;
    {
        // Code and entry are made under one lock so that two threads cannot get the same code. The
        // entry exists before startRequestURL, so a callback finds it however early it comes.
        QMutexLocker guard(&lock);
        code = freeId++;
        reqMap.insert(code, request);
    }
    webApi->startRequestURL(url, body, code, shared_from_this());
}

// Finds and removes in one locked step, so a request is finished at most once. A second callback
// for the same code gets nothing, and its caller then reports nothing.
std::optional<AccAndNumber> CallRatesSrcQuendelWebApi::take(const webapi::WebAPIRequest& request)
{
    QMutexLocker guard(&lock);
    const auto it = reqMap.find(request.code());
    if (it == reqMap.end()) {
        LOGE("Upps, no accId, so how we get here?! (code %d)", request.code());
        return std::nullopt;
    }
    const AccAndNumber pending = *it;
    reqMap.erase(it);
    return pending;
}

// Takes an optional so that callbacks can pass on the result of take directly; an empty one is
// ignored.
void CallRatesSrcQuendelWebApi::fail(const std::optional<AccAndNumber>& request)
{
    const auto manager = callRatesManager();
    if (!request || !manager)
        return;
    if (request->countryMode)
        manager->countryCallRatesRequestFailed(request->numberOrCC, request->accId);
    else
        manager->callRatesRequestFailed(request->numberOrCC, request->accId);
}

// A reply {"cr":{"r":0.05,"d":"Germany"},"sr":{"r":0.1}} gives call rate 0.05, SMS rate 0.1 and
// info "Germany". A "cr" or "sr" of another type reads as an empty object, so its rate counts as
// missing.
std::optional<CallRateInfo> CallRatesSrcQuendelWebApi::unparseNumberInfo(const QJsonObject& reply)
{
    const QJsonObject cr = reply.value(QStringLiteral("cr")).toObject();
    const std::optional<double> call = numberOf(cr.value(QStringLiteral("r")));
    if (!call)
        return std::nullopt;
    const std::optional<double> sms = numberOf(reply.value(QStringLiteral("sr")).toObject().value(QStringLiteral("r")));
    CallRateInfo info = CallRateInfo::callRateSmsRate(*call, sms.value_or(-1));
    info.info = cr.value(QStringLiteral("d")).toString();
    return info;
}

// Joins two lists by their description "d". If "cr" has A at 0.05 and "sr" has A at 0.1 and B at
// 0.2, the result is A with 0.05 and 0.1, then B with -1 and 0.2. An empty "cr" array is still a
// valid reply; entries without a usable rate are skipped.
bool CallRatesSrcQuendelWebApi::unparseCountryInfo(const QJsonObject& reply, CountryCallRateInfo& into)
{
    const QJsonValue cr = reply.value(QStringLiteral("cr"));
    if (!cr.isArray())
        return false;
    // Holds positions and not pointers, because the list may move its elements as it grows.
    QHash<QString, qsizetype> byDescription;
    for (const QJsonValue& entry : cr.toArray()) {
        const QJsonObject rate = entry.toObject();
        const std::optional<double> call = numberOf(rate.value(QStringLiteral("r")));
        if (!call) {
            LOGW("Country rate entry without a call rate, skipped");
            continue;
        }
        CallRateInfo info = CallRateInfo::callRateSmsRate(*call, -1);
        info.info = rate.value(QStringLiteral("d")).toString();
        // The size before the append is the position the entry is about to get. Where a
        // description occurs twice, the later entry replaces the earlier in this index and
        // receives the SMS rate.
        byDescription.insert(info.info, into.operatorRates.size());
        into.operatorRates << info;
    }
    // A missing "sr" reads as an empty array, so the call rates stand with SMS rates of -1.
    for (const QJsonValue& entry : reply.value(QStringLiteral("sr")).toArray()) {
        const QJsonObject rate = entry.toObject();
        const std::optional<double> sms = numberOf(rate.value(QStringLiteral("r")));
        if (!sms) {
            LOGW("Country SMS rate entry without a rate, skipped");
            continue;
        }
        const QString description = rate.value(QStringLiteral("d")).toString();
        const auto known = byDescription.constFind(description);
        if (known != byDescription.cend()) {
            into.operatorRates[*known].smsRate = *sms;
            continue;
        }
        // A destination without a call rate: calls there are not offered.
        CallRateInfo info = CallRateInfo::callRateSmsRate(-1, *sms);
        info.info = description;
        into.operatorRates << info;
    }
    return true;
}

void CallRatesSrcQuendelWebApi::onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                            const webapi::WebAPIError& error)
{
    LOGE("CHECK RATES ERROR %@", error.description);
    fail(take(*request));
}

// A bare OK carries no rates, so for this request it is a failure.
void CallRatesSrcQuendelWebApi::onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                   const QString& reply)
{
    LOGE("CHECK RATES OK RESULT %@ without rates", reply);
    fail(take(*request));
}

void CallRatesSrcQuendelWebApi::onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                      const QString& reply)
{
    LOGE("CHECK RATES ERROR RESULT %@", reply);
    fail(take(*request));
}

// The pending entry is taken before parsing, so a malformed reply leaves nothing in reqMap. From
// there one outcome is reported, rates or failure, provided a manager exists.
void CallRatesSrcQuendelWebApi::onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                       const QString& reply)
{
    LOGV("CHECK RATES RESULT %@", reply);
    const std::optional<AccAndNumber> pending = take(*request);
    if (!pending)
        return;
    const std::optional<QJsonObject> json = jsonObjectOf(reply, "CHECK RATES");
    const auto manager = callRatesManager();
    if (pending->countryMode) {
        CountryCallRateInfo country = CountryCallRateInfo::countryCallRateInfo(pending->numberOrCC);
        // Unreadable JSON and a reply without a "cr" array end the same way, and the partly filled
        // country object is discarded.
        if (!json || !unparseCountryInfo(*json, country)) {
            LOGE("CHECK RATES RESULT without \"cr\" rates");
            fail(pending);
            return;
        }
        if (manager)
            manager->setCountryCallRates(country, pending->numberOrCC, pending->accId);
        return;
    }
    const std::optional<CallRateInfo> info = json ? unparseNumberInfo(*json) : std::nullopt;
    if (!info) {
        LOGE("CHECK RATES RESULT without \"cr\".\"r\"");
        fail(pending);
        return;
    }
    if (manager)
        manager->setCallRates(*info, pending->numberOrCC, pending->accId);
}

} // namespace operator_services
