#pragma once
// The boot module of the purchase manager (full start only, background list): makes the manager
// and, when the payment service is configured ("paymentsURL"), installs the operator's credit shop.
#include "core/Bootable.h"
#include "operator/PaymentsConfig.h"

#include <QObject>
#include <memory>

namespace operator_services {

class AddOnsManager;

class AddOnsModule : public QObject, public core::Bootable {
    Q_OBJECT
public:
    static qint64 bootCfgPriority() { return 100; }
    static quint64 bootCfgFlags() { return core::kBootFlagBackground; }

    explicit AddOnsModule(PaymentsConfig config = PaymentsConfig::build());
    ~AddOnsModule() override;

    void bootFinalize(const QString& mode) override;
    std::optional<QVariant> bootObjToBind() override;

    std::shared_ptr<AddOnsManager> manager() const { return mgr; }

private:
    PaymentsConfig config;
    std::shared_ptr<AddOnsManager> mgr;
};

} // namespace operator_services
