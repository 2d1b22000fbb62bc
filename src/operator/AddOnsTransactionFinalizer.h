#pragma once
// Delivers what was bought. A finalizer that answers true claims the product or transaction, and
// no later finalizer is asked; the short code it gives goes out with "addOns_buy_done".
#include "operator/BuyableItem.h"

#include <QVariant>
#include <memory>
#include <optional>

namespace platform {
struct StoreTransaction;
}

namespace operator_services {

class AddOnsProduct;
class AddOnsSource;

class AddOnsTransactionFinalizer {
public:
    virtual ~AddOnsTransactionFinalizer() = default;
    virtual bool productVerified(const std::shared_ptr<AddOnsProduct>& product, const std::optional<BuyableItem>& item)
        = 0;
    // Product and source are null for a purchase of something the current fetch does not list.
    virtual bool productBought(const std::shared_ptr<AddOnsProduct>& product,
                               const std::shared_ptr<AddOnsSource>& source, QVariant* shortCode,
                               const platform::StoreTransaction& transaction)
        = 0;
    virtual bool failedProductBought(const std::shared_ptr<AddOnsProduct>& product,
                                     const std::shared_ptr<AddOnsSource>& source, QVariant* shortCode)
        = 0;
    virtual bool productRestored(const std::shared_ptr<AddOnsProduct>& product,
                                 const std::shared_ptr<AddOnsSource>& source, QVariant* shortCode)
        = 0;
    virtual void restorationRequested() = 0;
};

} // namespace operator_services
