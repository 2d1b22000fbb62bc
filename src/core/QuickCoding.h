#pragma once
// Keyed archiving of an object's declared properties. The archive carries a hash of the class's
// property names ("h4") so an archive of another layout restores only what it holds. Objects inside
// an archive are rebuilt by the class name under "__className", and only for classes registered
// here: a name in the data never chooses code that was not allowed for it.
#include "core/Value.h"

#include <QVariantMap>

#include <functional>

namespace core {

class QuickCoding {
public:
    using Factory = std::function<ObjectRef()>;

    static void quickEncode(const QObject* object, QVariantMap& encoder);
    static void quickDecode(QObject* object, const QVariantMap& decoder);

    // Allows objects of the class inside archives.
    template <class T> static void registerClass()
    {
        registerClass(QString::fromLatin1(T::staticMetaObject.className()), [] { return std::make_shared<T>(); });
    }
    static void registerClass(const QString& className, Factory factory);
    static bool isRegistered(const QString& className);

    // An archived object as written for an object property, or null (logged) when its class is
    // not registered.
    static QVariantMap encodeObject(const QObject* object);
    static ObjectRef decodeObject(const QVariantMap& archive);

    // The "h4" value of a class: a stable hash of its property names.
    static quint32 layoutHash(const QMetaObject* meta);
};

} // namespace core
