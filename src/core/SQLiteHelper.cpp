/*
 * Keeps shared SQLite connections and turns maps of column names and values into statements on
 * them. Opening counts references per path and closeDB() gives them back; the column types read by
 * describeTable() are cached per connection and table, and decide how values are bound and read.
 * The load, store, update and remove calls build their text from checked names, prepare or reuse a
 * statement, bind in map order and step. The schema calls rebuild a table that no longer fits its
 * class inside a savepoint, and must drop the cached descriptions of the tables they change.
 */
#include "core/SQLiteHelper.h"

#include "core/Collections.h"
#include "core/FileHelper.h"
#include "core/LikePattern.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <vector>

namespace core {

namespace {

// One open connection and the number of successful opens not yet matched by a closeDB().
struct DBCacheProxy {
    sqlite3* db = nullptr;
    qint64 refCount = 0;
};

// Connections still open at exit (the model bindings keep theirs for the whole run) close with
// the registry rather than leak.
struct OpenedDBs : QHash<QString, DBCacheProxy> {
    // sqlite3_close_v2() accepts a connection that still has unfinalized statements and frees it
    // when the last of them goes, so statements that outlive the registry do not block the close.
    ~OpenedDBs()
    {
        for (const DBCacheProxy& proxy : std::as_const(*this))
            sqlite3_close_v2(proxy.db);
    }
};

// Guards the registry and its counts. closeDB() takes descrLock and the statement cache's lock
// while holding this one, so taking them in the opposite order elsewhere could deadlock.
std::recursive_mutex openedDBLock;
QHash<QString, DBCacheProxy>& openedDB()
{
    static OpenedDBs map;
    return map;
}

// Keyed by connection as well as name: two files may hold tables of the same name.
using DescrKey = QPair<quintptr, QString>;
std::mutex descrLock;
QHash<DescrKey, SQLiteHelper::TableDescription>& descrCache()
{
    static QHash<DescrKey, SQLiteHelper::TableDescription> map;
    return map;
}

// The address identifies a connection only while it is open. A later connection may get the same
// address, which is why closeDB() clears the old entries first.
DescrKey descrKey(sqlite3* db, const QString& table) { return {quintptr(db), table}; }

// Needed whenever a table is created, dropped or renamed: bindData() would otherwise choose
// conversions from columns that are gone.
void forgetDescription(sqlite3* db, const QString& table)
{
    std::lock_guard lock(descrLock);
    descrCache().remove(descrKey(db, table));
}

void forgetDescriptions(sqlite3* db)
{
    std::lock_guard lock(descrLock);
    auto& cache = descrCache();
    // erase() already returns the following entry, so the iterator is advanced by hand only when
    // the entry stays.
    for (auto it = cache.begin(); it != cache.end();)
        it = it.key().first == quintptr(db) ? cache.erase(it) : std::next(it);
}

// Maps the type code in a class description to the declared type of its column: "q" becomes
// INTEGER(8), "d" becomes REAL. A code that is not listed gets no column. SQLite stores both
// integer types alike, but the declared text still matters, because unpackRowFromStatement()
// chooses the width of the result by it.
const QMap<QString, QString>& typesTranslation()
{
    static const QMap<QString, QString> map{
        {"c", "INTEGER"},
        {"B", "INTEGER"},
        {"i", "INTEGER"},
        {"I", "INTEGER"},
        {"l", "INTEGER"},
        {"L", "INTEGER"},
        {"q", "INTEGER(8)"},
        {"Q", "INTEGER(8)"},
        {"f", "REAL"},
        {"d", "REAL"},
        {"NSNumber", "REAL"},
        {"NSString", "TEXT"},
        {"NSMutableString", "TEXT"},
        {"NSDate", "DATETIME"},
    };
    return map;
}

// A null connection can arrive here because the prepare() helpers report it as an ordinary
// failure.
const char* errmsg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "no connection"; }

// Finalizes on every path out of a call.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(stmt); }
    // Call it once per object: a second call would overwrite stmt and leak the first statement.
    // Only the first statement of the text is compiled, as the tail is not asked for.
    bool prepare(sqlite3* db, const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        return db && sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) == SQLITE_OK;
    }
};

// Prepared statements kept for the texts that run once per row (inserts, updates by key): a
// statement is taken out while one caller uses it, so threads never share one, and goes back
// reset. The engine prepares again by itself after a schema change.
class StatementCache {
public:
    ~StatementCache()
    {
        for (const auto& list : std::as_const(free))
            for (sqlite3_stmt* stmt : list)
                sqlite3_finalize(stmt);
    }
    // Hands over an idle statement for this text or compiles a new one, null when that fails. The
    // caller owns the result until it calls give() with the same connection and text.
    sqlite3_stmt* take(sqlite3* db, const QByteArray& sql)
    {
        {
            // The inner block releases the lock before compiling, so a slow prepare does not hold
            // up threads that want other statements.
            std::lock_guard lock(mutex);
            auto it = free.find({quintptr(db), sql});
            if (it != free.end() && !it->isEmpty())
                return it->takeLast();
        }
        sqlite3_stmt* stmt = nullptr;
        // The persistent flag tells SQLite that the statement will live long, so it avoids its
        // small pool of fast memory for it.
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }
    void give(sqlite3* db, const QByteArray& sql, sqlite3_stmt* stmt)
    {
        // Resetting first ends a SELECT that was left before its last row, as loadSingleData()
        // does; an unfinished one would keep its read transaction open. Clearing the bindings then
        // lets go of the copied texts and blobs.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        std::lock_guard lock(mutex);
        auto& list = free[{quintptr(db), sql}];
        // Four idle statements per text and connection are kept. If five callers used the same
        // text at once, the fifth to come back is finalized.
        if (list.size() < 4) {
            list << stmt;
            return;
        }
        sqlite3_finalize(stmt);
    }
    // Finalizes the idle statements of one connection. It must run before the connection closes,
    // since the entries are keyed by an address that another connection may get later.
    void forget(sqlite3* db)
    {
        std::lock_guard lock(mutex);
        for (auto it = free.begin(); it != free.end();) {
            if (it.key().first != quintptr(db)) {
                ++it;
                continue;
            }
            for (sqlite3_stmt* stmt : std::as_const(*it))
                sqlite3_finalize(stmt);
            it = free.erase(it);
        }
    }

private:
    std::mutex mutex;
    // Holds idle statements only: take() removes what it hands out, so a statement in use cannot
    // be found by a second thread.
    QHash<QPair<quintptr, QByteArray>, QList<sqlite3_stmt*>> free;
};

