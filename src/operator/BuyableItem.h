#pragma once
// An item a product source offers, by its store product identifier.
#include <QHashFunctions>
#include <QString>
#include <QVariantMap>

namespace operator_services {

class BuyableItem {
public:
    BuyableItem() = default;
    BuyableItem(QString source, QString appleIdentifier, QVariantMap extraInfo = {})
        : source(std::move(source))
        , appleIdentifier(std::move(appleIdentifier))
        , extraInfo(std::move(extraInfo))
    {
    }

    // The uid of the announcing source.
    QString source;
    QString appleIdentifier;
    // Flags copied onto the product once the store confirms it.
    QVariantMap extraInfo;

    // Items are the same item when the store knows them by the same identifier.
    bool operator==(const BuyableItem& other) const { return appleIdentifier == other.appleIdentifier; }
    QString description() const;
};

inline size_t qHash(const BuyableItem& item, size_t seed = 0) { return qHash(item.appleIdentifier, seed); }

} // namespace operator_services
