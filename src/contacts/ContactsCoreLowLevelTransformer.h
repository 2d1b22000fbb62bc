#pragma once
// "ctxCore.sub.toABID": the address-book record behind a contact, as the number of the first of
// its source keys that names a person of the address book; nothing for any other value, for a
// contact held only by the local database, or while the store has no address-book storage.
#include "core/Transformer.h"

#include <QObject>

#include <functional>
#include <memory>

namespace contacts {

class ContactsCore;

class ContactsCoreLowLevelTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    using StoreSource = std::function<std::shared_ptr<ContactsCore>()>;
    explicit ContactsCoreLowLevelTransformer(StoreSource store);

    static void registerAsTransformer(StoreSource store);
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

private:
    StoreSource storeSource;
};

} // namespace contacts
