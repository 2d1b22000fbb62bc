/*
 * Lists a class's own properties with type texts, and turns objects into property maps and back.
 * Registration stores a factory, a prototype and the ignore list in one locked state; the list
 * calls read that state and cache their answers by class name. Serializing goes through the field
 * list, so ignored properties stay out. Deserializing needs a registered factory, then writes the
 * map's values one by one. The unregistered can still be listed and serialized, but not rebuilt.
 */
#include "core/ReflectionHelper.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Reflected.h"

#include <QDateTime>
#include <QHash>
#include <QMetaProperty>
#include <QUrl>

#include <mutex>

namespace core {

namespace {

// What registration learned about a class. With an empty factory the prototype is null and the
// ignore list empty.
struct ClassRecord {
    ReflectionHelper::Factory factory;
    ObjectRef prototype;
    QStringList ignore;
};

// The mutex is recursive because registerClass runs a factory while holding it, and a constructor
// may call back into this helper on the same thread. Classes are keyed by meta-object, but the
// name table and caches by class name, so two classes must not share a name.
struct State {
    std::recursive_mutex lock;
    QHash<const QMetaObject*, ClassRecord> classes;
    QHash<QString, const QMetaObject*> byName;
    QHash<QString, QStringList> cachedFieldsList;
    QHash<QString, QMap<QString, QString>> cachedFieldsDetails;
};

State& state()
{
    static State s;
    return s;
}

// These names are left out of each listing, and checkProperty answers false for them, because all
// of those go through forEachDeclared.
bool isRootName(const QString& name)
{
    return name == QLatin1String("description") || name == QLatin1String("debugDescription")
        || name == QLatin1String("superclass") || name == QLatin1String("hash");
}

// Callers dereference the pointer straight afterwards, so they count on raise not returning.
void requireClass(const QMetaObject* cls)
{
    if (!cls)
        ProgrammingError::raise("Illegal usage, passed class descriptor can't be NULL!");
}

QString className(const QMetaObject* cls) { return QString::fromLatin1(cls->className()); }

// Type text and whether the value is an object rather than a scalar.
QPair<QString, bool> typeInfo(const QMetaProperty& property)
{
    const QMetaType type = property.metaType();
    switch (type.id()) {
    case QMetaType::Bool: return {"B", false};
    case QMetaType::Int: return {"i", false};
    case QMetaType::UInt: return {"I", false};
    // The letter follows the platform's size of long: "q" where it has 8 bytes, "l" where it has
    // 4.
    case QMetaType::Long: return {sizeof(long) == 8 ? "q" : "l", false};
    case QMetaType::ULong: return {sizeof(long) == 8 ? "Q" : "L", false};
    case QMetaType::LongLong: return {"q", false};
    case QMetaType::ULongLong: return {"Q", false};
    case QMetaType::Short: return {"s", false};
    case QMetaType::UShort: return {"S", false};
    case QMetaType::Char:
    case QMetaType::SChar: return {"c", false};
    case QMetaType::UChar: return {"C", false};
    case QMetaType::Float: return {"f", false};
    case QMetaType::Double: return {"d", false};
    case QMetaType::QString: return {"NSString", true};
    case QMetaType::QDateTime: return {"NSDate", true};
    case QMetaType::QByteArray: return {"NSData", true};
    case QMetaType::QUrl: return {"NSURL", true};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: return {"NSArray", true};
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: return {"NSDictionary", true};
    case QMetaType::QVariant: return {"id", true};
    default: break;
    }
    // Compared outside the switch because a custom type gets its id at run time and can't be a
    // case label.
    if (type == QMetaType::fromType<ObjectRef>())
        return {"id", true};
    // A pointer to a QObject class gives that class's name, or "id" when the type carries no
    // meta-object.
    if (type.flags() & QMetaType::PointerToQObject) {
        if (const QMetaObject* meta = type.metaObject())
            return {className(meta), true};
        return {"id", true};
    }
    // Anything left over is known by its Qt type name. Enumerations count as scalars, all other
    // types here as objects.
    return {QString::fromLatin1(type.name()), !(type.flags() & QMetaType::IsEnumeration)};
}

template <class Fn> void forEachDeclared(const QMetaObject* cls, Fn fn)
{
    // Starting at propertyOffset leaves inherited properties out. The loop has no early exit, so a
    // callback that wants one match must remember it has found it.
    for (int i = cls->propertyOffset(); i < cls->propertyCount(); ++i) {
        const QMetaProperty property = cls->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (!isRootName(name))
            fn(name, property);
    }
}

// Call with the state lock held. An unregistered class gets an empty list, not an error.
QStringList ignoreListOf(const QMetaObject* cls)
{
    auto& s = state();
    auto it = s.classes.constFind(cls);
    return it == s.classes.constEnd() ? QStringList() : it->ignore;
}

// An unset string, date or object reads as no value.
QVariant valueOf(const QVariant& value)
{
    // A null string becomes an invalid variant, while an empty but non-null string is kept as a
    // value.
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().isNull() ? QVariant() : value;
    case QMetaType::QDateTime: return value.toDateTime().isValid() ? value : QVariant();
    case QMetaType::QObjectStar: return value.value<QObject*>() ? value : QVariant();
    default: return isEmptyValue(value) ? QVariant() : value;
    }
}

} // namespace

