/*
 * Holds the one replaceable store behind standard() and builds the dictionary of all plain values
 * from the virtual allKeys() and value().
 */
#include "settings/DefaultsStore.h"

#include "settings/UserDefaultsStore.h"

namespace settings {

namespace {
std::shared_ptr<DefaultsStore>& standardSlot()
{
    static std::shared_ptr<DefaultsStore> store;
    return store;
}
} // namespace

QVariantMap DefaultsStore::dictionaryRepresentation() const
{
    QVariantMap all;
    for (const QString& key : allKeys())
        all.insert(key, value(key));
    return all;
}

std::shared_ptr<DefaultsStore> DefaultsStore::standard()
{
    auto& slot = standardSlot();
    // The store is made on first use, so calling setStandard beforehand keeps the default one from
    // being created.
    if (!slot)
        slot = std::make_shared<UserDefaultsStore>();
    return slot;
}

void DefaultsStore::setStandard(std::shared_ptr<DefaultsStore> store) { standardSlot() = std::move(store); }

} // namespace settings
