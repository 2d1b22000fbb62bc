#include "core/Value.h"

namespace core {

QString typeNameOf(const QVariant& value)
{
    if (auto object = objectOf(value))
        return QString::fromLatin1(object->metaObject()->className());
    if (value.typeId() == QMetaType::QObjectStar) {
        auto* o = value.value<QObject*>();
        return o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("QObject");
    }
    if (!value.isValid())
        return QStringLiteral("nil");
    return QString::fromLatin1(value.typeName());
}

} // namespace core