StatementCache& statementCache()
{
    static StatementCache cache;
    return cache;
}

// A statement of the cache for the length of one call.
struct CachedStatement {
    sqlite3* db = nullptr;
    // Kept because give() must file the statement under the same text that take() looked it up by.
    QByteArray sql;
    sqlite3_stmt* stmt = nullptr;
    ~CachedStatement()
    {
        if (stmt)
            statementCache().give(db, sql, stmt);
    }
    bool prepare(sqlite3* connection, const QString& text) { return prepare(connection, text.toUtf8()); }
    // For one use per object: a second call would replace stmt without giving the first statement
    // back.
    bool prepare(sqlite3* connection, const QByteArray& text)
    {
        db = connection;
        sql = text;
        stmt = db ? statementCache().take(db, sql) : nullptr;
        return stmt != nullptr;
    }
};

// Each of these forms is written as SQL NULL by bindData() and bindNatural(), and refused as a
// value by bindWhereClausule().
bool isNullMarker(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr || isEmptyValue(value);
}

// SQLite binds bools and characters as integers.
bool isNumber(const QVariant& value) { return isNumberValue(value, NumberKinds::WithBoolAndCharacters); }

bool isFloating(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Only these types can hold a number above the signed 64-bit maximum, which SQLite integers cannot
// represent.
bool isUnsignedWide(const QVariant& value)
{
    return value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong;
}

// Dates are stored as seconds since the epoch with the milliseconds as a fraction: 1500 ms becomes
// 1.5.
double secondsOf(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }
// Rounding restores the exact millisecond: a product of 1000.9999999999999 becomes 1001, where
// truncation would give 1000. The instant survives the round trip, but the result is in UTC
// whatever zone the stored date had.
QDateTime dateOf(double seconds) { return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC); }

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The local buffer is gone when
    // this function returns, long before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// A value by its own kind; false when the kind has no SQL form.
bool bindNatural(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (isNullMarker(value)) {
        sqlite3_bind_null(stmt, index);
    } else if (value.typeId() == QMetaType::Bool) {
        sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
    } else if (isFloating(value)) {
        // This test must stay ahead of the isNumber() one, which binds through toLongLong() and
        // would lose the fraction of 2.5.
        sqlite3_bind_double(stmt, index, value.toDouble());
    } else if (isNumber(value)) {
        // A larger value would turn negative in toLongLong(): 9223372036854775808 would be stored
        // as -9223372036854775808. The caller gets false instead.
        if (isUnsignedWide(value) && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        sqlite3_bind_int64(stmt, index, value.toLongLong());
    } else if (value.typeId() == QMetaType::QDateTime) {
        sqlite3_bind_double(stmt, index, secondsOf(value.toDateTime()));
    } else if (value.typeId() == QMetaType::QString) {
        bindText(stmt, index, value.toString());
    } else if (value.metaType() == QMetaType::fromType<LikePattern>()) {
        bindText(stmt, index, value.value<LikePattern>().pattern());
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray data = value.toByteArray();
        sqlite3_bind_blob(stmt, index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    } else {
        return false;
    }
    return true;
}

// Goes by the storage class of the value itself, not the column's declaration, so it serves
// columns whose declared type is unknown. NULL gives an invalid QVariant.
QVariant readNatural(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default: return {};
    }
}

// 32-bit when it fits, so an "INTEGER" column reads as before; wider values keep every bit.
QVariant integerValue(qint64 v)
{
    // 2147483647 comes back as an int, 2147483648 as a qlonglong.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return QVariant(int(v));
    return QVariant(qlonglong(v));
}

// One key of a where map, split into its column and comparison.
struct WhereTerm {
    QString column;
    QString op; // empty: equality
};

// Drops a leading "#" (the primary key mark) and cuts a trailing operator off the name.
// "#primKey>=" gives the column primKey with ">=", and "age" gives age with an empty operator.
WhereTerm parseWhereKey(const QString& key)
{
    WhereTerm term;
    QString name = key.startsWith(QLatin1Char('#')) ? key.mid(1) : key;
    // "<>" has to be tried before ">": "age<>" ends with both, and the shorter match would leave
    // "age<" as the column.
    static const char* const ops[] = {"<>", "<=", ">=", "<", ">"};
    for (const char* op : ops) {
        if (name.endsWith(QLatin1String(op))) {
            term.op = QLatin1String(op);
            name.chop(term.op.size());
            break;
        }
    }
    term.column = name;
    return term;
}

// Column names go into the SQL text and cannot be bound as parameters, so a name has to be one the
// table really has before it is used.
void requireColumn(const QString& column, const SQLiteHelper::TableDescription& descr)
{
    if (!descr.contains(column))
        ProgrammingError::raise("Unknown column '%@'", column);
}

void requireTable(const QString& table)
{
    if (!SQLiteHelper::isIdentifier(table))
        ProgrammingError::raise("Illegal table name '%@'", table);
}

// The insert text of a table and a set of columns, made once: quoting every name again for each
// row costs more than many a row's own step. Few tables are written, so a list serves.
struct InsertText {
    // The columns are the unquoted map keys in sorted order, so a lookup can compare them with a
    // new map directly. The text is kept as UTF-8, the form the statement cache uses for its key.
    QString table;
    QStringList columns;
    QByteArray sql;
};

// QVariantMap iterates in key order, so equal sets of columns give the same text, and the n-th
// mark belongs to the n-th value that bindData() binds. For a table T with columns a and b the
// text is INSERT INTO T(a,b) values (?,?), with the names quoted.
QByteArray insertText(const QString& table, const QVariantMap& data)
{
    static std::mutex lock;
    static std::vector<InsertText> texts;
    {
        // The lock is dropped before the text is built. Two threads may then add the same text,
        // which is harmless because the search stops at the first match.
        std::lock_guard guard(lock);
        for (const InsertText& text : texts)
            if (text.table == table && text.columns.size() == data.size()
                && std::equal(data.keyBegin(), data.keyEnd(), text.columns.cbegin()))
                return text.sql;
    }
    // The checks run only for a new combination, as a text found in the list has passed them
    // already.
    requireTable(table);
    QStringList columns;
    QStringList marks;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // A "#" key is the primary key, whose value the database assigns on insert.
        if (it.key().startsWith(QLatin1Char('#')))
            ProgrammingError::raise("Primary key shouldn't be here!");
        columns << SQLiteHelper::quoted(it.key());
        marks << QStringLiteral("?");
    }
    // A table can be given a row without naming a column, but an empty pair of parentheses is not
    // valid SQL, hence the separate form.
    const QString sql = columns.isEmpty() ? format("INSERT INTO %@ DEFAULT VALUES", SQLiteHelper::quoted(table))
                                          : format("INSERT INTO %@(%@) values (%@)", SQLiteHelper::quoted(table),
                                                   columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    std::lock_guard guard(lock);
    texts.push_back({table, data.keys(), sql.toUtf8()});
    // Returned by value: a later push_back may move the entries, so a reference would not survive
    // the lock.
    return texts.back().sql;
}

// buildIndexFromQueries() depends on a fixed result. With a hash seeded per process, IF NOT EXISTS
// would not recognise the index of the previous run and would build another one beside it.
quint32 stableHash(const QString& text)
{
    quint32 h = 2166136261u; // FNV-1a: the same index name in every run
    for (char c : text.toUtf8()) {
        // The cast keeps the byte between 0 and 255. Where char is signed, a non-ASCII byte would
        // otherwise be sign-extended and change the upper bits of the hash.
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

// sqlite3_config() takes effect only before the library is initialized, so this has to be called
// before the first connection is opened.
void SQLiteHelper::configureSerialized()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_SERIALIZED); });
}

