/*
 * Serves a single transform purpose, asking a stored function for the contact store on each call,
 * so a store that is gone simply yields an empty result. The two-argument form forwards to the
 * three-argument one, which ignores its extra data. Registering and unregistering use the same
 * key, so they work as a pair.
 */
#include "contacts/ContactsCoreLowLevelTransformer.h"
#include "contacts/Keys.h"

#include "contacts/CV2AddressBookManager.h"
#include "contacts/ContactsCore.h"
#include "core/Transform.h"
#include "core/Value.h"

namespace contacts {

ContactsCoreLowLevelTransformer::ContactsCoreLowLevelTransformer(StoreSource store)
    : storeSource(std::move(store))
{
}

void ContactsCoreLowLevelTransformer::registerAsTransformer(StoreSource store)
{
    core::Transform::registerTransformer(std::make_shared<ContactsCoreLowLevelTransformer>(std::move(store)),
                                         kCtxCoreSubToABID);
}

void ContactsCoreLowLevelTransformer::unregisterAsTransformer()
{
    core::Transform::unregisterTransformerForPurpouse(kCtxCoreSubToABID);
}

QVariant ContactsCoreLowLevelTransformer::transform(const QVariant& value, const QString& purpose)
{
    return transform(value, purpose, QVariant());
}

QVariant ContactsCoreLowLevelTransformer::transform(const QVariant& value, const QString& purpose, const QVariant&)
{
    if (purpose != kCtxCoreSubToABID.text())
        return {};
    const auto contact = core::as<ContactV2>(value);
    const auto store = contact && storeSource ? storeSource() : nullptr;
    if (!store || !store->storage<CV2AddressBookManager>())
        return {};
    // Zero counts as a record number; only a negative id moves the search on to the next key.
    for (const QUrl& key : contact->sourceKeys())
        if (const int id = CV2AddressBookManager::recordId(key); id >= 0)
            return id;
    return {};
}

} // namespace contacts
