/*
 * Stores objects of bound classes as rows of SQLite tables and builds objects back from those
 * rows. A class is bound once to a table and a database file; the database is opened, and its
 * table made ready, at the first call that needs it. From then on each operation fetches the
 * binding of the object's exact class, turns property values into a column map or back, and leaves
 * the SQL to SQLiteHelper. The row id ties an object to its row and decides between insert and
 * update. Bindings and the row ids of unbonded objects live in process-wide maps, each under its
 * own mutex.
 */
#include "core/AutoSerializer.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/SQLBonded.h"

#include <QHash>
#include <QMetaProperty>

#include <mutex>

namespace core {

namespace {

// The binding of one class. The map holds the lasting entry; callers work on copies, so a change
// meant to stay has to be made in the map under bindLock.
struct TypeProxy {
    bool sqlBondable = false;
    bool primKeyExposed = false;
    const QMetaObject* destClass = nullptr;
    QString tableName;
    // Null until the first use; a failed open leaves it null, so the next call tries again.
    SQLiteHelper::Connection db = nullptr;
    bool readApart = false;
    // A second connection that readSQL alone uses, opened at its first call and only when
    // readApart is set.
    SQLiteHelper::Connection reader = nullptr;
    QString primKeyColumn;
    QString dbFileName;
    QVariantList indices;
    std::shared_ptr<const SQLBonded> bonded;

