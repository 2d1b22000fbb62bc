/*
 * Owns one SQLite connection to the call history and runs queries and changes on it through
 * core::SQLiteHelper. The constructor opens the file and checks the tables; after that each
 * operation holds the mutex until it is finished, so threads take turns on the connection. If
 * opening failed, the handle stays null and the operations return an empty or failed answer
 * instead of touching it.
 */
#include "history/RecentCallsDatabase.h"

#include "core/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace history {

namespace {

// The columns each table is checked against at opening. Their names match the keys that
// Recent2Call and Recent2CallExtra use in their rows, so a renamed column has to change in both
// places.
const QList<std::pair<QString, core::SQLiteHelper::ClassDescription>>& schemas()
{
    static const QList<std::pair<QString, core::SQLiteHelper::ClassDescription>> list{
        {RecentCallsDatabase::callsTable,
         {{"#primKey", "i"},
          {"mySipUri", "NSString"},
          {"remoteSipUri", "NSString"},
          {"time", "NSDate"},
          {"duration", "d"},
          {"cost", "f"},
          {"callState", "i"},
          {"seen", "B"},
          {"recordingsToSerialize", "NSString"}}},
        {RecentCallsDatabase::extrasTable,
         {{"#primKey", "i"}, {"recentCallPrimKey", "q"}, {"type", "NSString"}, {"value", "NSString"}}},
    };
    return list;
}

} // namespace

QString RecentCallsDatabase::defaultPath()
{
    return platform::Paths::library() + QStringLiteral("/RecentCallCenter.sql");
}

RecentCallsDatabase::RecentCallsDatabase(const QString& path)
    : file(path)
{
    // SQLite creates a missing file but no missing directories, so the folder has to come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    db = core::SQLiteHelper::openDB(path, false, true);
    if (!db) {
        LOGE("Call history: cannot open the database %@", path);
        return;
    }
    // A table that does not fit is only logged: the connection stays open and the remaining tables
    // are still checked.
    for (const auto& [table, columns] : schemas())
        if (!core::SQLiteHelper::ensureCompatibility(columns, table, db, table + "_old"))
            LOGE("Call history: the table %@ of %@ does not fit", table, path);
}

RecentCallsDatabase::~RecentCallsDatabase()
{
    // The mutex is not taken here, so no other thread may still be using the object.
    if (db)
        core::SQLiteHelper::closeDB(db);
}

qint64 RecentCallsDatabase::insert(const QVariantMap& row, const QString& table)
{
    QMutexLocker guard(&lock);
    // Without an open database the answer is -1; otherwise the helper's result is passed on.
    return db ? core::SQLiteHelper::storeData(row, table, db) : -1;
}

bool RecentCallsDatabase::exec(const QString& sql, const QVariantList& arguments)
{
    QMutexLocker guard(&lock);
    return db && core::SQLiteHelper::execSQL(sql, arguments, db);
}

QList<QVariantMap> RecentCallsDatabase::select(const QString& sql, const QVariantList& arguments, const QString& table)
{
    QMutexLocker guard(&lock);
    QList<QVariantMap> rows;
    if (!db)
        return rows;
    // The table name serves only to describe the columns for unpacking and to word the error; it
    // does not change the SQL.
    const auto descr = core::SQLiteHelper::describeTable(table, db);
    const bool ok = core::SQLiteHelper::execSQL(
        sql, arguments,
        [&](sqlite3_stmt* statement) {
            // Each row is unpacked before the next step, which moves the statement on to other
            // data.
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows << core::SQLiteHelper::unpackRowFromStatement(statement, descr);
        },
        db);
    // A failure is logged, and whatever rows were read before it are still returned.
    if (!ok)
        LOGE("Call history: the query on %@ failed", table);
    return rows;
}

qint64 RecentCallsDatabase::count(const QString& sql, const QVariantList& arguments)
{
    QMutexLocker guard(&lock);
    qint64 result = 0;
    if (db)
        core::SQLiteHelper::execSQL(
            sql, arguments,
            [&](sqlite3_stmt* statement) {
                // Only the first column of the first row is used, as a "SELECT COUNT(*)" delivers
                // it. Without a row or a database the result stays 0.
                if (sqlite3_step(statement) == SQLITE_ROW)
                    result = sqlite3_column_int64(statement, 0);
            },
            db);
    return result;
}

QList<QVariantMap> RecentCallsDatabase::load(const QVariantMap& where, const QString& table, const QStringList& order,
                                             int limit)
{
    QMutexLocker guard(&lock);
    return db ? core::SQLiteHelper::loadData(where, table, db, order, limit) : QList<QVariantMap>();
}

} // namespace history
