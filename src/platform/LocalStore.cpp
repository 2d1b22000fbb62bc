/*
 * Answers product and payment questions from a property list on disk. The queries go through
 * catalog(), which reads the file anew, so an edited catalog takes effect at the next call and
 * nothing is cached. A missing or unusable file becomes an empty map, from which the queries
 * derive their defaults. One shared instance is created on first use and can be replaced.
 */
#include "platform/LocalStore.h"

#include "platform/Paths.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QMutex>

namespace platform {

namespace {

// Guards the shared pointer itself, not the store it points to; callers keep their own reference,
// so replacing the store does not destroy one still in use.
QMutex standardLock;
std::shared_ptr<LocalStore>& standardStore()
{
    static std::shared_ptr<LocalStore> store;
    return store;
}

StoreProduct productOf(const QVariantMap& entry)
{
    StoreProduct product;
    product.productIdentifier = entry.value(QStringLiteral("id")).toString();
    product.localizedTitle = entry.value(QStringLiteral("title")).toString();
    product.localizedDescription = entry.value(QStringLiteral("description")).toString();
    // A missing or non-numeric price becomes 0.
    product.price = entry.value(QStringLiteral("price")).toDouble();
    const QString locale = entry.value(QStringLiteral("locale")).toString();
    product.priceLocale = locale.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(locale);
    return product;
}

} // namespace

LocalStore::LocalStore(const QString& folder)
    : folder_(folder)
{
}

std::shared_ptr<LocalStore> LocalStore::standard()
{
    QMutexLocker guard(&standardLock);
    auto& store = standardStore();
    // Setting a null store brings the default one back, since the next call finds the pointer
    // empty and creates it.
    if (!store)
        store = std::make_shared<LocalStore>(Paths::library() + QStringLiteral("/Store"));
    return store;
}

void LocalStore::setStandard(std::shared_ptr<LocalStore> store)
{
    QMutexLocker guard(&standardLock);
    standardStore() = std::move(store);
}

QString LocalStore::catalogPath() const { return folder_ + QStringLiteral("/products.plist"); }

QVariantMap LocalStore::catalog() const
{
    // Having no catalog is a normal state and is not logged, unlike a file that exists but holds
    // no dictionary.
    if (!QFile::exists(catalogPath()))
        return {};
    QString error;
    const QVariant value = PropertyList::read(catalogPath(), &error);
    if (value.typeId() != QMetaType::QVariantMap) {
        qCWarning(platformLog, "Store catalog %s not usable: %s", qPrintable(catalogPath()), qPrintable(error));
        return {};
    }
    return value.toMap();
}

QList<StoreProduct> LocalStore::products() const
{
    QList<StoreProduct> result;
    for (const QVariant& entry : catalog().value(QStringLiteral("products")).toList()) {
        StoreProduct product = productOf(entry.toMap());
        // Entries without an identifier could not be asked for or bought, so they are left out.
        if (!product.productIdentifier.isEmpty())
            result.append(product);
    }
    return result;
}

std::optional<StoreProduct> LocalStore::product(const QString& identifier) const
{
    for (const StoreProduct& product : products())
        if (product.productIdentifier == identifier)
            return product;
    return std::nullopt;
}

bool LocalStore::isConsumable(const QString& identifier) const
{
    for (const QVariant& entry : catalog().value(QStringLiteral("products")).toList()) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("id")).toString() == identifier)
            return map.value(QStringLiteral("consumable"), true).toBool();
    }
    // An identifier that is not in the catalog counts as consumable, the same default as an entry
    // without the key.
    return true;
}

bool LocalStore::canMakePayments() const
{
    const QVariantMap map = catalog();
    // The emptiness test comes first because the key's default is true: without it a missing
    // catalog would accept payments.
    return !map.isEmpty() && map.value(QStringLiteral("paymentsAllowed"), true).toBool();
}

bool LocalStore::autoApprove() const { return catalog().value(QStringLiteral("autoApprove")).toBool(); }

QString LocalStore::requestError() const { return catalog().value(QStringLiteral("requestError")).toString(); }

StoreProductsResponse LocalStore::lookup(const QSet<QString>& identifiers) const
{
    StoreProductsResponse response;
    QSet<QString> found;
    for (const StoreProduct& product : products()) {
        // If the catalog repeats an identifier, the first entry wins. With a catalog of a, b, a
        // and a request for b, c, a, the products are a, b in catalog order and c is invalid.
        if (identifiers.contains(product.productIdentifier) && !found.contains(product.productIdentifier)) {
            response.products.append(product);
            found.insert(product.productIdentifier);
        }
    }
    QStringList invalid;
    for (const QString& identifier : identifiers)
        if (!found.contains(identifier))
            invalid.append(identifier);
    // A QSet has no stable order; sorting makes the answer repeatable.
    invalid.sort();
    response.invalidProductIdentifiers = invalid;
    return response;
}

bool LocalStore::writeCatalog(const QList<StoreProduct>& products, const QVariantMap& options,
                              const QList<bool>& consumable) const
{
    QVariantList list;
    for (qsizetype i = 0; i < products.size(); ++i) {
        const StoreProduct& product = products[i];
        // The keys must match those read by productOf and isConsumable. A flag list shorter than
        // the products is allowed: with three products and one flag, the last two are written as
        // consumable.
        list.append(QVariantMap{{QStringLiteral("id"), product.productIdentifier},
                                {QStringLiteral("title"), product.localizedTitle},
                                {QStringLiteral("description"), product.localizedDescription},
                                {QStringLiteral("price"), product.price},
                                {QStringLiteral("locale"), product.priceLocale.name()},
                                {QStringLiteral("consumable"), i < consumable.size() ? consumable[i] : true}});
    }
    QVariantMap map = options;
    // Inserted after the options, so a "products" key among them is replaced by the list.
    map.insert(QStringLiteral("products"), list);
    QDir().mkpath(folder_);
    return PropertyList::write(catalogPath(), map);
}

} // namespace platform
