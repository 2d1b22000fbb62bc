#pragma once
// What a model class declares, through Qt's meta-object system: its own Q_PROPERTYs (not its
// superclasses'), in declaration order, less the ignore list of `Reflected`; their type texts
// ("i", "q", "B", "d", "NSString", "NSDate", ...); and objects to property maps and back.
#include "core/Value.h"

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QMetaProperty;

namespace core {

class ReflectionHelper {
public:
    using Factory = std::function<ObjectRef()>;

    // Makes the class known by name, constructible and its ignore list readable (from a
    // prototype instance). The template forms below register on their own.
    static void registerClass(const QMetaObject* cls, const Factory& factory);
    template <class T> static const QMetaObject* registerClass()
    {
        registerClass(&T::staticMetaObject, [] { return std::static_pointer_cast<QObject>(std::make_shared<T>()); });
        return &T::staticMetaObject;
    }
    static const QMetaObject* classNamed(const QString& name);
    // A prototype instance of a registered class (to ask its interfaces), or null.
    static ObjectRef prototypeOf(const QMetaObject* cls);

    static QStringList fieldsList(const QMetaObject* cls, QString* outName = nullptr);
    static QMap<QString, QString> fieldsDetailedInfo(const QMetaObject* cls, QString* outName = nullptr);
    // Every declared property with "@" for objects; not cached, no ignore list.
    static QMap<QString, QString> fieldsRawInfo(const QMetaObject* cls, QString* outName = nullptr);
    // The declared property of exactly this name has an attribute text beginning with `prefix`.
    static bool checkProperty(const QString& name, const QMetaObject* cls, const QString& prefix);

    // "T<type>,N,V<name>" (",R" for read-only) as the attribute tests expect.
    static QString attributesOf(const QMetaProperty& property);
    static QString typeTextOf(const QMetaProperty& property);

    static QVariantMap serializeObjectRAW(const QObject* object);
    static ObjectRef deserializeRAWObject(const QVariantMap& map, const QMetaObject* cls);
    static QVariantMap serializeObject(const QObject* object);
    static ObjectRef deserializeObject(const QVariantMap& map);

    template <class T> static QStringList fieldsList() { return fieldsList(registerClass<T>()); }
    template <class T> static QMap<QString, QString> fieldsDetailedInfo()
    {
        return fieldsDetailedInfo(registerClass<T>());
    }
};

} // namespace core
