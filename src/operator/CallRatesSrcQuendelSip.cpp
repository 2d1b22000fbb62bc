/*
 * Asks for a rate with a text command over the SIP layer and hands the answer to the rates
 * manager. A request goes through send, which stores it in reqMap under a fresh key before the
 * message leaves. processIn reads that key back from the answer, takes the request out and reports
 * a rate or a failure, while requestTimedOut drops a request without a report. These paths share
 * reqMap, so lock covers each access to it and is released before the layer or the manager is
 * called.
 */
#include "operator/CallRatesSrcQuendelSip.h"

#include "core/Log.h"
#include "operator/OperatorAccounts.h"
#include "sip/SIP.h"

#include <charconv>
#include <cmath>

namespace operator_services {

namespace {

const QString kCallIdPart = QStringLiteral("Call-ID");

// "Call-ID : K" -> "K"; nothing for a piece that is no Call-ID part.
std::optional<QString> callIdOf(const QString& piece)
{
    const QString stripped = piece.trimmed();
    if (!stripped.startsWith(kCallIdPart))
        return std::nullopt;
    QString rest = stripped.mid(kCallIdPart.size()).trimmed();
    // The colon is optional, so "Call-ID K" gives "K" as well.
    if (rest.startsWith(QLatin1Char(':')))
        rest = rest.mid(1).trimmed();
    return rest;
}

// The number the text starts with, read alike under every locale: the process follows the
// user's, under which strtod reads "0.05" as 0 where the decimal mark is a comma. Nothing when
// the text starts with no finite number.
std::optional<double> leadingNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars accepts no leading plus, so "+0.05" is read from its second character. "+-5"
    // keeps its plus and is therefore rejected, as is a lone "+".
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars also accepts the words "inf" and "nan", which is why a successful parse is still
    // checked for being finite. Text after the number is ignored: "0.05 USD" gives 0.05.
    if (error != std::errc() || stop == begin || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// The layer is held weakly, so this source does not keep it alive. An empty uniqueString falls
// back to the SIP stack's generator; passing another one makes the request keys predictable.
CallRatesSrcQuendelSip::CallRatesSrcQuendelSip(std::shared_ptr<core::IOLayer> layer, CommandSenderCheck senderCheck,
                                               UniqueString uniqueString)
    : layer(layer)
    , senderCheck(std::move(senderCheck))
    , uniqueString(uniqueString ? std::move(uniqueString) : UniqueString(&sip::SIP::fetchUniqueString))
{
}

// Separate from the constructor because shared_from_this needs a shared_ptr that already owns the
// object.
void CallRatesSrcQuendelSip::attach()
{
    if (const auto target = layer.lock())
        target->addInModule(shared_from_this());
}

std::optional<QString> CallRatesSrcQuendelSip::commandText(const QString& numberOrCode, const QString& key)
{
    const QString text
        = kCommandMarker + QStringLiteral(" Check rate : ") + numberOrCode + QStringLiteral("; Call-ID : ") + key;
    // The limit counts UTF-8 bytes and not characters; a text of exactly kMaxCommandBytes still
    // passes.
    if (text.toUtf8().size() > kMaxCommandBytes)
        return std::nullopt;
    return text;
}

// Splits at ";" by position. "Germany;0.05;60;Call-ID : ab~7" gives Name "Germany", Cost "0.05",
// MaxLength "60" and CallId "ab~7". With three pieces the last may be either the length or the
// Call-ID, so it is tested for the Call-ID prefix first. Pieces after the fourth are ignored.
std::optional<QMap<QString, QString>> CallRatesSrcQuendelSip::convertToDict(const QString& rate)
{
    const QStringList pieces = rate.split(QLatin1Char(';'));
    if (pieces.size() < 2) {
        LOGW("Rate '%@' has under two pieces, dropped", rate);
        return std::nullopt;
    }
    QMap<QString, QString> dict{{QStringLiteral("Name"), pieces[0]}, {QStringLiteral("Cost"), pieces[1]}};
    if (pieces.size() > 2) {
        if (const auto callId = callIdOf(pieces[2]))
            dict.insert(QStringLiteral("CallId"), *callId);
        else
            dict.insert(QStringLiteral("MaxLength"), pieces[2].trimmed());
    }
    if (pieces.size() > 3) {
        const auto callId = callIdOf(pieces[3]);
        if (!callId) {
            LOGW("Unknown param :( '%@' in rate '%@', dropped", pieces[3], rate);
            return std::nullopt;
        }
        dict.insert(QStringLiteral("CallId"), *callId);
    }
    return dict;
}

int CallRatesSrcQuendelSip::pendingRequests() const
{
    QMutexLocker guard(&lock);
    return int(reqMap.size());
}

void CallRatesSrcQuendelSip::fail(const AccAndNumber& request)
{
    const auto manager = callRatesManager();
    if (!manager)
        return;
    if (request.countryMode)
        manager->countryCallRatesRequestFailed(request.numberOrCC, request.accId);
    else
        manager->callRatesRequestFailed(request.numberOrCC, request.accId);
}

// Both early exits report the failure through fail before anything is stored, so they leave no
// entry behind in reqMap.
void CallRatesSrcQuendelSip::send(const AccAndNumber& request, const QString& numberOrCode)
{
    const auto target = layer.lock();
    const std::optional<int> index = stackIndexOfUid(request.accId);
    if (!target || !index) {
        LOGW("Rate command for account uid=%d not sent: the account is not in the stack", request.accId);
        fail(request);
        return;
    }
    // The uid is joined to the unique part, for example "ab12~7" for account 7.
    const QString key = QStringLiteral("%1~%2").arg(uniqueString()).arg(request.accId);
    const std::optional<QString> text = commandText(numberOrCode, key);
    if (!text) {
        LOGE("Rate command for a number of %d characters would pass %d bytes, not sent", int(numberOrCode.size()),
             kMaxCommandBytes);
        fail(request);
        return;
    }
    {
        // Stored before sending, so that an answer handled on another thread finds its request.
        // The block ends the lock before sendMessage, because QMutex is not recursive and
        // processIn takes the same lock.
        QMutexLocker guard(&lock);
        reqMap.insert(key, request);
    }
    QVariantMap context = commandContext(*index);
    target->sendMessage(*text, context);
}

void CallRatesSrcQuendelSip::requestCallRatesFor(const QString& number, qint64 uid)
{
    send(AccAndNumber::buildWithAccId(uid, number, false), number);
}

void CallRatesSrcQuendelSip::requestCallRatesForCountry(const QString& code, qint64 uid)
{
    // Only the command text loses its plus: "+49" is sent as "49", while the request keeps "+49"
    // and the result is reported under that code.
    send(AccAndNumber::buildWithAccId(uid, code, true), QString(code).remove(QLatin1Char('+')));
}

// Erases each stored request equal to this one, whatever its key. An answer that comes later finds
// no entry and is only logged.
void CallRatesSrcQuendelSip::requestTimedOut(const AccAndNumber& request)
{
    QMutexLocker guard(&lock);
    for (auto it = reqMap.begin(); it != reqMap.end();)
        it = *it == request ? reqMap.erase(it) : std::next(it);
}

// Returns false for a message without a "Rate" pair or from a refused sender, and true for a rate
// answer even when it cannot be parsed or matched.
bool CallRatesSrcQuendelSip::processIn(const QString& item, QVariantMap& context, core::IOLayer&)
{
    const auto pairs = commandAnswer(item);
    if (!pairs || !pairs->contains(QStringLiteral("Rate")))
        return false;
    // An empty senderCheck refuses each answer.
    if (!senderCheck || !senderCheck(context)) {
        LOGW("Rate answer from %@ ignored: not the command server of account %@", context.value(QStringLiteral("from")),
             context.value(QStringLiteral("pj_accId")));
        return false;
    }
    const auto dict = convertToDict(pairs->value(QStringLiteral("Rate")));
    if (!dict)
        return true;
    const QString callId = dict->value(QStringLiteral("CallId"));
    std::optional<AccAndNumber> request;
    {
        QMutexLocker guard(&lock);
        // An answer without a Call-ID part gives an empty callId, which matches nothing because
        // stored keys contain "~".
        const auto it = reqMap.find(callId);
        // Only the server of the asked account answers its request.
        if (it != reqMap.end() && stackIndexOfUid(it->accId) == context.value(QStringLiteral("pj_accId")).toInt()) {
            // Copied before the erase ends the iterator's validity. On an account mismatch the
            // entry stays, so the right server can still answer it.
            request = *it;
            reqMap.erase(it);
        }
    }
    if (!request) {
        LOGE("Uppssi, no AccAndNumber for %@", callId);
        return true;
    }
    // Starts with -1 for both rates. An empty cost or "not allowed" leaves the call rate at -1 and
    // still counts as a successful answer.
    CallRateInfo info = CallRateInfo::callRateSmsRate(-1, -1);
    info.info = dict->value(QStringLiteral("Name"));
    const QString cost = dict->value(QStringLiteral("Cost"));
    if (!cost.isEmpty() && cost != QLatin1String("not allowed")) {
        const std::optional<double> price = leadingNumber(cost);
        if (!price) {
            LOGW("Rate cost '%@' is no number: the request fails", cost);
            fail(*request);
            return true;
        }
        info.callRate = *price;
    }
    const auto manager = callRatesManager();
    if (!manager)
        return true;
    if (request->countryMode) {
        // The answer holds a single rate, so a country result is a list with one element.
        CountryCallRateInfo country = CountryCallRateInfo::countryCallRateInfo(request->numberOrCC);
        country.operatorRates << info;
        manager->setCountryCallRates(country, request->numberOrCC, request->accId);
    } else {
        manager->setCallRates(info, request->numberOrCC, request->accId);
    }
    return true;
}

} // namespace operator_services