    QString description() const
    {
        return format(
            "[TypeProxy class:%@, dbFileName:%@, table:%@, primKeyColumn:%@, sqlBondable:%d, primKeyExposed:%d]",
            QString::fromLatin1(destClass->className()), dbFileName, tableName, primKeyColumn, int(sqlBondable),
            int(primKeyExposed));
    }
};

// Guards the binding map and the lazy opening of databases. It is not recursive and is held while
// a table is prepared, so nothing called from there, SQLBonded::prepareRows included, may come
// back for a binding on the same thread.
std::mutex bindLock;
QHash<const QMetaObject*, TypeProxy>& typesBind()
{
    static QHash<const QMetaObject*, TypeProxy> map;
    return map;
}

// Row ids of objects that are not SQLBonded (a bonded record carries its own), by object identity;
// an entry leaves with its object. A removed object keeps an empty entry, so that its watch for
// destruction is not made twice.
std::mutex rowIdLock;
// An absent entry means the object never had a row id, an empty one that it had and lost it, and a
// filled one that it has a row.
QHash<const QObject*, std::optional<qint64>>& rowIds()
{
    static QHash<const QObject*, std::optional<qint64>> map;
    return map;
}

// Null for an object whose class does not also derive from SQLBonded; callers take that as the
// sign to use the rowIds map instead.
SQLBonded* bondedOf(QObject* object) { return dynamic_cast<SQLBonded*>(object); }
const SQLBonded* bondedOf(const QObject* object) { return dynamic_cast<const SQLBonded*>(object); }

QString classNameOf(const QMetaObject* cls) { return QString::fromLatin1(cls->className()); }

// A statement of the callers' own, with ":table" standing for the class's quoted table name.
QString withTable(const QString& sql, const TypeProxy& proxy)
{
    // This is plain text replacement: every ":table" in the statement is exchanged, also within a
    // longer word or a string literal.
    QString text = sql;
    return text.replace(QLatin1String(":table"), SQLiteHelper::quoted(proxy.tableName));
}

// The key column is described once, under its marked name. With the key "primKey", a plain
// "primKey" entry coming from a property is dropped and "#primKey" with type "i" takes its place.
SQLiteHelper::ClassDescription classDescriptionOf(const TypeProxy& proxy)
{
    SQLiteHelper::ClassDescription descr = ReflectionHelper::fieldsDetailedInfo(proxy.destClass);
    if (proxy.sqlBondable) {
        descr.remove(proxy.primKeyColumn);
        descr.insert(QLatin1Char('#') + proxy.primKeyColumn, QStringLiteral("i"));
    }
    return descr;
}

// The binding of the exact class, opened, created or migrated at its first use in a run.
TypeProxy prepared(const QMetaObject* cls)
{
    std::lock_guard lock(bindLock);
    auto it = typesBind().find(cls);
    if (it == typesBind().end())
        ProgrammingError::raise("Class %@ is not registered !", classNameOf(cls));
    TypeProxy& proxy = *it;
    if (!proxy.db) {
        proxy.db = SQLiteHelper::openDB(proxy.dbFileName, true, true);
        if (proxy.db) {
            // First, before any transaction of this run can be open on the connection.
            if (proxy.readApart)
                SQLiteHelper::writeAheadOfLog(proxy.db);
            // The table has to exist in its current form before the record class prepares its
            // rows, and the indices come last because they name columns of that table.
            SQLiteHelper::ensureCompatibility(classDescriptionOf(proxy), proxy.tableName, proxy.db,
                                              format("%@_old", proxy.tableName));
            if (proxy.bonded)
                proxy.bonded->prepareRows(proxy.db, proxy.tableName);
            if (!proxy.indices.isEmpty())
                SQLiteHelper::ensureIndices(proxy.indices, proxy.tableName, proxy.db);
        } else {
            LOGE("Cannot open %@ for %@", proxy.dbFileName, proxy.description());
        }
    }
    // Returned by value, so the caller goes on without the lock. After a failed open the copy
    // carries a null connection.
    return proxy;
}

// The key column is left out because the row id travels separately: a new object whose key
// property still reads 0 must not ask for row 0.
QVariantMap columnValues(QObject* object, const TypeProxy& proxy)
{
    QVariantMap values = ReflectionHelper::serializeObjectRAW(object);
    if (proxy.sqlBondable)
        values.remove(proxy.primKeyColumn);
    return values;
}

// Two conditions must hold: the object has a row id, and its class has a key column to find the
// row by. An unbonded object gets a row id when stored but has no such column, so updating or
// removing it raises.
qint64 requireRowId(QObject* object, const TypeProxy& proxy)
{
    const auto rowId = AutoSerializer::rowIdOf(object);
    if (!rowId)
        ProgrammingError::raise("No primary key defined for object %@", object);
    if (!proxy.sqlBondable)
        ProgrammingError::raise("Class %@ has no key column", classNameOf(proxy.destClass));
    return *rowId;
}

// Copies the row id into the object's own key property, if it has one of a fitting integer type.
// The property lookup needs no check, since primKeyExposed is set only after that property was
// found.
void exposeKey(QObject* object, const TypeProxy& proxy, qint64 rowId)
{
    if (!proxy.primKeyExposed)
        return;
    const QMetaObject* cls = object->metaObject();
    cls->property(cls->indexOfProperty(proxy.primKeyColumn.toLatin1().constData()))
        .write(object, QVariant(qlonglong(rowId)));
}

// The key is taken out before the emptiness test: {primKey: 5, name: "A"} leaves {name: "A"} and
// key 5. With single set, a row without further columns gives null, even if it had a key.
ObjectRef objectFromRow(QVariantMap row, const TypeProxy& proxy, bool single)
{
    QVariant key;
    if (proxy.sqlBondable)
        key = row.take(proxy.primKeyColumn);
    if (single && row.isEmpty())
        return nullptr;
    // Columns a removed property left behind have no property to set.
    const QStringList persisted = ReflectionHelper::fieldsList(proxy.destClass);
    for (auto it = row.begin(); it != row.end();)
        it = persisted.contains(it.key()) ? std::next(it) : row.erase(it);
    ObjectRef object = ReflectionHelper::deserializeRAWObject(row, proxy.destClass);
    // Only bonded classes get here with a key. Objects loaded for other classes carry no row id,
    // so a later store-or-update inserts them anew.
    if (key.isValid()) {
        AutoSerializer::attachRowId(object.get(), key.toLongLong());
        exposeKey(object.get(), proxy, key.toLongLong());
    }
    return object;
}

} // namespace

// Only records the binding; no database is touched yet. Binding a class twice raises, and so does
// a table name that is not a plain identifier.
void AutoSerializer::bindType(const QMetaObject* cls, const QString& table, const QString& dbFileName)
{
    if (!cls)
        ProgrammingError::raise("Illegal usage, passed class descriptor can't be NULL!");
    if (!SQLiteHelper::isIdentifier(table))
        ProgrammingError::raise("Illegal table name '%@'", table);
    std::lock_guard lock(bindLock);
    if (typesBind().contains(cls))
        ProgrammingError::raise("Class %@ is already registered !", classNameOf(cls));
    TypeProxy proxy;
    proxy.destClass = cls;
    proxy.tableName = table;
    proxy.dbFileName = dbFileName;
    // The key name and the indices come from methods of an instance, so one object is made just to
    // be asked.
    const ObjectRef prototype = ReflectionHelper::prototypeOf(cls);
    if (auto* bonded = dynamic_cast<SQLBonded*>(prototype.get())) {
        // Shares ownership with the prototype while pointing at its SQLBonded part, so the
        // prototype lives as long as any copy of the binding.
        proxy.bonded = std::shared_ptr<const SQLBonded>(prototype, bonded);
        proxy.sqlBondable = true;
        proxy.primKeyColumn = bonded->primaryKey();
        if (!SQLiteHelper::isIdentifier(proxy.primKeyColumn))
            ProgrammingError::raise("Illegal key column name '%@'", proxy.primKeyColumn);
        proxy.indices = bonded->indices();
        // A key property of any other kind leaves the key unexposed: the row id is then kept in
        // the record only.
        proxy.primKeyExposed = ReflectionHelper::checkProperty(proxy.primKeyColumn, cls, QStringLiteral("Ti,N,"))
            || ReflectionHelper::checkProperty(proxy.primKeyColumn, cls, QStringLiteral("Tl,N,"))
            || ReflectionHelper::checkProperty(proxy.primKeyColumn, cls, QStringLiteral("Tq,N,"));
    }
    typesBind().insert(cls, proxy);
}

// The binding is looked up by the object's exact class, so a subclass of a bound class needs a
// binding of its own. On failure the object keeps whatever row id it had.
bool AutoSerializer::storeData(QObject* object)
{
    const TypeProxy proxy = prepared(object->metaObject());
    const qint64 rowId = SQLiteHelper::storeData(columnValues(object, proxy), proxy.tableName, proxy.db);
    if (rowId < 0) {
        LOGE("Cannot store %@ in table %@", object, proxy.tableName);
        return false;
    }
    attachRowId(object, rowId);
    exposeKey(object, proxy, rowId);
    return true;
}

bool AutoSerializer::updateData(QObject* object)
{
    const TypeProxy proxy = prepared(object->metaObject());
    const qint64 rowId = requireRowId(object, proxy);
    return SQLiteHelper::updateData(columnValues(object, proxy), {{proxy.primKeyColumn, QVariant(qlonglong(rowId))}},
                                    proxy.tableName, proxy.db, true);
}

// The choice rests on the row id alone, not on the key property; an object that knows its key only
// through the property needs tryRebind first.
bool AutoSerializer::storeOrUpdateData(QObject* object)
{
    return rowIdOf(object) ? updateData(object) : storeData(object);
}

bool AutoSerializer::removeData(QObject* object)
{
    const TypeProxy proxy = prepared(object->metaObject());
    const qint64 rowId = requireRowId(object, proxy);
    if (!SQLiteHelper::removeData({{proxy.primKeyColumn, QVariant(qlonglong(rowId))}}, proxy.tableName, proxy.db))
        return false;
    // Without its row the object is new again: a later store-or-update inserts it.
    detachRowId(object);
    // Zero is the value tryRebind reads as "no row", so the removed object cannot be tied to its
    // old row again.
    exposeKey(object, proxy, 0);
    return true;
}

ObjectRef AutoSerializer::loadSingleData(const QMetaObject* cls, const WhereDescription& where)
{
    const TypeProxy proxy = prepared(cls);
    const QVariantMap row = SQLiteHelper::loadSingleData(where, proxy.tableName, proxy.db);
    return objectFromRow(row, proxy, true);
}

QList<ObjectRef> AutoSerializer::loadData(const QMetaObject* cls, const WhereDescription& where)
{
    return loadData(cls, where, {}, 0);
}

QList<ObjectRef> AutoSerializer::loadData(const QMetaObject* cls, const WhereDescription& where,
                                          const QStringList& order, int limit)
{
    const TypeProxy proxy = prepared(cls);
    QList<ObjectRef> objects;
    for (const QVariantMap& row : SQLiteHelper::loadData(where, proxy.tableName, proxy.db, order, limit))
        objects << objectFromRow(row, proxy, false);
    return objects;
}

bool AutoSerializer::execCachedSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                                   const SQLiteHelper::ResultHandler& handler)
{
    const TypeProxy proxy = prepared(cls);
    return SQLiteHelper::execCachedSQL(withTable(sql, proxy), arguments, handler, proxy.db);
}

