#pragma once
// A read-only snapshot of another object's declared properties: it answers their getters by name
// with the values the object had when the snapshot was taken.
#include "core/Value.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <memory>

namespace core {

class PropertyPhantom : public QObject, public Describable {
    Q_OBJECT
public:
    // Object properties become snapshots of their own (one per object, cycles included).
    static std::shared_ptr<PropertyPhantom> phantomFrom(const QObject* object);

    QString classMimic() const { return mimic; }
    QMap<QString, QString> fieldTypes() const { return types; }
    QVariantMap fieldValues() const { return values; }

    // The getter's answer: the stored value, or none (object) or zero (scalar) when nothing was
    // stored. A name that is no property of the class is a programming error.
    QVariant get(const QString& getter) const;

    QString description() const override;

private:
    using Visited = QHash<const QObject*, std::shared_ptr<PropertyPhantom>>;
    static std::shared_ptr<PropertyPhantom> snapshot(const QObject* object, Visited& visited);

    QString mimic;
    QMap<QString, QString> types;
    QMap<QString, int> typeIds;
    QVariantMap values;
};

} // namespace core
