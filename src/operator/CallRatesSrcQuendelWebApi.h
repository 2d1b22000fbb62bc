#pragma once
// Rate type 2: the number ("n=") or country code ("cc=") posted to "checkRate.requestUrl"; the
// JSON reply's "cr" and "sr" carry the call and SMS rates.
#include "operator/CallRates.h"
#include "operator/OperatorAccounts.h"
#include "webapi/WebAPIDelegateProtocol.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>

namespace webapi {
class WebAPIProtocol;
}

namespace operator_services {

class CallRatesSrcQuendelWebApi : public CallRatesSrc,
                                  public webapi::WebAPIDelegateProtocol,
                                  public std::enable_shared_from_this<CallRatesSrcQuendelWebApi> {
public:
    CallRatesSrcQuendelWebApi(std::shared_ptr<webapi::WebAPIProtocol> webApi, AccountAccess accounts);

    void requestCallRatesFor(const QString& number, qint64 uid) override;
    void requestCallRatesForCountry(const QString& code, qint64 uid) override;

    // Nothing when the reply has no call rate; a missing SMS rate is -1 (none offered).
    static std::optional<CallRateInfo> unparseNumberInfo(const QJsonObject& reply);
    // False when the reply has no list of call rates.
    static bool unparseCountryInfo(const QJsonObject& reply, CountryCallRateInfo& into);

    void onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                     const webapi::WebAPIError& error) override;
    void onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;

private:
    void start(const AccAndNumber& request, const QString& body);
    std::optional<AccAndNumber> take(const webapi::WebAPIRequest& request);
    void fail(const std::optional<AccAndNumber>& request);

    std::shared_ptr<webapi::WebAPIProtocol> webApi;
    AccountAccess accounts;
    QMutex lock;
    QHash<qint32, AccAndNumber> reqMap;
    qint32 freeId = 0;
};

} // namespace operator_services
