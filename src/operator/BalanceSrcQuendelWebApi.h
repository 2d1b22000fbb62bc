/*
 * Declares a balance source that is also the web API's delegate. A balance request comes in with
 * an account uid, while the four callbacks get only the web request and its outcome, so the way
 * back to the uid is through reqMap and take(). The class hands out shared pointers to itself, so
 * an instance must be owned by a shared_ptr.
 */
#pragma once
// Balance type 2: the account's login and password posted to "balance.requestUrl"; the JSON
// reply's "bt" is the balance.
#include "operator/Balance.h"
#include "operator/OperatorAccounts.h"
#include "webapi/WebAPIDelegateProtocol.h"

#include <QHash>
#include <QMutex>

namespace webapi {
class WebAPIProtocol;
}

namespace operator_services {

class BalanceSrcQuendelWebApi : public BalanceSrc,
                                public webapi::WebAPIDelegateProtocol,
                                public std::enable_shared_from_this<BalanceSrcQuendelWebApi> {
public:
    BalanceSrcQuendelWebApi(std::shared_ptr<webapi::WebAPIProtocol> webApi, AccountAccess accounts);

    void requestBalanceFor(qint64 uid) override;

    void onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                     const webapi::WebAPIError& error) override;
    void onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;

private:
    // Empty when there is no uid to give; fail() accepts that empty value as it is.
    std::optional<qint64> take(const webapi::WebAPIRequest& request);
    void fail(const std::optional<qint64>& uid);

    std::shared_ptr<webapi::WebAPIProtocol> webApi;
    AccountAccess accounts;
    QMutex lock;
    QHash<qint32, qint64> reqMap;
    qint32 freeId = 0;
};

} // namespace operator_services
