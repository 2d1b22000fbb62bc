#pragma once
// Typed reads of dictionary values, deep merging and filling of missing keys.
#include <QString>
#include <QVariantMap>

namespace core {

class Collections {
public:
    // True for a non-zero number, a true bool, or a text starting (after blanks) with Y, y, T, t
    // or a digit 1-9; else false.
    static bool boolForKey(const QVariantMap& dictionary, const QString& key);
    // Null unless the value is a text.
    static QString stringForKey(const QVariantMap& dictionary, const QString& key);
    // A number's integer value or the leading integer of a text; else 0.
    static qint64 integerForKey(const QVariantMap& dictionary, const QString& key);

    // Dictionaries under the same key merge deeply, arrays are appended to, anything else is
    // replaced or added.
    static void deepMutableAddEntriesFromDictionary(QVariantMap& receiver, const QVariantMap& other);
    // Adds the entries whose key the receiver lacks; existing keys keep their values.
    static void addNonExistingsKeysFrom(QVariantMap& receiver, const QVariantMap& other);
};

// Which value types count as numbers: the integer and floating-point types, or those together
// with bool and the character types (which SQLite stores as integers).
enum class NumberKinds { Arithmetic, WithBoolAndCharacters };
bool isNumberValue(const QVariant& value, NumberKinds kinds = NumberKinds::Arithmetic);

} // namespace core
