/*
 * Reads, writes and removes values in nested QVariantMaps by a path split at its dots. The
 * functions on a map do the walking; those on a store cut off the first component, fetch that
 * top-level value and pass the remaining path on. Reads work on copies, while writes go through
 * pointers into the map itself, so setValueIn changes a copy and stores it back whole.
 */
#include "settings/DefaultsKeyPath.h"

#include "core/Collections.h"

#include "settings/DefaultsStore.h"

namespace settings::keypath {

namespace {
const QChar kDot = QLatin1Char('.');

bool isDictionary(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
} // namespace

QVariant valueAt(const QVariantMap& root, const QString& path)
{
    // A path without a dot gives one component, so the loop is skipped and the root's own value is
    // returned.
    const QStringList components = path.split(kDot);
    QVariant current = root.value(components.first());
    for (qsizetype i = 1; i < components.size(); ++i) {
        // A missing component gives an invalid QVariant, which is no dictionary either, so both
        // cases end here.
        if (!isDictionary(current))
            return {};
        current = current.toMap().value(components[i]);
    }
    return current;
}

QVariant valueIn(const DefaultsStore& store, const QString& path)
{
    const qsizetype dot = path.indexOf(kDot);
    if (dot < 0)
        return store.value(path);
    // For "balance.type" the dot is at 7: "balance" is read from the store and "type" is looked up
    // inside it.
    const QVariant top = store.value(path.left(dot));
    if (!isDictionary(top))
        return {};
    return valueAt(top.toMap(), path.mid(dot + 1));
}

QVariantMap* dictionaryIn(QVariant& value)
{
    if (!isDictionary(value))
        return nullptr;
    // The non-const data() detaches the value first, so changes through the pointer do not show in
    // other copies of it.
    return static_cast<QVariantMap*>(value.data());
}

QVariantMap* dictionaryAt(QVariantMap& root, const QStringList& components)
{
    QVariantMap* current = &root;
    for (const QString& component : components) {
        // operator[] inserts an invalid value for a missing key, which the next step turns into an
        // empty dictionary.
        QVariant& slot = (*current)[component];
        if (!slot.isValid())
            slot = QVariantMap();
        current = dictionaryIn(slot);
        if (!current)
            return nullptr;
    }
    return current;
}

bool setValueAt(QVariantMap& root, const QString& path, const QVariant& value)
{
    QStringList components = path.split(kDot);
    const QString last = components.takeLast();
    QVariantMap* dict = dictionaryAt(root, components);
    if (!dict)
        return false;
    if (value.isValid())
        dict->insert(last, value);
    else
        dict->remove(last);
    return true;
}

void removeValueAt(QVariantMap& root, const QString& path)
{
    QStringList components = path.split(kDot);
    const QString last = components.takeLast();
    QVariantMap* current = &root;
    for (const QString& component : components) {
        // Uses find rather than operator[], so removing a path that does not exist creates no
        // levels on the way.
        auto it = current->find(component);
        if (it == current->end() || !(current = dictionaryIn(*it)))
            return;
    }
    current->remove(last);
}

bool setValueIn(DefaultsStore& store, const QString& path, const QVariant& value)
{
    const qsizetype dot = path.indexOf(kDot);
    if (dot < 0) {
        if (value.isValid())
            store.setValue(path, value);
        else
            store.remove(path);
        return true;
    }
    const QString first = path.left(dot);
    const QVariant top = store.value(first);
    // A missing top-level value is accepted: toMap() then gives an empty map and the dictionary is
    // created by this write.
    if (top.isValid() && !isDictionary(top))
        return false;
    QVariantMap copy = top.toMap();
    // Levels created before a refusal exist in the copy only, so the store stays as it was.
    if (!setValueAt(copy, path.mid(dot + 1), value))
        return false;
    store.setValue(first, copy);
    return true;
}

void deepMerge(QVariantMap& target, const QVariantMap& source)
{
    core::Collections::deepMutableAddEntriesFromDictionary(target, source);
}

} // namespace settings::keypath
