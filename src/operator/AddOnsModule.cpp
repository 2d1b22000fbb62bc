/*
 * Creates the purchase manager on construction, hands it to the boot code for binding, and
 * connects the shop to it in bootFinalize if a permitted address is stored.
 */
#include "operator/AddOnsModule.h"

#include "core/Log.h"
#include "core/Value.h"
#include "operator/AddOnsManager.h"
#include "operator/OnlineShopAddonsSource.h"
#include "operator/OnlineShopFinalizer.h"
#include "platform/UserDefaults.h"

namespace operator_services {

AddOnsModule::AddOnsModule(PaymentsConfig paymentsConfig)
    : config(std::move(paymentsConfig))
    , mgr(AddOnsManager::create())
{
}

AddOnsModule::~AddOnsModule() = default;

std::optional<QVariant> AddOnsModule::bootObjToBind() { return core::ref(mgr); }

void AddOnsModule::bootFinalize(const QString&)
{
    mgr->setAutoRestore(false);
    const QString url = platform::UserDefaults::standard().string(QStringLiteral("paymentsURL"));
    if (url.isEmpty())
        return;
    if (!config.urlAllowed(url)) {
        // Receipts are proof of payment: they do not travel in the clear.
        LOGE("Payment service %@ not used: https required", PaymentsConfig::loggable(url));
        return;
    }
    // Source and finalizer go in together or not at all. After either early return the manager
    // still exists, but this module has given it nothing to fetch from.
    mgr->addBuyableSource(std::make_shared<OnlineShopAddonsSource>(config));
    mgr->addTransactinsFinalizer(std::make_shared<OnlineShopFinalizer>(config));
}

} // namespace operator_services
