#pragma once
#include <QString>
#include <QVariantList>

struct sqlite3;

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
    // Runs once per run when the table is opened, after its migration and before its indices are
    // built: fills what a new column must hold for rows stored before it existed.
    virtual void prepareRows(sqlite3* db, const QString& table) const
    {
        Q_UNUSED(db);
        Q_UNUSED(table);
    }
};

} // namespace core
