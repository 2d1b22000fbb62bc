#pragma once
// Binds a model class (a QObject whose own Q_PROPERTYs are its columns) to a table of a database
// file in the common folder, then stores, updates, removes and loads its objects without per-class
// code. The row id of every stored or loaded object rides with it, apart from its properties: a
// SQLBonded record carries it itself, any other object in a table beside it.
#include "core/ReflectionHelper.h"
#include "core/SQLBonded.h"
#include "core/SQLiteHelper.h"

#include <optional>

namespace core {

class AutoSerializer {
public:
    using WhereDescription = SQLiteHelper::WhereDescription;

    template <class T> static void bindType(const QString& table, const QString& dbFileName)
    {
        bindType(ReflectionHelper::registerClass<T>(), table, dbFileName);
    }
    // The class must have been registered with ReflectionHelper (the template form does it).
    static void bindType(const QMetaObject* cls, const QString& table, const QString& dbFileName);

    // False (logged) when the insert failed; the object then carries no row id.
    static bool storeData(QObject* object);
    static bool updateData(QObject* object);
    static bool storeOrUpdateData(QObject* object);
    static bool removeData(QObject* object);

    static ObjectRef loadSingleData(const QMetaObject* cls, const WhereDescription& where);
    static QList<ObjectRef> loadData(const QMetaObject* cls, const WhereDescription& where);
    static QList<ObjectRef> loadData(const QMetaObject* cls, const WhereDescription& where, const QStringList& order,
                                     int limit);

    template <class T> static std::shared_ptr<T> loadSingleData(const WhereDescription& where)
    {
        return std::dynamic_pointer_cast<T>(loadSingleData(&T::staticMetaObject, where));
    }
    template <class T>
    static QList<std::shared_ptr<T>> loadData(const WhereDescription& where, const QStringList& order = {},
                                              int limit = 0)
    {
        QList<std::shared_ptr<T>> out;
        for (const ObjectRef& object : loadData(&T::staticMetaObject, where, order, limit))
            out << std::dynamic_pointer_cast<T>(object);
        return out;
    }

    // Every ":table" in the text stands for the class's table.
    static bool execSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls);
    static bool execSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                        const SQLiteHelper::ResultHandler& handler);
    // The same, the statement kept prepared for the next call (SQLiteHelper::execCachedSQL).
    static bool execCachedSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                              const SQLiteHelper::ResultHandler& handler);

    // The class's file is written ahead of its log and readSQL reads it through a connection of
    // its own, so that a reader never waits for a batch's commit. Before the class's first use.
    static void readApart(const QMetaObject* cls);
    // As execSQL, for reads only: on the class's reading connection when it reads apart (what is
    // committed, never a transaction under way), else on its only one.
    static bool readSQL(const QString& sql, const QVariantList& arguments, const QMetaObject* cls,
                        const SQLiteHelper::ResultHandler& handler);

    // The work's stores, updates and removals of the class's table in one transaction
    // (SQLiteHelper::inTransaction).
    static bool inTransaction(const QMetaObject* cls, const std::function<void()>& work);

    // True when the object now carries a row id (taken from its key property when non-zero).
    static bool tryRebind(QObject* object);

    static std::optional<qint64> rowIdOf(const QObject* object);
    static void attachRowId(QObject* object, qint64 rowId);
    // The same for a record whose class is known to be bonded (a reader of whole rows).
    static void attachRowId(SQLBonded& record, qint64 rowId);

private:
    // The object carries no row id any more (its row is gone).
    static void detachRowId(QObject* object);
};

} // namespace core
