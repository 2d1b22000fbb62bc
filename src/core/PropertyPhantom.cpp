#include "core/PropertyPhantom.h"

#include "core/ProgrammingError.h"

#include <QMetaProperty>

namespace core {

namespace {

bool isObjectType(QMetaType type)
{
    return type.flags().testFlag(QMetaType::PointerToQObject) || type == QMetaType::fromType<ObjectRef>();
}

const QObject* objectIn(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ObjectRef>())
        return value.value<ObjectRef>().get();
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject*>();
    return nullptr;
}

} // namespace

std::shared_ptr<PropertyPhantom> PropertyPhantom::phantomFrom(const QObject* object)
{
    if (!object)
        return {};
    Visited visited;
    return snapshot(object, visited);
}

std::shared_ptr<PropertyPhantom> PropertyPhantom::snapshot(const QObject* object, Visited& visited)
{
    if (auto known = visited.value(object))
        return known;
    auto phantom = std::shared_ptr<PropertyPhantom>(new PropertyPhantom);
    visited.insert(object, phantom);
    const QMetaObject* meta = object->metaObject();
    phantom->mimic = QString::fromLatin1(meta->className());
    // The class's own declared properties, as the reflection of model classes takes them.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        phantom->types.insert(name, QString::fromLatin1(property.metaType().name()));
        phantom->typeIds.insert(name, property.metaType().id());
        const QVariant value = property.read(object);
        if (!value.isValid())
            continue;
        if (isObjectType(property.metaType()) || objectIn(value)) {
            const QObject* inner = objectIn(value);
            if (inner)
                phantom->values.insert(name, core::ref(snapshot(inner, visited)));
            continue;
        }
        // Values are copies already: Qt's value types share nothing mutable.
        phantom->values.insert(name, value);
    }
    return phantom;
}

QVariant PropertyPhantom::get(const QString& getter) const
{
    if (!types.contains(getter))
        ProgrammingError::raise("-[PropertyPhantom %@]: unrecognized selector sent to %@", getter, description());
    const auto stored = values.constFind(getter);
    if (stored != values.cend())
        return *stored;
    const QMetaType type(typeIds.value(getter));
    if (isObjectType(type) || type == QMetaType::fromType<QVariant>())
        return {};
    return QVariant(type);
}

QString PropertyPhantom::description() const { return format("[PropertyPhantom class:%@, values:%@]", mimic, values); }

} // namespace core
