/*
 * Looks up one value of an account whatever form it travels in, trying dictionary, AccountValues
 * and property in that order.
 */
#include "core/AccountValues.h"

#include "core/Value.h"

#include <QObject>

namespace core {

QVariant accountValue(const QVariant& account, const QString& key)
{
    if (account.typeId() == QMetaType::QVariantMap)
        return account.toMap().value(key);
    QObject* object = objectOf(account).get();
    if (!object && account.typeId() == QMetaType::QObjectStar)
        object = account.value<QObject*>();
    if (!object)
        return {};
    // An account with its own lookup answers alone; its miss is not retried as a property.
    if (const auto* values = dynamic_cast<const AccountValues*>(object))
        return values->valueForKey(key);
    return object->property(key.toUtf8().constData());
}

} // namespace core