bool AutoSerializer::execSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls)
{
    const TypeProxy proxy = prepared(cls);
    return SQLiteHelper::execSQL(withTable(sql, proxy), arguments, proxy.db);
}

bool AutoSerializer::execSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                             const SQLiteHelper::ResultHandler& handler)
{
    const TypeProxy proxy = prepared(cls);
    return SQLiteHelper::execSQL(withTable(sql, proxy), arguments, handler, proxy.db);
}

// Must come after bindType and before the first use of the class, because the log mode is set only
// while the connection is being opened.
void AutoSerializer::readApart(const QMetaObject* cls)
{
    std::lock_guard lock(bindLock);
    auto it = typesBind().find(cls);
    if (it == typesBind().end())
        ProgrammingError::raise("Class %@ is not registered !", classNameOf(cls));
    if (it->db)
        ProgrammingError::raise("Class %@ is in use already: it reads apart from its first use only", classNameOf(cls));
    it->readApart = true;
}

bool AutoSerializer::readSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                             const SQLiteHelper::ResultHandler& handler)
{
    TypeProxy proxy = prepared(cls);
    if (proxy.readApart && proxy.db && !proxy.reader) {
        // The copy was taken earlier, so another thread may have opened the reader meanwhile; the
        // entry is checked again under the lock to open just one. If opening fails, this read uses
        // the main connection and the next call tries again.
        std::lock_guard lock(bindLock);
        TypeProxy& bound = typesBind()[cls];
        if (!bound.reader)
            bound.reader = SQLiteHelper::openReader(bound.dbFileName, true);
        proxy.reader = bound.reader;
    }
    return SQLiteHelper::execSQL(withTable(sql, proxy), arguments, handler, proxy.reader ? proxy.reader : proxy.db);
}

