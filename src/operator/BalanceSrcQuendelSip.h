#pragma once
// Balance type 1: the server command "Get account" over SIP MESSAGE on the account's command
// route; the answer's "Account state" is the balance of the account that received it.
#include "operator/Balance.h"
#include "operator/ServerCommands.h"

namespace operator_services {

class BalanceSrcQuendelSip : public BalanceSrc,
                             public core::IOInModule,
                             public std::enable_shared_from_this<BalanceSrcQuendelSip> {
public:
    explicit BalanceSrcQuendelSip(std::shared_ptr<core::IOLayer> layer,
                                  CommandSenderCheck senderCheck = isFromAccountServer);
    // Joins the layer's in-modules.
    void attach();

    static QString commandText();

    void requestBalanceFor(qint64 uid) override;
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return kCommandReaderPriority; }

private:
    std::weak_ptr<core::IOLayer> layer;
    CommandSenderCheck senderCheck;
};

} // namespace operator_services
