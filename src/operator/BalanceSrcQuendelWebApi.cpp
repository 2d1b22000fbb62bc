/*
 * Posts the account's login and password to its balance address and reads "bt" from the JSON
 * reply. A numeric code links each request to its account: requestBalanceFor stores it, and each
 * callback removes it through take before reporting. Every reply without a usable balance ends as
 * a failure, so the waiting listeners are answered without the time-out. A lock guards the codes.
 */
#include "operator/BalanceSrcQuendelWebApi.h"

#include "accounts/Member.h"
#include "core/Log.h"
#include "operator/WebReplies.h"
#include "webapi/WebAPIProtocol.h"
#include "webapi/WebAPIRequest.h"

#include <QJsonObject>

namespace operator_services {

BalanceSrcQuendelWebApi::BalanceSrcQuendelWebApi(std::shared_ptr<webapi::WebAPIProtocol> webApi, AccountAccess accounts)
    : webApi(std::move(webApi))
    , accounts(std::move(accounts))
{
}

void BalanceSrcQuendelWebApi::requestBalanceFor(qint64 uid)
{
    const auto account = accounts.memberOrDefault(uid);
    // A missing account gives an empty address, so the test below also ensures that account is not
    // null further down.
    const QString url = account ? accountSetting(*account, QStringLiteral("balance.requestUrl")).toString() : QString();
    if (!webApi || url.isEmpty()) {
        LOGE("Balance request for account uid=%d not sent: %@", uid,
             webApi ? QStringLiteral("no \"balance.requestUrl\"") : QStringLiteral("self.webApi == nil"));
        fail(uid);
        return;
    }
    if (!mayCarryPassword(url, webApi.get())) {
        LOGE("Balance request for account uid=%d refused: the password would travel over plain HTTP", uid);
        fail(uid);
        return;
    }
    // The authentication name is preferred, and the user name stands in when it is empty.
    const QString login = account->authname().isEmpty() ? account->username() : account->authname();
    // Both values go into one arg call, which fills the markers in a single pass. With chained
    // calls, a "%2" inside the login would be taken for a marker.
    const QString body = QStringLiteral("l=%1&p=%2").arg(formValue(login), formValue(account->password()));
    qint32 code = 0;
    {
        // The code is stored before the request starts, so its callback can find it, and the lock
        // is released first because take needs it.
        QMutexLocker guard(&lock);
        code = freeId++;
        reqMap.insert(code, uid);
    }
    webApi->startRequestURL(url, body, code, shared_from_this());
}

// Removes the entry it returns, so a second callback for the same request gets nothing and reports
// nothing.
std::optional<qint64> BalanceSrcQuendelWebApi::take(const webapi::WebAPIRequest& request)
{
    QMutexLocker guard(&lock);
    const auto it = reqMap.find(request.code());
    if (it == reqMap.end()) {
        LOGE("Upps, no accId, so how we get here?! (code %d)", request.code());
        return std::nullopt;
    }
    const qint64 uid = *it;
    reqMap.erase(it);
    return uid;
}

// Accepts the result of take directly; without a uid there is no account to report to.
void BalanceSrcQuendelWebApi::fail(const std::optional<qint64>& uid)
{
    const auto manager = balanceManager();
    if (uid && manager)
        manager->balanceRequestFailedForAccount(*uid);
}

void BalanceSrcQuendelWebApi::onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                          const webapi::WebAPIError& error)
{
    LOGE("BALANCE ERROR %@", error.description);
    fail(take(*request));
}

// A status without a balance is no answer to a balance request.
void BalanceSrcQuendelWebApi::onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                 const QString& reply)
{
    LOGE("BALANCE OK RESULT %@ without a balance", reply);
    fail(take(*request));
}

void BalanceSrcQuendelWebApi::onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                    const QString& reply)
{
    LOGE("BALANCE ERROR RESULT %@", reply);
    fail(take(*request));
}

void BalanceSrcQuendelWebApi::onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                                     const QString& reply)
{
    LOGV("BALANCE RESULT %@", reply);
    const std::optional<qint64> uid = take(*request);
    if (!uid)
        return;
    const std::optional<QJsonObject> json = jsonObjectOf(reply, "BALANCE");
    const QJsonValue bt = json ? json->value(QStringLiteral("bt")) : QJsonValue();
    std::optional<QString> balance;
    // The service may send "bt" as text or as a number. Text is kept unchanged; any other type, or
    // a missing value, leaves balance unset and ends as a failure.
    if (bt.isString())
        balance = bt.toString();
    else if (bt.isDouble())
        balance = QString::number(bt.toDouble(), 'g', 15);
    if (!balance) {
        LOGE("BALANCE RESULT without \"bt\"");
        fail(uid);
        return;
    }
    if (const auto manager = balanceManager())
        manager->setBalance(balance, *uid);
}

} // namespace operator_services
