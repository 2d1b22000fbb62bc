#pragma once
// What the platform store sells, as a product request answers it.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace platform {

struct StoreProduct {
    QString productIdentifier;
    QString localizedTitle;
    QString localizedDescription;
    double price = 0;
    QLocale priceLocale;

    // The price as the product's locale writes an amount of money.
    QString formattedPrice() const { return priceLocale.toCurrencyString(price); }
};

struct StoreProductsResponse {
    QList<StoreProduct> products;
    QStringList invalidProductIdentifiers;
};

} // namespace platform
