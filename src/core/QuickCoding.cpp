/*
 * Copies an object's own declared properties into a variant map and back. Encoding writes the
 * layout hash first, then the values it can archive, and nests registered objects as maps of their
 * own. Decoding walks the target's properties rather than the archive's keys, so unknown keys are
 * ignored. It uses the hash to decide what a missing key means. The factory table is the one state
 * shared between calls, and a read-write lock guards it.
 */
#include "core/QuickCoding.h"

#include "core/Log.h"

#include <QDateTime>
#include <QHash>
#include <QMetaProperty>
#include <QReadWriteLock>
#include <QUrl>

namespace core {

namespace {

const QString hashKey = QStringLiteral("h4");
const QString classKey = QStringLiteral("__className");

// Guards registry(). It isn't recursive, so no factory call or nested decode may run while it is
// held.
QReadWriteLock registryLock;
QHash<QString, QuickCoding::Factory>& registry()
{
    // Built on first use. Callers hold registryLock around each access, because the reference
    // returned here carries no lock of its own.
    static QHash<QString, QuickCoding::Factory> classes;
    return classes;
}

// Goes by the outer type alone: the elements of a list or map are not looked at. Custom types and
// enumerations answer false.
bool isArchivableValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap: return true;
    default: return false;
    }
}

// A stored object: an archive map with a class name.
bool isObjectArchive(const QVariant& value)
{
    // A plain map property without the class key stays an ordinary value.
    return value.typeId() == QMetaType::QVariantMap && value.toMap().contains(classKey);
}

} // namespace

quint32 QuickCoding::layoutHash(const QMetaObject* meta)
{
    // Own property names in declaration order, without their types: renaming or reordering changes
    // the hash, changing a type doesn't. With no own properties the result is the start value,
    // 2166136261.
    QByteArray names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names += meta->property(i).name();
    // FNV-1a: the same on every run, unlike Qt's seeded hashing.
    quint32 hash = 2166136261u;
    for (char c : std::as_const(names)) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

void QuickCoding::registerClass(const QString& className, Factory factory)
{
    QWriteLocker lock(&registryLock);
    registry().insert(className, std::move(factory));
}

bool QuickCoding::isRegistered(const QString& className)
{
    QReadLocker lock(&registryLock);
    return registry().contains(className);
}

// Skipped properties leave no key: null objects, objects of unregistered classes, and types
// outside isArchivableValue. Decoding with the same layout resets those to their defaults.
void QuickCoding::quickEncode(const QObject* object, QVariantMap& encoder)
{
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    encoder.insert(hashKey, layoutHash(meta));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(object);
        const QString name = QString::fromLatin1(property.name());
        if (value.metaType() == QMetaType::fromType<ObjectRef>()) {
            const ObjectRef inner = value.value<ObjectRef>();
            if (inner && isRegistered(QString::fromLatin1(inner->metaObject()->className())))
                encoder.insert(name, encodeObject(inner.get()));
            continue;
        }
        if (isArchivableValue(value))
            encoder.insert(name, value);
    }
}

// Needs a non-null object, since the class name is read from it. The name goes in last, so it wins
// over a property with the same key.
QVariantMap QuickCoding::encodeObject(const QObject* object)
{
    QVariantMap archive;
    quickEncode(object, archive);
    archive.insert(classKey, QString::fromLatin1(object->metaObject()->className()));
    return archive;
}

ObjectRef QuickCoding::decodeObject(const QVariantMap& archive)
{
    const QString className = archive.value(classKey).toString();
    Factory factory;
    {
        // The factory is copied out and run after the lock is released, because quickDecode can
        // come back here for nested objects.
        QReadLocker lock(&registryLock);
        factory = registry().value(className);
    }
    if (!factory) {
        LOGE("Archived object of class \"%@\" not restored: the class is not allowed in archives", className);
        return {};
    }
    ObjectRef object = factory();
    if (object)
        quickDecode(object.get(), archive);
    return object;
}

// If the archive holds name and age but no photo, an equal hash sets photo to null. With a
// different hash, photo keeps the value it had before the call.
void QuickCoding::quickDecode(QObject* object, const QVariantMap& decoder)
{
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    bool hashOk = false;
    // A missing or non-numeric hash leaves hashOk false, so the archive counts as another layout.
    const quint32 stored = decoder.value(hashKey).toUInt(&hashOk);
    const bool sameLayout = hashOk && stored == layoutHash(meta);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable())
            continue;
        const QString name = QString::fromLatin1(property.name());
        const auto found = decoder.constFind(name);
        QVariant value;
        if (found == decoder.cend()) {
            if (!sameLayout)
                continue;
            value = QVariant(property.metaType()); // absent: the layout's "nil"
        } else if (isObjectArchive(*found)) {
            if (property.metaType() != QMetaType::fromType<ObjectRef>()) {
                LOGE("Archived object for %@.%@ not restored: the property holds no object", meta->className(), name);
                continue;
            }
            // A refused class comes back null, and that null is written over the property's
            // current object.
            value = QVariant::fromValue(decodeObject(found->toMap()));
        } else {
            value = *found;
        }
        if (!property.write(object, value))
            LOGE("Archived value for %@.%@ not restored: %@ does not fit", meta->className(), name, typeNameOf(value));
    }
}

} // namespace core
