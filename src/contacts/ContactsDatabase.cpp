/*
 * Opens one SQLite connection, fits a fixed list of tables to their schemas, and runs its reads
 * and writes under a recursive mutex. transaction() holds that mutex while its callback runs, so
 * other threads wait for COMMIT or ROLLBACK, while the callback can still call exec(), insert()
 * and load() on its own thread. When the file cannot be opened, exec() answers false, insert() -1
 * and load() an empty list.
 */
#include "contacts/ContactsDatabase.h"

#include "core/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace contacts {

namespace {

struct TableSchema {
    QString table;
    core::SQLiteHelper::ClassDescription columns;
};

const QList<TableSchema>& schemas()
{
    // "subIndex" keeps items apart that share a call item; "-1" is the contact's own row.
    static const QList<TableSchema> list{
        {ContactsDatabase::contactsTable,
         {{"contactId", "q"},
          {"detail", "B"},
          {"masterKey", "NSString"},
          {"key", "NSString"},
          {"value", "NSString"},
          {"subIndex", "i"}}},
        {ContactsDatabase::groupsTable, {{"#primKey", "i"}, {"type", "i"}, {"groupId", "q"}, {"data", "NSString"}}},
        {ContactsDatabase::directoryTable,
         {{"contactId", "q"}, {"detail", "B"}, {"masterKey", "NSString"}, {"key", "NSString"}, {"value", "NSString"}}},
        {ContactsDatabase::fulfillerTable,
         {{"primKey1", "q"}, {"primKey2", "q"}, {"marker", "q"}, {"key", "NSString"}, {"sValue", "NSString"}}},
    };
    return list;
}

} // namespace

QString ContactsDatabase::defaultPath() { return platform::Paths::library() + QStringLiteral("/ContactV2"); }

ContactsDatabase::ContactsDatabase(const QString& path)
    : file(path)
{
    // SQLite can create the file but not the folders above it, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    db = core::SQLiteHelper::openDB(path, false, true);
    if (!db) {
        LOGE("Contacts: cannot open the database %@", path);
        return;
    }
    // A table that does not fit is logged and the loop goes on, so isOpen() speaks for the
    // connection, not for the tables.
    for (const TableSchema& schema : schemas())
        if (!core::SQLiteHelper::ensureCompatibility(schema.columns, schema.table, db, schema.table + "_old"))
            LOGE("Contacts: the table %@ of %@ does not fit", schema.table, path);
}

ContactsDatabase::~ContactsDatabase()
{
    if (db)
        core::SQLiteHelper::closeDB(db);
}

bool ContactsDatabase::exec(const QString& sql, const QVariantList& arguments)
{
    QMutexLocker guard(&transactionLock);
    return db && core::SQLiteHelper::execSQL(sql, arguments, db);
}

qint64 ContactsDatabase::insert(const QVariantMap& row, const QString& table)
{
    QMutexLocker guard(&transactionLock);
    return db ? core::SQLiteHelper::storeData(row, table, db) : -1;
}

QList<QVariantMap> ContactsDatabase::load(const QVariantMap& where, const QString& table, const QStringList& order,
                                          int limit)
{
    QMutexLocker guard(&transactionLock);
    return db ? core::SQLiteHelper::loadData(where, table, db, order, limit) : QList<QVariantMap>();
}

bool ContactsDatabase::transaction(const std::function<bool()>& work)
{
    QMutexLocker guard(&transactionLock);
    // SQLite does not nest BEGIN: a transaction() called from inside work passes the recursive
    // mutex but fails here, and its own work is not run.
    if (!exec(QStringLiteral("BEGIN"))) {
        LOGE("Contacts: cannot begin a transaction on %@", file);
        return false;
    }
    // COMMIT is tried only after work answers true; a refused COMMIT falls through to the same
    // ROLLBACK as failed work.
    if (work() && exec(QStringLiteral("COMMIT")))
        return true;
    exec(QStringLiteral("ROLLBACK"));
    LOGE("Contacts: a write to %@ failed and was undone", file);
    return false;
}

} // namespace contacts