void ReflectionHelper::registerClass(const QMetaObject* cls, const Factory& factory)
{
    requireClass(cls);
    auto& s = state();
    std::lock_guard lock(s.lock);
    // The first registration with a factory stands. A record made without one can still be
    // replaced by a later call that brings it.
    if (s.classes.contains(cls) && s.classes[cls].factory)
        return;
    ClassRecord record;
    record.factory = factory;
    // Runs under the lock, so the factory must not wait for another thread that needs this helper.
    record.prototype = factory ? factory() : nullptr;
    // A cross-cast from QObject to an unrelated base. It gives null for a null prototype and for a
    // class that isn't Reflected.
    if (auto* reflected = dynamic_cast<Reflected*>(record.prototype.get()))
        record.ignore = reflected->reflectionIgnore();
    s.classes.insert(cls, record);
    s.byName.insert(className(cls), cls);
    // Lists asked for before the ignore list was known are stale.
    s.cachedFieldsList.remove(className(cls));
    s.cachedFieldsDetails.remove(className(cls));
}

// Null for a name that was not registered; deserializeObject passes that on as a null result.
const QMetaObject* ReflectionHelper::classNamed(const QString& name)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    return s.byName.value(name, nullptr);
}

// Hands out the stored instance, not a new one, so callers should ask it questions and leave its
// properties alone.
ObjectRef ReflectionHelper::prototypeOf(const QMetaObject* cls)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.classes.constFind(cls);
    return it == s.classes.constEnd() ? nullptr : it->prototype;
}

QStringList ReflectionHelper::fieldsList(const QMetaObject* cls, QString* outName)
{
    requireClass(cls);
    // Set before the cache lookup, so a cached answer fills it as well.
    if (outName)
        *outName = className(cls);
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.cachedFieldsList.constFind(className(cls));
    if (it != s.cachedFieldsList.constEnd())
        return *it;
    // For a class not yet registered this is empty and the full list is cached; registerClass
    // later drops that entry.
    const QStringList ignore = ignoreListOf(cls);
    QStringList names;
    forEachDeclared(cls, [&](const QString& name, const QMetaProperty&) {
        if (!ignore.contains(name))
            names << name;
    });
    s.cachedFieldsList.insert(className(cls), names);
    return names;
}

// Same filtering and caching as fieldsList, but the map sorts by property name, so declaration
// order is lost.
QMap<QString, QString> ReflectionHelper::fieldsDetailedInfo(const QMetaObject* cls, QString* outName)
{
    requireClass(cls);
    if (outName)
        *outName = className(cls);
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.cachedFieldsDetails.constFind(className(cls));
    if (it != s.cachedFieldsDetails.constEnd())
        return *it;
    const QStringList ignore = ignoreListOf(cls);
    QMap<QString, QString> types;
    forEachDeclared(cls, [&](const QString& name, const QMetaProperty& property) {
        if (!ignore.contains(name))
            types.insert(name, typeTextOf(property));
    });
    s.cachedFieldsDetails.insert(className(cls), types);
    return types;
}

// A writable int count gives "i" and a QString title gives "@". It reads no shared state and so
// takes no lock.
QMap<QString, QString> ReflectionHelper::fieldsRawInfo(const QMetaObject* cls, QString* outName)
{
    requireClass(cls);
    if (outName)
        *outName = className(cls);
    QMap<QString, QString> types;
    forEachDeclared(cls, [&](const QString& name, const QMetaProperty& property) {
        const auto info = typeInfo(property);
        types.insert(name, info.second ? QStringLiteral("@") : info.first);
    });
    return types;
}

