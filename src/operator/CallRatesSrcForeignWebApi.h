/*
 * Declares a rate source that turns number and country checks into web requests and remembers each
 * in reqMap until its reply arrives. Both kinds share start() and finished(), with isCountryCheck
 * deciding which manager method gets the result. Replies hold only a weak reference to the source,
 * which must therefore be owned by a shared_ptr.
 */
#pragma once
// Rate type 3: a foreign web service described by the account's template "checkRate"; its
// answer is one ready text.
#include "operator/CallRates.h"
#include "operator/ForeignTemplate.h"
#include "operator/OperatorAccounts.h"

#include <QHash>

namespace operator_services {

class CallRatesSrcForeignWebApi : public CallRatesSrc, public std::enable_shared_from_this<CallRatesSrcForeignWebApi> {
public:
    explicit CallRatesSrcForeignWebApi(AccountAccess accounts);
    ~CallRatesSrcForeignWebApi() override;

    void requestCallRatesFor(const QString& number, qint64 uid) override;
    void requestCallRatesForCountry(const QString& code, qint64 uid) override;
    ForeignWebClient& client() { return *web; }
    int pendingRequests() const { return int(reqMap.size()); }

private:
    struct CallRatesDataContainer {
        bool isCountryCheck = false;
        qint64 accId = 0;
        QString number;
        // Copy of the template taken at the start, so the reply is read with the settings its
        // request was built from.
        QVariantMap accountParams;
    };
    void start(const CallRatesDataContainer& container);
    void finished(quint64 id, const std::optional<QString>& reply);
    void fail(const CallRatesDataContainer& container);

    AccountAccess accounts;
    std::unique_ptr<ForeignWebClient> web;
    // Main thread only.
    QHash<quint64, CallRatesDataContainer> reqMap;
    quint64 nextId = 0;
};

} // namespace operator_services