bool SQLiteHelper::isIdentifier(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// A backtick inside the name is doubled, so it cannot end the quoted identifier early. Quoting
// also lets SQL keywords serve as names.
QString SQLiteHelper::quoted(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + escaped + QLatin1Char('`');
}

// Returns the one connection shared by the callers that pass the same path, or null on failure.
// The registry is keyed by the path as spelled here, so a relative and an absolute spelling of one
// file get separate connections. Each non-null result needs its own closeDB().
SQLiteHelper::Connection SQLiteHelper::openDB(const QString& name, bool assumeCommonLocation, bool createIfNeeded)
{
    const QString path = assumeCommonLocation ? format("%@%@", getCommonDBLocation(), name) : name;
    sqlite3* db = nullptr;
    {
        // Held from the lookup to the insert, so two threads opening the same path cannot both
        // create a connection.
        std::lock_guard lock(openedDBLock);
        auto& opened = openedDB();
        auto it = opened.find(path);
        if (it != opened.end()) {
            ++it->refCount;
            return it->db;
        }
        // The open flags below always allow creation, so this test alone keeps a missing file from
        // being created.
        if (!createIfNeeded && !QFileInfo::exists(path))
            return nullptr;
        const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
            LOGE("Cannot open DB:%@ (%s)", path, errmsg(db));
            // SQLite usually returns a handle even when opening fails. It carries the error text
            // logged above and still has to be closed.
            sqlite3_close(db);
            return nullptr;
        }
        opened.insert(path, DBCacheProxy{db, 1});
    }
    LOGI("Opening DB:%@", path);
    return db;
}

// Opens a second, read-only connection to the same file, shared and counted like the one from
// openDB(). closeDB() finds entries by connection, so it serves both kinds.
SQLiteHelper::Connection SQLiteHelper::openReader(const QString& name, bool assumeCommonLocation)
{
    const QString path = assumeCommonLocation ? format("%@%@", getCommonDBLocation(), name) : name;
    // Beside the writer's entry, under a key no path has.
    const QString key = QStringLiteral("reader\n") + path;
    std::lock_guard lock(openedDBLock);
    auto& opened = openedDB();
    auto it = opened.find(key);
    if (it != opened.end()) {
        ++it->refCount;
        return it->db;
    }
    // A read-only open cannot create the file, so a database that does not exist yet gives null
    // without an error in the log.
    if (!QFileInfo::exists(path))
        return nullptr;
    sqlite3* db = nullptr;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        LOGE("Cannot open DB:%@ for reading (%s)", path, errmsg(db));
        sqlite3_close(db);
        return nullptr;
    }
    // A reader that meets the writer's lock (a checkpoint) waits a little instead of failing.
    sqlite3_busy_timeout(db, 2000);
    opened.insert(key, DBCacheProxy{db, 1});
    LOGI("Opening DB:%@ for reading", path);
    return db;
}

bool SQLiteHelper::writeAheadOfLog(Connection db)
{
    QString mode;
    const bool ran = execSQL(
        QStringLiteral("PRAGMA journal_mode=WAL"), {},
        [&mode](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        },
        db);
    if (ran && mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return true;
    LOGE("The database stays in journal mode %@: readers wait for its commits",
         mode.isEmpty() ? QStringLiteral("?") : mode);
    return false;
}

// Gives back one reference and closes the connection with the last one. A connection that is not
// in the registry is ignored.
void SQLiteHelper::closeDB(Connection db)
{
    if (!db)
        return;
    std::lock_guard lock(openedDBLock);
    auto& opened = openedDB();
    for (auto it = opened.begin(); it != opened.end(); ++it) {
        if (it->db != db)
            continue;
        if (--it->refCount <= 0) {
            // The descriptions and idle statements go before the close: both are keyed by the
            // address, and the statements belong to the connection.
            forgetDescriptions(db);
            statementCache().forget(db);
            sqlite3_close_v2(db);
            opened.erase(it);
        }
        // A connection has a single entry, and erase() may have invalidated the iterator, so the
        // loop must not go on.
        return;
    }
}

QString SQLiteHelper::getCommonDBLocation() { return FileHelper::prefferedPath(QString(), 0); }

SQLiteHelper::TableDescription SQLiteHelper::describeTable(const QString& table, Connection db)
{
    {
        std::lock_guard lock(descrLock);
        auto it = descrCache().constFind(descrKey(db, table));
        if (it != descrCache().constEnd())
            return *it;
    }
    TableDescription descr;
    Statement st;
    if (!st.prepare(db, format("PRAGMA table_info(%@)", quoted(table)))) {
        LOGE("[dT1]DB error: %s", errmsg(db));
        return descr;
    }
    while (sqlite3_step(st.stmt) == SQLITE_ROW) {
        // In a row of table_info, column 1 is the name and column 2 the declared type.
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, 1));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, 2));
        descr.insert(QString::fromUtf8(name), QString::fromUtf8(type));
    }
    // An empty description is not cached, or a table created later would go on looking absent.
    if (!descr.isEmpty()) {
        std::lock_guard lock(descrLock);
        descrCache().insert(descrKey(db, table), descr);
    }
    return descr;
}

