#pragma once
// Balance type 4: the billing platform's "PortaBilling" header of REGISTER answers (announced
// as "kPortaBilling"); it asks nothing itself. Its stack module "mod-balance" leaves OPTIONS to
// the stack's capability answer and logs the header on other requests.
#include "operator/Balance.h"
#include "sip/PJSipExtModule.h"
#include "stack/Endpoint.h"

#include <QVariantMap>

namespace operator_services {

class BalanceSrcPortaSip : public BalanceSrc, public sip::PJSipExtModule, public stack::RequestHook {
public:
    BalanceSrcPortaSip();
    ~BalanceSrcPortaSip() override;

    void requestBalanceFor(qint64 uid) override { (void)uid; }
    // "PortaBilling": the header's value, "PJIndex": the stack account index.
    void portaBillingReceived(const QVariantMap& userInfo);
    // The balance of a header value: its second and fourth piece; nothing under four pieces.
    static std::optional<QString> balanceOf(const QString& header);

    void doRegister(stack::Endpoint& endpoint) override;
    void doUnregister(stack::Endpoint& endpoint) override;
    bool takeRequest(const stack::IncomingRequest& request) override;

private:
    quint64 observer = 0;
};

} // namespace operator_services
