/*
 * Looks a key up in an account held as a dictionary or as an object, and gives an invalid QVariant
 * when there is nothing to ask.
 */
#include "widgets/AccountValues.h"

#include "core/Value.h"

#include <QObject>

namespace widgets {

QVariant accountValue(const QVariant& account, const QString& key)
{
    if (account.typeId() == QMetaType::QVariantMap)
        return account.toMap().value(key);
    QObject* object = core::objectOf(account).get();
    if (!object && account.typeId() == QMetaType::QObjectStar)
        object = account.value<QObject*>();
    if (!object)
        return {};
    QVariant value;
    // The method is looked up first because invokeMethod warns about a missing one; a failed call
    // falls through to the property.
    if (object->metaObject()->indexOfMethod("valueForKey(QString)") >= 0
        && QMetaObject::invokeMethod(object, "valueForKey", Qt::DirectConnection, Q_RETURN_ARG(QVariant, value),
                                     Q_ARG(QString, key)))
        return value;
    return object->property(key.toUtf8().constData());
}

} // namespace widgets
