#pragma once
#include <QString>
#include <QVariantList>

#include <mutex>
#include <optional>

struct sqlite3;

namespace core {

class AutoSerializer;

// A model class stored with an integer autoincrement key column.
class SQLBonded {
public:
    SQLBonded() = default;
    SQLBonded(const SQLBonded&) = delete;
    SQLBonded& operator=(const SQLBonded&) = delete;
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

private:
    friend class AutoSerializer;
    // The row id rides in the record itself (AutoSerializer reads and writes it), so that loading a
    // page of records costs no bookkeeping beside them and nothing to undo when they go.
    mutable std::mutex rowIdLock;
    std::optional<qint64> rowId;
};

} // namespace core
