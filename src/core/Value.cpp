/*
 * Finds printable type names for variants and for C++ type information.
 */
#include "core/Value.h"

#include <cstdlib>
#include <cxxabi.h>

namespace core {

QString typeNameOf(const QVariant& value)
{
    // A null object reference is not caught here and ends up with the variant's own type name.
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

QString typeNameOf(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && readable ? readable : type.name());
    // The demangler allocates its result with malloc. On failure the pointer is null, which free
    // accepts, and the raw name is used.
    std::free(readable);
    return name;
}

} // namespace core