// ---- statements ----

void SQLiteHelper::appendWhereClausule(QString& sql, const WhereDescription& where, const TableDescription& descr)
{
    // With no conditions the statement gets no WHERE at all, so an update or delete built on it
    // touches the whole table.
    if (where.isEmpty())
        return;
    QStringList terms;
    // The terms follow the map's key order, and bindWhereClausule() walks the same map, which is
    // what pairs each mark with its value. The keys "#id" and "age>=" give WHERE id=? AND age>=?,
    // with the names quoted. A LikePattern value replaces whatever operator the key carries.
    for (auto it = where.cbegin(); it != where.cend(); ++it) {
        const WhereTerm term = parseWhereKey(it.key());
        requireColumn(term.column, descr);
        const QVariant& value = it.value();
        QString comparison;
        if (value.metaType() == QMetaType::fromType<LikePattern>())
            comparison = QStringLiteral(" like ? ESCAPE '\\'");
        else
            comparison = (term.op.isEmpty() ? QStringLiteral("=") : term.op) + QLatin1Char('?');
        terms << quoted(term.column) + comparison;
    }
    sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
}

// An entry is a column name, with a leading "-" for descending: "-date" and "name" give ORDER BY
// date DESC, name.
void SQLiteHelper::appendOrderClausule(QString& sql, const QStringList& order, const TableDescription& descr)
{
    if (order.isEmpty())
        return;
    QStringList parts;
    for (const QString& entry : order) {
        const bool descending = entry.startsWith(QLatin1Char('-'));
        const QString column = descending ? entry.mid(1) : entry;
        requireColumn(column, descr);
        parts << quoted(column) + (descending ? QStringLiteral(" DESC") : QString());
    }
    sql += QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

void SQLiteHelper::appendLimitClausule(QString& sql, int limit)
{
    // Only a LIMIT clause counts, not the word inside a table or column name.
    static const QRegularExpression present(QStringLiteral("\\sLIMIT\\s+-?\\d+\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (present.match(sql).hasMatch())
        ProgrammingError::raise("Limit already present!");
    sql += format(" LIMIT %d", limit);
}

// Binds the values in map order from parameter 1 and returns the next free index. After two
// columns that is 3, where updateData() goes on with its where values. The declared column type
// picks the conversion, and a value that does not convert is stored as NULL while the rest of the
// row is kept.
int SQLiteHelper::bindData(const QVariantMap& data, const QString& table, Connection db, sqlite3_stmt* statement)
{
    const TableDescription descr = describeTable(table, db);
    if (descr.isEmpty())
        ProgrammingError::raise("SQLiteHelper internal error[1] no description for table named %@", table);
    int index = 1;
    for (auto it = data.cbegin(); it != data.cend(); ++it, ++index) {
        const QString& column = it.key();
        if (column.startsWith(QLatin1Char('#')))
            ProgrammingError::raise("Primary key shouldn't be set in statement!");
        if (!descr.contains(column))
            ProgrammingError::raise("unknown type[1]:'%@' for field:%@", QString(), column);
        const QString type = descr.value(column);
        const QVariant& value = it.value();
        // Tested before the column type, so that a missing value becomes NULL and not 0 or an
        // empty text.
        if (isNullMarker(value)) {
            sqlite3_bind_null(statement, index);
            continue;
        }
        bool ok = true;
        // Text that reads as a number is accepted here: "12" is stored as 12, while "abc" clears
        // ok and ends as NULL.
        if (type == QLatin1String("INTEGER") || type == QLatin1String("INTEGER(8)")) {
            // Every integer column takes all 64 bits: row ids and counters beyond 2^31 stay whole.
            const qlonglong v = value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong(&ok);
            if (ok)
                sqlite3_bind_int64(statement, index, v);
        } else if (type == QLatin1String("REAL")) {
            const double v = value.toDouble(&ok);
            if (ok)
                sqlite3_bind_double(statement, index, v);
        } else if (type == QLatin1String("TEXT")) {
            bindText(statement, index, value.toString());
        } else if (type == QLatin1String("DATETIME")) {
            // A plain number is taken as seconds since the epoch, the unit secondsOf() writes.
            // Date texts are not parsed.
            if (value.typeId() == QMetaType::QDateTime)
                sqlite3_bind_double(statement, index, secondsOf(value.toDateTime()));
            else if (isNumber(value))
                sqlite3_bind_double(statement, index, value.toDouble());
            else
                ok = false;
        } else if (type == QLatin1String("BOOL")) {
            sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
        } else {
            LOGE("Unknown type[2]:'%@' for field:%@", type, column);
            ok = bindNatural(statement, index, value);
        }
        if (!ok) {
            LOGE("Value %@ does not fit column %@ of type %@: NULL written", value, column, type);
            sqlite3_bind_null(statement, index);
        }
    }
    return index;
}

// Must be given the same map as appendWhereClausule(), with startIndex at the first mark of the
// WHERE part. Returns the index after the last value bound.
int SQLiteHelper::bindWhereClausule(sqlite3_stmt* statement, const WhereDescription& where, int startIndex)
{
    // SQLite numbers parameters from 1.
    int index = startIndex < 1 ? 1 : startIndex;
    for (auto it = where.cbegin(); it != where.cend(); ++it, ++index) {
        const QVariant& value = it.value();
        // In SQL a comparison with NULL is not true for any row, so such a condition would
        // silently match nothing. It is raised as a programming error instead.
        if (isNullMarker(value))
            ProgrammingError::raise("Unssuported type");
        if (isNumber(value) || value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QString
            || value.metaType() == QMetaType::fromType<LikePattern>()) {
            // Fails here only for an unsigned number above the signed 64-bit maximum.
            if (!bindNatural(statement, index, value))
                ProgrammingError::raise("Unssuported subtype[1]");
        } else {
            ProgrammingError::raise("Unssuported type");
        }
    }
    return index;
}

// Converts the current row by the declared column types. NULL reads as 0, 0.0 or false in number
// and BOOL columns, but as an invalid QVariant in TEXT and DATETIME ones, so only those keep NULL
// apart from a stored value.
QVariantMap SQLiteHelper::unpackRowFromStatement(sqlite3_stmt* statement, const TableDescription& descr)
{
    QVariantMap row;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
        // Asked before the value is read: reading a column may convert it, and its reported type
        // is undefined after that.
        const bool isNull = sqlite3_column_type(statement, i) == SQLITE_NULL;
        auto it = descr.constFind(name);
        if (it == descr.constEnd()) {
            // The cached description can miss a column that the result has. Its value is still
            // returned, read by its storage class.
            LOGE("Internall structure error: column %@ is not in the table's description", name);
            row.insert(name, readNatural(statement, i));
            continue;
        }
        const QString& type = *it;
        QVariant value;
        if (type == QLatin1String("INTEGER"))
            value = isNull ? QVariant(0) : integerValue(sqlite3_column_int64(statement, i));
        else if (type == QLatin1String("INTEGER(8)"))
            value = QVariant(qlonglong(isNull ? 0 : sqlite3_column_int64(statement, i)));
        else if (type == QLatin1String("REAL"))
            value = QVariant(isNull ? 0.0 : sqlite3_column_double(statement, i));
        else if (type == QLatin1String("BOOL"))
            value = QVariant(!isNull && sqlite3_column_int64(statement, i) != 0);
        else if (type == QLatin1String("TEXT"))
            value = isNull
                ? QVariant()
                : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                             sqlite3_column_bytes(statement, i)));
        else if (type == QLatin1String("DATETIME"))
            value = isNull ? QVariant() : QVariant(dateOf(sqlite3_column_double(statement, i)));
        else {
            LOGE("Unknown type[3]:'%@' for field:%@", type, name);
            value = readNatural(statement, i);
        }
        row.insert(name, value);
    }
    return row;
}