// False for an unknown or inherited name as well as for a prefix that doesn't match. With the
// texts built by attributesOf, prefix "Ti" holds for an int property.
bool ReflectionHelper::checkProperty(const QString& name, const QMetaObject* cls, const QString& prefix)
{
    requireClass(cls);
    bool answer = false;
    bool found = false;
    forEachDeclared(cls, [&](const QString& declared, const QMetaProperty& property) {
        if (found || declared != name)
            return;
        found = true;
        answer = attributesOf(property).startsWith(prefix);
    });
    return answer;
}

QString ReflectionHelper::typeTextOf(const QMetaProperty& property) { return typeInfo(property).first; }

// A writable int count gives Ti,N,Vcount. A writable QString title gives T@"NSString",&,N,Vtitle,
// and a read-only one T@"NSString",R,N,Vtitle. The "&" marks writable objects and is left off
// scalars.
QString ReflectionHelper::attributesOf(const QMetaProperty& property)
{
    const auto info = typeInfo(property);
    QString attributes = QStringLiteral("T");
    if (!info.second)
        attributes += info.first;
    else if (info.first == QLatin1String("id"))
        attributes += QLatin1Char('@');
    else
        attributes += QStringLiteral("@\"%1\"").arg(info.first);
    if (!property.isWritable())
        attributes += QStringLiteral(",R");
    else if (info.second)
        attributes += QStringLiteral(",&");
    attributes += QStringLiteral(",N,V") + QString::fromLatin1(property.name());
    return attributes;
}

// Lists by the object's run-time class, so properties declared in its superclasses are not in the
// map. A null object gives an empty map.
QVariantMap ReflectionHelper::serializeObjectRAW(const QObject* object)
{
    QVariantMap map;
    if (!object)
        return map;
    const QMetaObject* cls = object->metaObject();
    // An unregistered class still keeps its ignore list out.
    const auto* reflected = dynamic_cast<const Reflected*>(object);
    const QStringList ignore = reflected ? reflected->reflectionIgnore() : QStringList();
    for (const QString& name : fieldsList(cls)) {
        if (ignore.contains(name))
            continue;
        const QMetaProperty property = cls->property(cls->indexOfProperty(name.toLatin1().constData()));
        // An unset property keeps its key with an invalid value, which deserializeRAWObject turns
        // back into a reset.
        map.insert(name, valueOf(property.read(object)));
    }
    return map;
}

// Key lookup covers inherited and ignored properties too, so a map may set more than serializing
// writes. An unknown key raises, a read-only property is skipped, and a value that doesn't fit is
// logged while the rest go on.
ObjectRef ReflectionHelper::deserializeRAWObject(const QVariantMap& map, const QMetaObject* cls)
{
    requireClass(cls);
    Factory factory;
    {
        auto& s = state();
        std::lock_guard lock(s.lock);
        // Copied out so that the factory runs without the lock. An unregistered class yields an
        // empty record and with it an empty factory.
        factory = s.classes.value(cls).factory;
    }
    if (!factory)
        ProgrammingError::raise("Class %@ is not registered !", className(cls));
    ObjectRef object = factory();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int index = cls->indexOfProperty(it.key().toLatin1().constData());
        if (index < 0)
            ProgrammingError::raise("Class %@ has no property %@", className(cls), it.key());
        const QMetaProperty property = cls->property(index);
        if (!property.isWritable())
            continue; // computed: nothing to set
        // No value resets the property to its default (none for strings, dates and objects).
        if (!property.write(object.get(), it.value()))
            LOGE("Cannot set %@ of %@ to %@", it.key(), className(cls), it.value());
    }
    return object;
}

// Unlike the RAW form this refuses null, because the map must name a class.
QVariantMap ReflectionHelper::serializeObject(const QObject* object)
{
    if (!object)
        ProgrammingError::raise("internall error");
    QVariantMap map = serializeObjectRAW(object);
    map.insert(QStringLiteral("__className"), className(object->metaObject()));
    return map;
}

// A map without a class name raises, but a name that isn't registered returns null, so callers
// must check the result.
ObjectRef ReflectionHelper::deserializeObject(const QVariantMap& map)
{
    if (!map.contains(QStringLiteral("__className")))
        ProgrammingError::raise("Illegal call, please check you code. No class name specified");
    const QMetaObject* cls = classNamed(map.value(QStringLiteral("__className")).toString());
    if (!cls)
        return nullptr;
    QVariantMap values = map;
    // Left in, this key would be looked up as a property and raise.
    values.remove(QStringLiteral("__className"));
    return deserializeRAWObject(values, cls);
}

} // namespace core