bool AutoSerializer::inTransaction(const QMetaObject* cls, const std::function<void()>& work)
{
    const TypeProxy proxy = prepared(cls);
    return SQLiteHelper::inTransaction(proxy.db, work);
}

// Takes the row id from the key property, "primKey" for unbonded objects: a value of 42 ties the
// object to row 42, while 0 or a value that is no number gives false. The database is not asked
// whether the row exists.
bool AutoSerializer::tryRebind(QObject* object)
{
    if (rowIdOf(object))
        return true;
    const auto* bonded = dynamic_cast<const SQLBonded*>(object);
    const QString key = bonded ? bonded->primaryKey() : QStringLiteral("primKey");
    const QMetaObject* cls = object->metaObject();
    const int index = cls->indexOfProperty(key.toLatin1().constData());
    if (index < 0)
        return false;
    bool ok = false;
    const qlonglong value = cls->property(index).read(object).toLongLong(&ok);
    if (!ok || value == 0)
        return false;
    attachRowId(object, value);
    return true;
}

std::optional<qint64> AutoSerializer::rowIdOf(const QObject* object)
{
    if (const SQLBonded* bonded = bondedOf(object)) {
        std::lock_guard lock(bonded->rowIdLock);
        return bonded->rowId;
    }
    std::lock_guard lock(rowIdLock);
    auto it = rowIds().constFind(object);
    if (it == rowIds().constEnd())
        return std::nullopt;
    return *it;
}

void AutoSerializer::attachRowId(SQLBonded& record, qint64 rowId)
{
    std::lock_guard lock(record.rowIdLock);
    record.rowId = rowId;
}

// Bonded records keep the id themselves; for other objects it goes into the map, keyed by address.
void AutoSerializer::attachRowId(QObject* object, qint64 rowId)
{
    if (SQLBonded* bonded = bondedOf(object)) {
        attachRowId(*bonded, rowId);
        return;
    }
    bool fresh = false;
    {
        std::lock_guard lock(rowIdLock);
        fresh = !rowIds().contains(object);
        rowIds().insert(object, rowId);
    }
    if (fresh) {
        // Connected once per object, at its first entry. Without the removal, a later object
        // created at the same address would inherit the row id. The pointer serves only as a key
        // here and is not followed.
        QObject::connect(object, &QObject::destroyed, [object] {
            std::lock_guard lock(rowIdLock);
            rowIds().remove(object);
        });
    }
}

void AutoSerializer::detachRowId(QObject* object)
{
    if (SQLBonded* bonded = bondedOf(object)) {
        std::lock_guard lock(bonded->rowIdLock);
        bonded->rowId.reset();
        return;
    }
    // The entry is emptied rather than erased, as attachRowId takes a missing entry for a new
    // object and would connect a second time.
    std::lock_guard lock(rowIdLock);
    auto it = rowIds().find(object);
    if (it != rowIds().end())
        it->reset();
}

} // namespace core