// Inserts one row and returns its new row id, or -1 on a failure, which is logged.
qint64 SQLiteHelper::storeData(const QVariantMap& data, const QString& table, Connection db)
{
    CachedStatement st;
    if (!st.prepare(db, insertText(table, data))) {
        LOGE("[3]DB error: %s", errmsg(db));
        return -1;
    }
    // Checked here because bindData() raises an error on a missing description, while this call
    // reports it with -1.
    if (describeTable(table, db).isEmpty()) {
        LOGE("SQLiteHelper internal error[1] no description for table named %@", table);
        return -1;
    }
    bindData(data, table, db, st.stmt);
    // The step and the row id read form one unit, so another thread's insert cannot come between.
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    // The connection's mutex is recursive, so sqlite3_step() can take it again inside. There must
    // be no return between enter and leave, or the connection stays locked for the other threads.
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_step(st.stmt);
    qint64 rowId = -1;
    if (rc == SQLITE_DONE)
        rowId = sqlite3_last_insert_rowid(db);
    else
        LOGE("[4]DB error: %d: %s", rc, errmsg(db));
    sqlite3_mutex_leave(mutex);
    return rowId;
}

namespace {
// A missing description means the table is gone (a failed create, a foreign file): logged, no statement.
SQLiteHelper::TableDescription requireDescription(const QString& table, sqlite3* db)
{
    // An illegal name raises, while a legal name without a table only gives an empty description,
    // on which the callers return early.
    requireTable(table);
    auto descr = SQLiteHelper::describeTable(table, db);
    if (descr.isEmpty())
        LOGE("No description for %@", table);
    return descr;
}

// Prepares, binds, steps once: the shared road of update and remove. The rows the step changed, or -1
// on a failure; step and count form one unit, so another thread's statement cannot come between.
template <class Bind> int runChange(const QString& sql, sqlite3* db, Bind bind)
{
    CachedStatement st;
    if (!st.prepare(db, sql)) {
        LOGE("[R1]DB error: %s", errmsg(db));
        return -1;
    }
    bind(st.stmt);
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_step(st.stmt);
    // Read before rc is checked because it has to happen under the mutex. The count means
    // something only after a successful step, and it is thrown away otherwise.
    const int changed = sqlite3_changes(db);
    sqlite3_mutex_leave(mutex);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        LOGE("[R2]DB error: %s", errmsg(db));
        return -1;
    }
    return changed;
}
} // namespace

// True when at least one row matched, or when there was nothing to set. SQLite counts a matched
// row even if its new values equal the old ones, so false means no such row or a failure. An empty
// where map updates the whole table.
bool SQLiteHelper::updateData(const QVariantMap& data, const WhereDescription& where, const QString& table,
                              Connection db, bool singleRecord)
{
    Q_UNUSED(singleRecord);
    const TableDescription descr = requireDescription(table, db);
    if (descr.isEmpty())
        return false;
    QStringList sets;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('#')))
            ProgrammingError::raise("Primary key shouldn't be here!");
        requireColumn(it.key(), descr);
        sets << quoted(it.key()) + QStringLiteral("=?");
    }
    // Returns without touching the database, so this does not show that the row exists.
    if (sets.isEmpty())
        return true;
    QString sql = format("UPDATE %@ SET %@", quoted(table), sets.join(QLatin1Char(',')));
    appendWhereClausule(sql, where, descr);
    // The inner call runs first: bindData() fills the SET marks and returns the index where the
    // WHERE marks begin. With two columns and one condition, the values go to 1 and 2 and the
    // condition to 3.
    const int changed = runChange(
        sql, db, [&](sqlite3_stmt* stmt) { bindWhereClausule(stmt, where, bindData(data, table, db, stmt)); });
    // A caller that rewrites a row it believes stored must learn that the row is gone.
    if (changed == 0)
        LOGW("[R3]DB update changed no row of %@", table);
    return changed > 0;
}

// Removing nothing counts as success, unlike in updateData(): false means a missing table or a
// failed statement. An empty where map deletes every row.
bool SQLiteHelper::removeData(const WhereDescription& where, const QString& table, Connection db)
{
    const TableDescription descr = requireDescription(table, db);
    if (descr.isEmpty())
        return false;
    QString sql = format("DELETE from %@", quoted(table));
    appendWhereClausule(sql, where, descr);
    return runChange(sql, db, [&](sqlite3_stmt* stmt) { bindWhereClausule(stmt, where, 1); }) >= 0;
}

