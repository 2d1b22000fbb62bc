#pragma once
// A product the store confirmed it sells, with the flags of the item that announced it
// ("cons": consumable, "internal": not listed in the shop).
#include "platform/StoreProduct.h"

#include <QMetaType>
#include <QVariantMap>
#include <memory>

namespace operator_services {

class AddOnsProduct {
public:
    explicit AddOnsProduct(platform::StoreProduct skProduct)
        : skProduct(std::move(skProduct))
    {
    }

    const platform::StoreProduct skProduct;
    bool available = true;
    QVariantMap extraInfo;

    bool flag(const QString& key) const { return extraInfo.value(key).toBool(); }
    QString description() const
    {
        return QStringLiteral("[AddOnsProduct skProduct:%1]").arg(skProduct.productIdentifier);
    }
};

} // namespace operator_services

Q_DECLARE_METATYPE(std::shared_ptr<operator_services::AddOnsProduct>)
