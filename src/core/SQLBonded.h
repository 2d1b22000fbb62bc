#pragma once
#include <QString>
#include <QVariantList>

namespace core {

// A model class stored with an integer autoincrement key column.
class SQLBonded {
public:
    virtual ~SQLBonded() = default;
    // The key column's name.
    virtual QString primaryKey() const { return QStringLiteral("primKey"); }
    // Index definitions: column specs ("!" unique, "-" descending, "+" ascending, then the name)
    // or lists of them for composite indices.
    virtual QVariantList indices() const { return {}; }
};

} // namespace core
