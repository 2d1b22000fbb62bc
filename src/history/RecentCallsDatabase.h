#pragma once
// "RecentCallCenter.sql": the tables "recentCall" and "recentCallExtra", made or migrated when
// the file opens. Statements are serialised on the one connection.
#include "core/SQLiteHelper.h"

#include <QMutex>

namespace history {

class RecentCallsDatabase {
public:
    static inline const QString callsTable = QStringLiteral("recentCall");
    static inline const QString extrasTable = QStringLiteral("recentCallExtra");

    // Default: <Library>/RecentCallCenter.sql.
    static QString defaultPath();

    explicit RecentCallsDatabase(const QString& path);
    ~RecentCallsDatabase();
    RecentCallsDatabase(const RecentCallsDatabase&) = delete;
    RecentCallsDatabase& operator=(const RecentCallsDatabase&) = delete;

    bool isOpen() const { return db != nullptr; }
    qint64 insert(const QVariantMap& row, const QString& table);
    bool exec(const QString& sql, const QVariantList& arguments = {});
    // Rows of a statement that reads one table's columns; empty on a failure (logged).
    QList<QVariantMap> select(const QString& sql, const QVariantList& arguments, const QString& table);
    // The first column of the first row; 0 on a failure.
    qint64 count(const QString& sql, const QVariantList& arguments);
    QList<QVariantMap> load(const QVariantMap& where, const QString& table, const QStringList& order = {},
                            int limit = 0);

private:
    QString file;
    core::SQLiteHelper::Connection db = nullptr;
    QMutex lock;
};

} // namespace history
