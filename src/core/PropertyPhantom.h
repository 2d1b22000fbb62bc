#pragma once
// A read-only snapshot of another object's declared properties: it answers their getters by name
// with the values the object had when the snapshot was taken.
#include "core/Value.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <memory>
#include <vector>

namespace core {

class PropertyPhantom : public QObject, public Describable {
    Q_OBJECT
public:
    // Object properties become snapshots of their own (one per object, cycles included).
    static std::shared_ptr<PropertyPhantom> phantomFrom(const QObject* object);

    QString classMimic() const { return mimic; }
    QMap<QString, QString> fieldTypes() const { return types; }
    QVariantMap fieldValues() const;

    // The getter's answer: the stored value, or none (object) or zero (scalar) when nothing was
    // stored. A name that is no property of the class is a programming error.
    QVariant get(const QString& getter) const;

    QString description() const override;

private:
    // The phantoms of one snapshot live together, as long as any of them is held, so that links
    // between them (cycles too) need no owning reference of their own.
    using Graph = std::vector<std::unique_ptr<PropertyPhantom>>;
    using Visited = QHash<const QObject*, PropertyPhantom*>;
    static PropertyPhantom* snapshot(const QObject* object, Visited& visited, Graph& graph);
    QVariant linked(PropertyPhantom* phantom) const;

    QString mimic;
    QMap<QString, QString> types;
    QMap<QString, int> typeIds;
    QVariantMap values;
    QMap<QString, PropertyPhantom*> links;
    std::weak_ptr<Graph> graph_;
};

} // namespace core
