#pragma once
// Dotted key paths over the defaults store and its nested dictionaries: "balance.type" is the
// value "type" inside the dictionary stored under "balance".
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace settings {

class DefaultsStore;

namespace keypath {

// Nothing when a component is missing or a value on the way is not a dictionary.
QVariant valueAt(const QVariantMap& root, const QString& path);
QVariant valueIn(const DefaultsStore& store, const QString& path);

// Copies the top-level dictionary, places the value (an invalid one removes the key) and stores
// the copy back. False, and nothing written, when a value on the way is not a dictionary.
bool setValueIn(DefaultsStore& store, const QString& path, const QVariant& value);

// The dictionary at the components inside root, created where missing; null when a value on the
// way is not a dictionary. The pointer is valid until root is changed above that level.
QVariantMap* dictionaryAt(QVariantMap& root, const QStringList& components);
// The changeable dictionary held by a value, or null when it holds something else.
QVariantMap* dictionaryIn(QVariant& value);

bool setValueAt(QVariantMap& root, const QString& path, const QVariant& value);
void removeValueAt(QVariantMap& root, const QString& path);

// Merges key by key: dictionaries recursively, a list meeting a list is appended to the old one,
// anything else replaces the old value.
void deepMerge(QVariantMap& target, const QVariantMap& source);

} // namespace keypath
} // namespace settings
