/*
 * Reads and changes values at dotted key paths, and copies and compares nested collections. Writes
 * and removals split off the path's first key, let the store update that top-level entry, and hand
 * the rest to setObject or removeObject, which recurse one key per level and return a rebuilt
 * dictionary. Reading instead walks down from a dictionary of all the defaults.
 */
#include "core/Utils.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"
#include "platform/UserDefaults.h"

namespace core {

namespace {

// A shared dictionary is a value type of its own and does not count here, so key paths do not
// descend into it.
bool isDictionary(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

bool isArray(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

QVariantMap dictionaryOf(const QVariant& v) { return isDictionary(v) ? v.toMap() : QVariantMap(); }

} // namespace

QVariant Utils::objectFromUserDefaultsForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    auto& defaults = platform::UserDefaults::standard();
    if (!path.contains(QLatin1Char('.')))
        return defaults.object(path);
    const QStringList parts = path.split(QLatin1Char('.'));
    QVariant level = defaults.dictionaryRepresentation();
    for (const QString& part : parts) {
        if (!isDictionary(level))
            return {};
        // For "a.b" over {a: {b: 5}} the level goes from the whole defaults to {b: 5} and then to
        // 5. A missing key yields an invalid value, which ends the walk.
        level = level.toMap().value(part);
        if (!level.isValid())
            return {};
    }
    return level;
}

void Utils::setObjectFromUserDefaultsForPath(const QString& path, const QVariant& value)
{
    // An invalid value is refused, not taken as a request to remove the key.
    if (!value.isValid()) {
        LOGE("No value to write under the key path %@", path);
        return;
    }
    auto& defaults = platform::UserDefaults::standard();
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        defaults.setObject(path, value);
        return;
    }
    const QString head = path.left(dot);
    const QString tail = path.mid(dot + 1);
    // For "a.b.c" the head is "a" and the tail "b.c". Reading the old entry and building the new
    // one happen inside one update call, so another write under the same head cannot slip in
    // between. The captured references need update to call the function before it returns.
    defaults.update(head,
                    [&](const QVariant& stored) { return QVariant(setObject(value, tail, dictionaryOf(stored))); });
}

void Utils::removeObjectFromUserDefaultsForPath(const QString& path)
{
    auto& defaults = platform::UserDefaults::standard();
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        defaults.removeObject(path);
        return;
    }
    const QString head = path.left(dot);
    const QString tail = path.mid(dot + 1);
    defaults.update(head, [&](const QVariant& stored) { return QVariant(removeObject(tail, dictionaryOf(stored))); });
}

QVariantMap Utils::setObject(const QVariant& value, const QString& path, const QVariantMap& dictionary)
{
    QVariantMap out = dictionary;
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        out.insert(path, value);
        return out;
    }
    const QString head = path.left(dot);
    // Setting 1 at "b.c" in {b: {d: 2}} recurses with "c" into {d: 2} and gives {b: {c: 1, d: 2}};
    // neighbouring keys survive at each level.
    out.insert(head, setObject(value, path.mid(dot + 1), dictionaryOf(out.value(head))));
    return out;
}

QVariantMap Utils::removeObject(const QString& path, const QVariantMap& dictionary)
{
    QVariantMap out = dictionary;
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        out.remove(path);
        return out;
    }
    const QString head = path.left(dot);
    // Removing "b.c" from {b: {c: 1}} leaves {b: {}}: a parent emptied this way stays.
    out.insert(head, removeObject(path.mid(dot + 1), dictionaryOf(out.value(head))));
    return out;
}

QVariant Utils::deepCopy(const QVariant& object)
{
    // A hash comes back as a map, since both kinds are rebuilt as QVariantMap.
    if (isDictionary(object)) {
        QVariantMap out;
        const QVariantMap in = object.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), deepCopy(it.value()));
        return out;
    }
    // A QStringList is not handled here but returned as it is at the end; it holds no nested
    // values to copy.
    if (object.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& v : object.toList())
            out.append(deepCopy(v));
        return out;
    }
    if (const SharedDict shared = sharedDictOf(object))
        return core::ref(std::make_shared<QVariantMap>(deepCopy(*shared).toMap()));
    // Object references also end here, so the copy shares those objects with the original.
    return object;
}

bool Utils::deepEqual(const QVariant& first, const QVariant& second)
{
    if (isDictionary(first) != isDictionary(second) || isArray(first) != isArray(second))
        return false;
    const auto sameElement = [](const QVariant& a, const QVariant& b) {
        if (isDictionary(a) || isArray(a))
            return deepEqual(a, b);
        return a == b;
    };
    if (isDictionary(first)) {
        const QVariantMap a = first.toMap();
        const QVariantMap b = second.toMap();
        // Equal sizes, plus each key of the first found in the second, mean equal key sets.
        if (a.size() != b.size())
            return false;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            // The key is checked separately because value() gives an invalid variant for a missing
            // key, which would match a stored invalid one.
            if (!b.contains(it.key()) || !sameElement(it.value(), b.value(it.key())))
                return false;
        }
        return true;
    }
    if (isArray(first)) {
        // toList brings both array types to one form, so a QStringList ["x"] equals a QVariantList
        // ["x"].
        const QVariantList a = first.toList();
        const QVariantList b = second.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!sameElement(a[i], b[i]))
                return false;
        return true;
    }
    // Reached only when neither value is a collection; a collection against a plain value has
    // already given false.
    ProgrammingError::raise("Unssuported collection?");
}

} // namespace core
