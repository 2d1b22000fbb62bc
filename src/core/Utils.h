#pragma once
// Dotted key paths into the user defaults ("a.b.c": defaults key a, then keys of the nested
// dictionaries) and deep copies and comparison of nested collections.
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace core {

class Utils {
public:
    // Invalid when the path leads nowhere.
    static QVariant objectFromUserDefaultsForPath(const QString& path);
    // Rebuilds and replaces the whole top-level entry of the path's head, under the store's lock.
    static void setObjectFromUserDefaultsForPath(const QString& path, const QVariant& value);
    static void removeObjectFromUserDefaultsForPath(const QString& path);

    // A copy of `dictionary` with the value set (or removed) at the path; a missing level, or one
    // that is not a dictionary, becomes a new dictionary.
    static QVariantMap setObject(const QVariant& value, const QString& path, const QVariantMap& dictionary);
    static QVariantMap removeObject(const QString& path, const QVariantMap& dictionary);

    // Values are copied by value already; shared dictionaries inside are copied into new ones.
    static QVariant deepCopy(const QVariant& object);
    static QVariant deepMutableCopy(const QVariant& object) { return deepCopy(object); }
    // Two dictionaries or two arrays compared element by element; anything else is a
    // programming error.
    static bool deepEqual(const QVariant& first, const QVariant& second);
};

} // namespace core
