#pragma once
// How objects travel in the system's untyped values: services and models are QObjects shared by
// reference counting, carried inside a QVariant as an ObjectRef; a dictionary that several holders
// change together is a SharedDict.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <typeinfo>

namespace core {
using ObjectRef = std::shared_ptr<QObject>;
using SharedDict = std::shared_ptr<QVariantMap>;
} // namespace core

namespace core {

// An object with its own text for "%@".
class Describable {
public:
    virtual ~Describable() = default;
    virtual QString description() const = 0;
};

template <class T> QVariant ref(const std::shared_ptr<T>& object)
{
    static_assert(std::is_base_of_v<QObject, T>, "objects in values are QObjects");
    if (!object)
        return {};
    return QVariant::fromValue(std::static_pointer_cast<QObject>(object));
}

inline QVariant ref(const SharedDict& dict) { return dict ? QVariant::fromValue(dict) : QVariant(); }

inline ObjectRef objectOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ObjectRef>())
        return value.value<ObjectRef>();
    return {};
}

// A named field of a model value, whether it travels as a dictionary or as an object with that
// property; null otherwise.
inline QVariant fieldOf(const QVariant& item, const char* name)
{
    if (item.typeId() == QMetaType::QVariantMap)
        return item.toMap().value(QLatin1String(name));
    if (const auto object = objectOf(item))
        return object->property(name);
    return {};
}

// The object in a value as T (a class or an interface of it), or null.
template <class T> std::shared_ptr<T> as(const QVariant& value)
{
    return std::dynamic_pointer_cast<T>(objectOf(value));
}

inline SharedDict sharedDictOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<SharedDict>())
        return value.value<SharedDict>();
    return {};
}

// True for no value at all and for a value holding a null object.
inline bool isEmptyValue(const QVariant& value)
{
    if (!value.isValid())
        return true;
    if (value.metaType() == QMetaType::fromType<ObjectRef>())
        return !value.value<ObjectRef>();
    if (value.metaType() == QMetaType::fromType<SharedDict>())
        return !value.value<SharedDict>();
    if (value.typeId() == QMetaType::QObjectStar)
        return value.value<QObject*>() == nullptr;
    return false;
}

// Name of a value's type, as dumps show it.
QString typeNameOf(const QVariant& value);
// Readable name of a C++ type ("core::BlockTransformer").
QString typeNameOf(const std::type_info& type);

} // namespace core