// Returns an empty map both when no row matches and on an error; only the error is logged.
QVariantMap SQLiteHelper::loadSingleData(const WhereDescription& where, const QString& table, Connection db)
{
    const TableDescription descr = requireDescription(table, db);
    if (descr.isEmpty())
        return {};
    QString sql = format("SELECT * FROM %@", quoted(table));
    appendWhereClausule(sql, where, descr);
    sql += QStringLiteral(" LIMIT 1");
    CachedStatement st;
    if (!st.prepare(db, sql)) {
        LOGE("[5]DB error: %s", errmsg(db));
        return {};
    }
    bindWhereClausule(st.stmt, where, 1);
    // The statement is left with its row still current. The map is built from it before the
    // destructor of st resets the statement and returns it to the cache.
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_ROW)
        return unpackRowFromStatement(st.stmt, descr);
    if (rc != SQLITE_DONE)
        LOGE("[6]DB error: %s\nquery:%@", errmsg(db), sql);
    return {};
}

QList<QVariantMap> SQLiteHelper::loadData(const WhereDescription& where, const QString& table, Connection db)
{
    // A limit below 1 means no limit.
    return loadData(where, table, db, {}, 0);
}

QList<QVariantMap> SQLiteHelper::loadData(const WhereDescription& where, const QString& table, Connection db,
                                          const QStringList& order, int limit)
{
    QList<QVariantMap> rows;
    const TableDescription descr = requireDescription(table, db);
    if (descr.isEmpty())
        return rows;
    QString sql = format("SELECT * from %@", quoted(table));
    appendWhereClausule(sql, where, descr);
    appendOrderClausule(sql, order, descr);
    if (limit >= 1)
        appendLimitClausule(sql, limit);
    CachedStatement st;
    if (!st.prepare(db, sql)) {
        LOGE("[7]DB error: %s", errmsg(db));
        return rows;
    }
    bindWhereClausule(st.stmt, where, 1);
    while (sqlite3_step(st.stmt) == SQLITE_ROW)
        rows << unpackRowFromStatement(st.stmt, descr);
    return rows;
}

// Passes rows on one at a time instead of collecting them, so a large table does not have to fit
// in memory as maps. The factory and the filler run while the SELECT is still open on the
// connection.
void SQLiteHelper::loadData(const WhereDescription& where, const QString& table, Connection db,
                            const RowFactory& factory, const CollectionFiller& filler)
{
    const TableDescription descr = requireDescription(table, db);
    if (descr.isEmpty())
        return;
    QString sql = format("SELECT * from %@", quoted(table));
    appendWhereClausule(sql, where, descr);
    Statement st;
    if (!st.prepare(db, sql)) {
        LOGE("[L1]DB error: %s", errmsg(db));
        return;
    }
    bindWhereClausule(st.stmt, where, 1);
    while (sqlite3_step(st.stmt) == SQLITE_ROW)
        filler(factory(unpackRowFromStatement(st.stmt, descr)));
}

// Prepares and binds, and leaves the stepping to the handler: without a handler the statement does
// not run. True means that it was prepared and bound; the handler has to report the outcome of its
// steps itself, as the overload without a handler does.
bool SQLiteHelper::execSQL(const QString& sql, const QVariantList& arguments, const ResultHandler& handler,
                           Connection db)
{
    Statement st;
    if (!st.prepare(db, sql)) {
        LOGE("[ES1]DB error: %s", errmsg(db));
        return false;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        // List positions start at 0 and SQLite parameters at 1.
        if (!bindNatural(st.stmt, i + 1, arguments.at(i)))
            ProgrammingError::raise("Unknown type[2]:'%@' for at index:%d", typeNameOf(arguments.at(i)), i + 1);
    }
    if (handler)
        handler(st.stmt);
    return true;
}

// Works like execSQL() with a handler, but suits texts that are run often, since the compiled
// statement is kept. The handler must not finalize it or hold on to it, because it goes back to
// the cache on return.
bool SQLiteHelper::execCachedSQL(const QString& sql, const QVariantList& arguments, const ResultHandler& handler,
                                 Connection db)
{
    CachedStatement st;
    if (!st.prepare(db, sql)) {
        LOGE("[EC1]DB error: %s", errmsg(db));
        return false;
    }
    for (int i = 0; i < arguments.size(); ++i)
        if (!bindNatural(st.stmt, i + 1, arguments.at(i)))
            ProgrammingError::raise("Unknown type[3]:'%@' for at index:%d", typeNameOf(arguments.at(i)), i + 1);
    if (handler)
        handler(st.stmt);
    return true;
}

// Meant for statements that return no rows: it steps once, and a result row counts as a failure.
bool SQLiteHelper::execSQL(const QString& sql, const QVariantList& arguments, Connection db)
{
    bool ok = false;
    const bool prepared = execSQL(
        sql, arguments,
        [&](sqlite3_stmt* stmt) {
            const int rc = sqlite3_step(stmt);
            ok = rc == SQLITE_OK || rc == SQLITE_DONE;
            if (!ok)
                LOGE("[ES2]DB error: %s", errmsg(db));
        },
        db);
    return prepared && ok;
}

// Runs the work in any case and returns true only if the batch was released. False can therefore
// mean that the rows were stored one by one, without a transaction.
bool SQLiteHelper::inTransaction(Connection db, const std::function<void()>& work)
{
    // One batch at a time: a second one would nest into the first and commit with it.
    static std::recursive_mutex batches;
    std::lock_guard lock(batches);
    // A savepoint opened outside a transaction starts one, and releasing it commits. If the work
    // calls this function again on the same thread, a second savepoint of the same name is opened;
    // RELEASE ends the innermost, so the pairs match and the outer one commits the whole.
    if (!doQuery(QStringLiteral("SAVEPOINT batch"), db)) {
        LOGE("[T1]DB error: no transaction, the batch is stored row by row");
        work();
        return false;
    }
    work();
    if (doQuery(QStringLiteral("RELEASE batch"), db))
        return true;
    LOGE("[T2]DB error: the batch could not be committed: %s", errmsg(db));
    // A commit that failed may leave the transaction open, and every later write would join it
    // and be lost with it: it ends here.
    if (!sqlite3_get_autocommit(db) && !doQuery(QStringLiteral("ROLLBACK"), db))
        LOGE("[T3]DB error: the failed batch could not be rolled back: %s", errmsg(db));
    return false;
}

