#pragma once
// Where a product source hands its answer: once per request, its list or its error.
#include "operator/BuyableItem.h"

#include <QList>
#include <memory>

namespace operator_services {

class AddOnsSource;

class AddOnsBuyableItemOwner {
public:
    virtual ~AddOnsBuyableItemOwner() = default;
    virtual void addKnownBuyableItems(const QList<BuyableItem>& items, const std::shared_ptr<AddOnsSource>& source) = 0;
    virtual void requestBuyableItemsError(const QString& error, const std::shared_ptr<AddOnsSource>& source) = 0;
};

} // namespace operator_services
