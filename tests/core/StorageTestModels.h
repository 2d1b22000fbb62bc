/*
 * Provides small classes whose Qt properties stand for table columns, each built for one situation
 * in storage or reflection: every column type, inheritance, a chosen key, a type without a column,
 * no properties at all, and one table changing with its class. The property declarations are what
 * the meta object exposes; the macro beside them only supplies the accessors and the field. A
 * property and its macro line must therefore agree in type and names.
 */
#pragma once
// Model classes the storage and reflection tests persist and inspect.
#include "core/Reflected.h"
#include "core/SQLBonded.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <QVariantList>

namespace storage_test {

// Writes getter, setter and a value-initialised field, so numbers start at 0 and flags at false.
// It ends in a private section: whatever follows it in a class is private until the next access
// label, which is why Person and Derived open a public one before their overrides. The setter
// emits no signal.
#define SP_PROP(type, name, setter)                                                                                    \
public:                                                                                                                \
    type name() const { return m_##name; }                                                                             \
    void setter(const type& v) { m_##name = v; }                                                                       \
                                                                                                                       \
private:                                                                                                               \
    type m_##name{};

// Key column "primKey" (not a property), one property of every column type.
class Note : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(qlonglong big READ big WRITE setBig)
    Q_PROPERTY(double ratio READ ratio WRITE setRatio)
    Q_PROPERTY(bool flag READ flag WRITE setFlag)
    Q_PROPERTY(QDateTime when READ when WRITE setWhen)
    SP_PROP(QString, text, setText)
    SP_PROP(int, count, setCount)
    SP_PROP(qlonglong, big, setBig)
    SP_PROP(double, ratio, setRatio)
    SP_PROP(bool, flag, setFlag)
    SP_PROP(QDateTime, when, setWhen)
};

// Adds no property of its own, only a meta object with its own class name; all the columns it
// could have are inherited from Note.
class SpecialNote : public Note {
    Q_OBJECT
};

// Exposed key "pid", a unique descending index on the name, a property kept out.
class Person : public QObject, public core::SQLBonded, public core::Reflected {
    Q_OBJECT
    Q_PROPERTY(int pid READ pid WRITE setPid)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int age READ age WRITE setAge)
    Q_PROPERTY(QVariantList scratch READ scratch WRITE setScratch)
    SP_PROP(int, pid, setPid)
    SP_PROP(QString, name, setName)
    SP_PROP(int, age, setAge)
    SP_PROP(QVariantList, scratch, setScratch)
public:
    // Here the key is also a declared property, so an object can show its own id, unlike Note,
    // whose key column has no property.
    QString primaryKey() const override { return QStringLiteral("pid"); }
    // The exclamation mark asks for a unique index and the minus for descending order.
    QVariantList indices() const override { return {QStringLiteral("!-name")}; }
    // A variant list has no column type, so without this entry inserts would fail as they do for
    // Broken.
    QStringList reflectionIgnore() const override { return {QStringLiteral("scratch")}; }
};

// A list property that has no column and is not ignored: every insert fails.
class Broken : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QVariantList tags READ tags WRITE setTags)
    SP_PROP(QString, name, setName)
    SP_PROP(QVariantList, tags, setTags)
};

// Nothing but the key column.
class KeyOnly : public QObject, public core::SQLBonded {
    Q_OBJECT
};

// Two classes of one file.
class Alpha : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    SP_PROP(QString, name, setName)
};

// Its property differs from Alpha's in name and type, so rows or columns mixed up between the two
// would show.
class Beta : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    SP_PROP(int, value, setValue)
};

// A class whose file is read apart from its writes.
class Reading : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    SP_PROP(QString, text, setText)
};

// One table through three versions of its class.
class ItemV1 : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int size READ size WRITE setSize)
    SP_PROP(QString, name, setName)
    SP_PROP(int, size, setSize)
};

// Widens size from int to 64 bits and adds color, so one step covers both a changed column type
// and a new column.
class ItemV2 : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(qlonglong size READ size WRITE setSize)
    Q_PROPERTY(QString color READ color WRITE setColor)
    SP_PROP(QString, name, setName)
    SP_PROP(qlonglong, size, setSize)
    SP_PROP(QString, color, setColor)
};

// Drops name and size and keeps only color, the column that the second version brought in.
class ItemV3 : public QObject, public core::SQLBonded {
    Q_OBJECT
    Q_PROPERTY(QString color READ color WRITE setColor)
    SP_PROP(QString, color, setColor)
};

// Reflection: own properties only, an ignore list, the type texts.
class Base : public QObject {
    Q_OBJECT
    Q_PROPERTY(int inherited READ inherited WRITE setInherited)
    SP_PROP(int, inherited, setInherited)
};

// QObject's side comes first among the bases, as moc requires. The property fixed declares no
// WRITE, so it is read-only through the meta object although the macro still gives it a setter.
// The names pid and pidx differ by one letter at the end, which catches a comparison by prefix.
class Derived : public Base, public core::Reflected {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool on READ on WRITE setOn)
    Q_PROPERTY(QVariant anything READ anything WRITE setAnything)
    Q_PROPERTY(int pid READ pid WRITE setPid)
    Q_PROPERTY(int pidx READ pidx WRITE setPidx)
    Q_PROPERTY(int fixed READ fixed)
    Q_PROPERTY(uint u READ u WRITE setU)
    Q_PROPERTY(float f READ f WRITE setF)
    Q_PROPERTY(QDateTime at READ at WRITE setAt)
    Q_PROPERTY(qlonglong wide READ wide WRITE setWide)
    Q_PROPERTY(QString hidden READ hidden WRITE setHidden)
    SP_PROP(QString, title, setTitle)
    SP_PROP(bool, on, setOn)
    SP_PROP(QVariant, anything, setAnything)
    SP_PROP(int, pid, setPid)
    SP_PROP(int, pidx, setPidx)
    SP_PROP(int, fixed, setFixed)
    SP_PROP(uint, u, setU)
    SP_PROP(float, f, setF)
    SP_PROP(QDateTime, at, setAt)
    SP_PROP(qlonglong, wide, setWide)
    SP_PROP(QString, hidden, setHidden)
public:
    // Names a property that is otherwise ordinary, readable and writable, so its absence can only
    // come from this list.
    QStringList reflectionIgnore() const override { return {QStringLiteral("hidden")}; }
};

#undef SP_PROP

} // namespace storage_test
