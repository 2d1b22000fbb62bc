#pragma once
// The one access path to the system's SQLite files: one shared, reference-counted connection per
// file, statements built from column-value dictionaries and where-descriptions (every value a
// bound parameter, every name checked and quoted), rows read back by declared column type, raw
// SQL, and the schema half: table creation, migration through a "_old" backup, indices.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace core {

class SQLiteHelper {
public:
    using Connection = sqlite3*;
    // Column name -> declared type as the engine reports it ("INTEGER", "TEXT", ...).
    using TableDescription = QMap<QString, QString>;
    // Property name -> property type ("i", "q", "NSString", ...); the key column as "#name".
    using ClassDescription = QMap<QString, QString>;
    // Column name with an optional leading "#" and trailing operator ("<>", "<=", ">=", "<", ">")
    // -> number, string, date or LikePattern; all conditions must hold.
    using WhereDescription = QVariantMap;
    using ResultHandler = std::function<void(sqlite3_stmt*)>;
    using RowFactory = std::function<QVariant(const QVariantMap& row)>;
    using CollectionFiller = std::function<void(const QVariant& object)>;

    // Serialized threading for the whole process; call once before the first connection opens.
    static void configureSerialized();

    static Connection openDB(const QString& name, bool assumeCommonLocation, bool createIfNeeded);
    static void closeDB(Connection db);
    // A second connection to the file that only reads, shared like openDB's and closed with
    // closeDB; nullptr when the file is not there. With the file written ahead of its log
    // (writeAheadOfLog) it reads the last commit while another connection commits.
    static Connection openReader(const QString& name, bool assumeCommonLocation);
    // The file is written ahead of its log (WAL) from now on, which lets a reader on a connection
    // of its own go on beside a commit. Only outside a transaction; false (logged) when the file
    // keeps its journal mode.
    static bool writeAheadOfLog(Connection db);
    static QString getCommonDBLocation();

    // Empty when there is no such table.
    static TableDescription describeTable(const QString& table, Connection db);

    // The new row id, or -1 when the insert failed.
    static qint64 storeData(const QVariantMap& data, const QString& table, Connection db);
    // False also when no row matched.
    static bool updateData(const QVariantMap& data, const WhereDescription& where, const QString& table, Connection db,
                           bool singleRecord);
    static bool removeData(const WhereDescription& where, const QString& table, Connection db);
    // Empty when no row matches.
    static QVariantMap loadSingleData(const WhereDescription& where, const QString& table, Connection db);
    static QList<QVariantMap> loadData(const WhereDescription& where, const QString& table, Connection db);
    // Names in `order` sort ascending, or descending with a leading "-"; limit <= 0 is no limit.
    static QList<QVariantMap> loadData(const WhereDescription& where, const QString& table, Connection db,
                                       const QStringList& order, int limit);
    static void loadData(const WhereDescription& where, const QString& table, Connection db, const RowFactory& factory,
                         const CollectionFiller& filler);

    // The handler gets the statement with its arguments bound, steps it and reads it; it is
    // finalized here afterwards. False when the statement could not be prepared.
    static bool execSQL(const QString& sql, const QVariantList& arguments, const ResultHandler& handler, Connection db);
    // Steps once; false on a failure or when the statement returned a row.
    static bool execSQL(const QString& sql, const QVariantList& arguments, Connection db);
    // As the handler form of execSQL, for a text run again and again (a page of a list): the
    // statement stays prepared for the next call with the same text.
    static bool execCachedSQL(const QString& sql, const QVariantList& arguments, const ResultHandler& handler,
                              Connection db);

    // Runs the work as one transaction, so that a batch of writes costs one commit: a savepoint,
    // so that it nests in an open one. Batches on one connection run one after another; what the
    // work stored stays stored even when a single row of it failed. False when the transaction
    // could not be opened or committed (logged).
    static bool inTransaction(Connection db, const std::function<void()>& work);

    // Clause builders over a table's description (names outside it are programming errors).
    static void appendWhereClausule(QString& sql, const WhereDescription& where, const TableDescription& descr);
    static void appendOrderClausule(QString& sql, const QStringList& order, const TableDescription& descr);
    static void appendLimitClausule(QString& sql, int limit);
    // Binds from parameter 1; answers the next free parameter index.
    static int bindData(const QVariantMap& data, const QString& table, Connection db, sqlite3_stmt* statement);
    static int bindWhereClausule(sqlite3_stmt* statement, const WhereDescription& where, int startIndex);
    static QVariantMap unpackRowFromStatement(sqlite3_stmt* statement, const TableDescription& descr);

    // Schema.
    static ClassDescription translate(const ClassDescription& classDescription);
    static QString buildCreateStatement(const ClassDescription& classDescription, const QString& table);
    static bool checkCompatibility(const ClassDescription& classDescription, const QString& table, Connection db);
    // Afterwards the table fits, or (on failure, logged, false) it is exactly as it was.
    static bool ensureCompatibility(const ClassDescription& classDescription, const QString& table, Connection db,
                                    const QString& preserveOldInTable);
    static bool renameTable(const QString& table, const QString& newName, Connection db);
    static QStringList compatybileFields(const QString& backupTable, const ClassDescription& classDescription,
                                         Connection db);
    static bool copyFields(const QStringList& columns, const QString& from, const QString& into, Connection db);
    static bool doQuery(const QString& sql, Connection db);
    // Each definition: a column spec ("!" unique, then "-" descending or "+", then the name) or a
    // list of them (one composite index).
    static void ensureIndices(const QVariantList& definitions, const QString& table, Connection db);
    static QString singleIndexFrom(const QString& spec, const TableDescription& descr, bool* isUnique);
    static QString buildIndexFromQueries(const QStringList& columns, const QString& table, bool isUnique);

    static bool isIdentifier(const QString& name);
    static QString quoted(const QString& name);
};

} // namespace core
