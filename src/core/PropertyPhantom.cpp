/*
 * Copies an object's declared properties, and the objects reachable through them, into a graph of
 * phantoms. The snapshot walks the objects recursively, storing plain values in one map and links
 * to other phantoms in another. All phantoms of a snapshot are owned by one shared graph, and
 * every reference handed out shares ownership of that whole graph.
 */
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
    auto graph = std::make_shared<Graph>();
    Visited visited;
    PropertyPhantom* root = snapshot(object, visited, *graph);
    // The back reference is weak because the graph owns the phantoms; a strong one would form a
    // cycle that is never freed.
    for (const auto& phantom : *graph)
        phantom->graph_ = graph;
    // Points at the root but shares ownership of the graph, so holding the root keeps every linked
    // phantom alive.
    return std::shared_ptr<PropertyPhantom>(graph, root);
}

PropertyPhantom* PropertyPhantom::snapshot(const QObject* object, Visited& visited, Graph& graph)
{
    if (auto* known = visited.value(object))
        return known;
    auto* phantom = graph.emplace_back(new PropertyPhantom).get();
    // Registered before the properties are read: with A pointing to B and B back to A, the inner
    // visit finds A's phantom instead of recursing forever.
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
        // The value is checked as well as the declared type, since a QVariant property may hold an
        // object. A null object gets no link, and get() then answers from the type.
        if (isObjectType(property.metaType()) || objectIn(value)) {
            const QObject* inner = objectIn(value);
            if (inner)
                phantom->links.insert(name, snapshot(inner, visited, graph));
            continue;
        }
        // Values are copies already: Qt's value types share nothing mutable.
        phantom->values.insert(name, value);
    }
    return phantom;
}

QVariant PropertyPhantom::linked(PropertyPhantom* phantom) const
{
    const auto graph = graph_.lock();
    return graph ? core::ref(std::shared_ptr<PropertyPhantom>(graph, phantom)) : QVariant();
}

QVariantMap PropertyPhantom::fieldValues() const
{
    QVariantMap all = values;
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        all.insert(it.key(), linked(it.value()));
    return all;
}

QVariant PropertyPhantom::get(const QString& getter) const
{
    if (!types.contains(getter))
        ProgrammingError::raise("-[PropertyPhantom %@]: unrecognized selector sent to %@", getter, description());
    const auto stored = values.constFind(getter);
    if (stored != values.cend())
        return *stored;
    const auto link = links.constFind(getter);
    if (link != links.cend())
        return linked(*link);
    const QMetaType type(typeIds.value(getter));
    // Reached for a known property with nothing stored: object and QVariant properties answer an
    // invalid variant, others a default-constructed value, such as 0 for an int.
    if (isObjectType(type) || type == QMetaType::fromType<QVariant>())
        return {};
    return QVariant(type);
}

QString PropertyPhantom::description() const
{
    return format("[PropertyPhantom class:%@, values:%@]", mimic, fieldValues());
}

} // namespace core
