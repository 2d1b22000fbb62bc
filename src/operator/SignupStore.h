#pragma once
// What a paid sign-up needs of the store purchase manager ("addons.manager"): its verified
// products and a purchase of one of them. The manager (or an adapter registered under that key)
// implements it; the sign-up finds it with core::as<SignupStore>.
#include <QString>
#include <QStringList>
#include <functional>

namespace operator_services {

class SignupStore {
public:
    virtual ~SignupStore() = default;
    // Starts fetching the store's products; "addons.addOnsManager.fetching" is true meanwhile.
    virtual void fetchAvailableProducts() = 0;
    // The store product identifiers of the verified products, in the manager's order.
    virtual QStringList verifiedProductIdentifiers() const = 0;
    // Buys the product; `failed` runs (on the main thread) when its purchase fails or is cancelled,
    // with the store's error text. False when the manager has no such product.
    virtual bool buyProduct(const QString& productIdentifier, std::function<void(const QString& error)> failed) = 0;
};

} // namespace operator_services