// ---- schema ----

SQLiteHelper::ClassDescription SQLiteHelper::translate(const ClassDescription& classDescription)
{
    // Fields whose type code has no column type are left out. The keys keep their "#", which the
    // callers still need to recognise the primary key.
    ClassDescription out;
    for (auto it = classDescription.cbegin(); it != classDescription.cend(); ++it) {
        auto type = typesTranslation().constFind(it.value());
        if (type != typesTranslation().constEnd())
            out.insert(it.key(), *type);
    }
    return out;
}

// "#primKey" with code "i" and "name" with "NSString" give the columns primKey INTEGER PRIMARY KEY
// AUTOINCREMENT and name TEXT, with the names quoted.
QString SQLiteHelper::buildCreateStatement(const ClassDescription& classDescription, const QString& table)
{
    requireTable(table);
    QStringList columns;
    const ClassDescription translated = translate(classDescription);
    for (auto it = translated.cbegin(); it != translated.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('#'))) {
            // SQLite allows AUTOINCREMENT only on a column declared exactly INTEGER, so a key with
            // code "q", which becomes INTEGER(8), is refused.
            if (it.value() != QLatin1String("INTEGER"))
                ProgrammingError::raise("Primary key muste be INTEGER");
            columns << format("%@ %@ PRIMARY KEY AUTOINCREMENT", quoted(it.key().mid(1)), it.value());
        } else {
            columns << format("%@ %@", quoted(it.key()), it.value());
        }
    }
    return format("CREATE TABLE %@ (%@)", quoted(table), columns.join(QLatin1Char(',')));
}

// The table fits when it has each column of the class with the same declared type, compared as
// text, so INTEGER and INTEGER(8) differ. Further columns in the table do no harm. A missing table
// does not fit.
bool SQLiteHelper::checkCompatibility(const ClassDescription& classDescription, const QString& table, Connection db)
{
    const TableDescription descr = describeTable(table, db);
    // Only entries that get a column count: one without would make the table never fit.
    const ClassDescription translated = translate(classDescription);
    if (descr.isEmpty() || translated.size() > descr.size())
        return false;
    for (auto it = translated.cbegin(); it != translated.cend(); ++it) {
        const QString column = it.key().startsWith(QLatin1Char('#')) ? it.key().mid(1) : it.key();
        auto found = descr.constFind(column);
        if (found == descr.constEnd() || *found != it.value())
            return false;
    }
    return true;
}

// Steps once and treats a result row as a failure, so it is for statements that return none.
bool SQLiteHelper::doQuery(const QString& sql, Connection db)
{
    Statement st;
    if (!st.prepare(db, sql)) {
        LOGE("[dQ1]DB error: %s", errmsg(db));
        return false;
    }
    const int rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        LOGE("[dQ2]DB error: %s", errmsg(db));
        return false;
    }
    return true;
}

// Replaces any table that already has the new name. An empty new name drops the table instead.
bool SQLiteHelper::renameTable(const QString& table, const QString& newName, Connection db)
{
    requireTable(table);
    if (newName.isEmpty()) {
        forgetDescription(db, table);
        return doQuery(format("DROP TABLE IF EXISTS %@", quoted(table)), db);
    }
    requireTable(newName);
    // ALTER TABLE fails if the target name is taken, so an older backup has to go first.
    if (!doQuery(format("DROP TABLE IF EXISTS %@", quoted(newName)), db))
        return false;
    forgetDescription(db, newName);
    Statement st;
    if (!st.prepare(db, format("ALTER TABLE %@ RENAME TO %@", quoted(table), quoted(newName)))) {
        LOGE("[rT1]DB error: %s", errmsg(db));
        return false;
    }
    const int rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        LOGE("[rT2]DB error: %s", errmsg(db));
        return false;
    }
    std::lock_guard lock(descrLock);
    auto& cache = descrCache();
    auto it = cache.find(descrKey(db, table));
    // The rename leaves the columns as they were, so the cached description moves to the new name.
    // The old entry is removed by key because the insert may have invalidated the iterator.
    if (it != cache.end()) {
        cache.insert(descrKey(db, newName), *it);
        cache.remove(descrKey(db, table));
    }
    return true;
}

// Picks the columns that exist in both tables with the same type. One that changed from INTEGER to
// REAL is left out, and its old values stay in the backup only. The primary key is included, so
// copied rows keep their ids.
QStringList SQLiteHelper::compatybileFields(const QString& backupTable, const ClassDescription& classDescription,
                                            Connection db)
{
    QStringList columns;
    const TableDescription backup = describeTable(backupTable, db);
    const ClassDescription translated = translate(classDescription);
    for (auto it = translated.cbegin(); it != translated.cend(); ++it) {
        const QString column = it.key().startsWith(QLatin1Char('#')) ? it.key().mid(1) : it.key();
        auto found = backup.constFind(column);
        if (found != backup.constEnd() && *found == it.value())
            columns << column;
    }
    return columns;
}

bool SQLiteHelper::copyFields(const QStringList& columns, const QString& from, const QString& into, Connection db)
{
    // With no column in common there is nothing to copy, and the new table starts empty.
    if (columns.isEmpty())
        return true;
    requireTable(from);
    requireTable(into);
    QStringList names;
    for (const QString& c : columns)
        names << quoted(c);
    // The same list serves both sides of the insert, which keeps source and target columns in
    // step.
    const QString list = names.join(QLatin1Char(','));
    return doQuery(format("insert into %@(%@) select %@ from %@", quoted(into), list, list, quoted(from)), db);
}

namespace {
// A renamed table keeps its indices under their names; the backup needs none, and the new table
// must be able to take those names again.
bool dropIndicesOf(const QString& table, sqlite3* db)
{
    // The names are collected first and dropped after the SELECT is finished, because SQLite
    // refuses to drop an index while a statement on the connection is still reading. Indices
    // without SQL text are made by SQLite itself for constraints and cannot be dropped.
    QStringList names;
    SQLiteHelper::execSQL(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? "
                       "AND sql IS NOT NULL"),
        {table},
        [&](sqlite3_stmt* stmt) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        },
        db);
    for (const QString& name : names) {
        if (!SQLiteHelper::doQuery(format("DROP INDEX %@", SQLiteHelper::quoted(name)), db))
            return false;
    }
    return true;
}
} // namespace

