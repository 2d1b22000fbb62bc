/*
 * Fetches balances through its own web client and keeps each request's account and template until
 * the reply. It must be owned by a shared_ptr, since requests take a weak reference to it.
 */
#pragma once
// Balance type 3: a foreign web service described by the account's template "balance".
#include "operator/Balance.h"
#include "operator/ForeignTemplate.h"
#include "operator/OperatorAccounts.h"

#include <QHash>

namespace operator_services {

class BalanceSrcForeignWebApi : public BalanceSrc, public std::enable_shared_from_this<BalanceSrcForeignWebApi> {
public:
    explicit BalanceSrcForeignWebApi(AccountAccess accounts);
    ~BalanceSrcForeignWebApi() override;

    void requestBalanceFor(qint64 uid) override;
    ForeignWebClient& client() { return *web; }
    int pendingRequests() const { return int(reqMap.size()); }

private:
    void finished(quint64 id, const std::optional<QString>& reply);
    void fail(qint64 uid);

    AccountAccess accounts;
    std::unique_ptr<ForeignWebClient> web;
    // The template is kept as it was when the request started, so a later account change does not
    // affect how the reply is read.
    struct DataContainer {
        qint64 accId = 0;
        QVariantMap balanceParams;
    };
    // Main thread only.
    QHash<quint64, DataContainer> reqMap;
    // Ids are separate from uids, so two requests for one account can run side by side.
    quint64 nextId = 0;
};

} // namespace operator_services
