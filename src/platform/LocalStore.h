#pragma once
// The store backend of a desktop: what it sells comes from "products.plist" in its folder
// (<data root>/Library/Store by default), a dictionary with
//   "products": array of {"id", "title", "description", "price", "locale", "consumable"},
//   "paymentsAllowed" (default true), "autoApprove" (approve every payment at once, default false),
//   "requestError" (every product request fails with this text).
// Without the file the store sells nothing and takes no payments.
#include "platform/StoreProduct.h"

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace platform {

class LocalStore {
public:
    explicit LocalStore(const QString& folder);

    // The data root's store; tests may put their own in its place.
    static std::shared_ptr<LocalStore> standard();
    static void setStandard(std::shared_ptr<LocalStore> store);

    QString folder() const { return folder_; }
    QString catalogPath() const;

    QList<StoreProduct> products() const;
    std::optional<StoreProduct> product(const QString& identifier) const;
    bool isConsumable(const QString& identifier) const;
    bool canMakePayments() const;
    bool autoApprove() const;
    // The answer to a product request, or the error it fails with.
    StoreProductsResponse lookup(const QSet<QString>& identifiers) const;
    QString requestError() const;

    // Writes the catalog; `options` adds the other keys ("paymentsAllowed", ...).
    bool writeCatalog(const QList<StoreProduct>& products, const QVariantMap& options = {},
                      const QList<bool>& consumable = {}) const;

private:
    QVariantMap catalog() const;

    QString folder_;
};

} // namespace platform