// Rebuilds a table that does not fit: the old one is renamed to preserveOldInTable, a new one is
// created, and the common columns are copied over. With an empty backup name the old table is
// dropped and its rows are lost.
bool SQLiteHelper::ensureCompatibility(const ClassDescription& classDescription, const QString& table, Connection db,
                                       const QString& preserveOldInTable)
{
    if (checkCompatibility(classDescription, table, db))
        return true;
    requireTable(table);
    LOGI("ensureCompatibility failed for %@", table);
    const bool exists = !describeTable(table, db).isEmpty();
    const bool keepBackup = exists && !preserveOldInTable.isEmpty();
    if (keepBackup)
        LOGI("   ensureCompatibility backup old table %@ into %@", table, preserveOldInTable);

    // One transaction: a failed step rolls everything back, the old table untouched.
    if (!doQuery(QStringLiteral("SAVEPOINT ensureCompatibility"), db))
        return false;
    // From here each step runs only if the ones before it succeeded. A savepoint, unlike BEGIN,
    // can also be opened inside a transaction that is already running.
    bool ok = true;
    if (exists)
        ok = keepBackup ? renameTable(table, preserveOldInTable, db) && dropIndicesOf(preserveOldInTable, db)
                        : renameTable(table, QString(), db);
    ok = ok && doQuery(buildCreateStatement(classDescription, table), db);
    if (ok && keepBackup) {
        // The types must be read afresh, as the name now belongs to the newly created table.
        forgetDescription(db, table);
        const QStringList columns = compatybileFields(preserveOldInTable, classDescription, db);
        LOGI("   ensureCompatibility list of columns to copy/preserve:%@", columns);
        ok = copyFields(columns, preserveOldInTable, table, db);
    }
    if (ok) {
        ok = doQuery(QStringLiteral("RELEASE ensureCompatibility"), db);
    }
    if (!ok) {
        LOGE("Migration of table %@ failed: rolled back", table);
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is still
        // needed to end it.
        doQuery(QStringLiteral("ROLLBACK TO ensureCompatibility"), db);
        doQuery(QStringLiteral("RELEASE ensureCompatibility"), db);
    }
    // Both names may have been described while the migration was under way. After a rollback those
    // entries would describe tables that no longer exist in that form, so they are dropped on
    // success and failure alike.
    forgetDescription(db, table);
    forgetDescription(db, preserveOldInTable);
    return ok;
}

// Reads the marks in a fixed order, first "!" and then the direction: "!-date" gives date DESC and
// sets isUnique. An empty or unknown column gives an empty text and leaves isUnique as it was.
QString SQLiteHelper::singleIndexFrom(const QString& spec, const TableDescription& descr, bool* isUnique)
{
    QString name = spec;
    const bool unique = name.startsWith(QLatin1Char('!'));
    if (unique)
        name.remove(0, 1);
    bool descending = false;
    if (name.startsWith(QLatin1Char('-'))) {
        descending = true;
        name.remove(0, 1);
    } else if (name.startsWith(QLatin1Char('+'))) {
        name.remove(0, 1);
    }
    if (name.isEmpty() || !descr.contains(name))
        return {};
    if (isUnique)
        *isUnique = unique;
    return quoted(name) + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

QString SQLiteHelper::buildIndexFromQueries(const QStringList& columns, const QString& table, bool isUnique)
{
    requireTable(table);
    const QString columnText = columns.join(QLatin1Char(','));
    // The table is part of the name, so two tables indexed on the same columns each get theirs.
    const QString name = format("idx_%@", QString::number(stableHash(table + QLatin1Char('(') + columnText), 16));
    return format(isUnique ? "CREATE UNIQUE INDEX IF NOT EXISTS %@ ON %@ (%@)"
                           : "CREATE INDEX IF NOT EXISTS %@ ON %@ (%@)",
                  name, quoted(table), columnText);
}

// A string defines an index on one column, a list one on several. A definition that names an
// unknown column is logged and skipped, and the following ones are still built.
void SQLiteHelper::ensureIndices(const QVariantList& definitions, const QString& table, Connection db)
{
    if (definitions.isEmpty())
        return;
    LOGI("Building indices for %@ using definition: %@", table, QVariant(definitions));
    const TableDescription descr = describeTable(table, db);
    for (const QVariant& definition : definitions) {
        QString sql;
        if (definition.typeId() == QMetaType::QString) {
            bool unique = false;
            const QString column = singleIndexFrom(definition.toString(), descr, &unique);
            if (!column.isEmpty())
                sql = buildIndexFromQueries({column}, table, unique);
        } else if (definition.typeId() == QMetaType::QVariantList || definition.typeId() == QMetaType::QStringList) {
            QStringList columns;
            bool anyUnique = false;
            bool resolved = true;
            // A single "!" makes the whole composite index unique: the list "!a", "-b" gives a
            // unique index on a ASC, b DESC.
            for (const QVariant& spec : definition.toList()) {
                bool unique = false;
                const QString column = singleIndexFrom(spec.toString(), descr, &unique);
                if (column.isEmpty()) {
                    // One unknown column gives up the whole index. Built on the remaining columns,
                    // a unique index would reject rows that the definition allows.
                    resolved = false;
                    break;
                }
                anyUnique = anyUnique || unique;
                columns << column;
            }
            if (resolved && !columns.isEmpty())
                sql = buildIndexFromQueries(columns, table, anyUnique);
        } else {
            LOGE("Unexpected type here: %@", typeNameOf(definition));
            ProgrammingError::raise("Unexpected type in indices creation");
        }
        if (sql.isEmpty()) {
            LOGE("Empty query -> Looks like error in indeice definition");
            continue;
        }
        Statement st;
        if (!st.prepare(db, sql)) {
            LOGE("[ensureIndices]DB error: %s", errmsg(db));
            return;
        }
        const int rc = sqlite3_step(st.stmt);
        // A unique index fails at this step when stored rows already hold duplicates. That is
        // logged, and the loop goes on with the next definition.
        if (rc != SQLITE_DONE)
            LOGE("[ensureIndices:2]DB error: %d: %s", rc, errmsg(db));
    }
}

} // namespace core
