/*
 * Reads loosely typed dictionary values as a bool, text or integer, falling back to false, a null
 * text or 0 when the type does not fit. It also combines dictionaries, either merging nested
 * content or just filling in missing keys. The readers look at the stored type first, so a missing
 * key, which yields an invalid value, takes the fallback too.
 */
#include "core/Collections.h"

#include <QVariantList>

namespace core {

namespace {
bool isArray(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}
} // namespace

bool isNumberValue(const QVariant& value, NumberKinds kinds)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    // Bool and the character types count only on request, so callers using the default kinds must
    // handle bool themselves, as the readers below do.
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return kinds == NumberKinds::WithBoolAndCharacters;
    default: return false;
    }
}

bool Collections::boolForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant v = dictionary.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumberValue(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return false;
        // Skips one sign and the leading zeros, so that the first digit that matters decides:
        // "+007" reaches the 7 and is true, while "-0" runs out of text and "0.5" stops at the
        // point.
        qsizetype i = 0;
        if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
            i = 1;
        while (i < t.size() && t[i] == QLatin1Char('0'))
            ++i;
        if (i < t.size() && t[i] >= QLatin1Char('1') && t[i] <= QLatin1Char('9'))
            return true;
        // Looks at the first character again, not at the place the scan reached, so "Yes" is true
        // but "+yes" is not.
        const QChar c = t[0].toLower();
        return c == QLatin1Char('y') || c == QLatin1Char('t');
    }
    return false;
}

QString Collections::stringForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant v = dictionary.value(key);
    // Numbers are not converted to text; they answer null as well.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

qint64 Collections::integerForKey(const QVariantMap& dictionary, const QString& key)
{
    const QVariant v = dictionary.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble()); // truncated, not rounded
    if (isNumberValue(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        qsizetype end = 0;
        if (end < t.size() && (t[end] == QLatin1Char('+') || t[end] == QLatin1Char('-')))
            ++end;
        // isDigit also accepts digits of other scripts, so the code check limits the run to ASCII.
        while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
            ++end;
        // "12abc" gives 12. Without digits, or with a number too large for 64 bits, the conversion
        // fails and the answer is 0.
        bool ok = false;
        const qint64 n = t.left(end).toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

void Collections::deepMutableAddEntriesFromDictionary(QVariantMap& receiver, const QVariantMap& other)
{
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        const QVariant mine = receiver.value(it.key());
        if (mine.typeId() == QMetaType::QVariantMap && it.value().typeId() == QMetaType::QVariantMap) {
            // Works on a copy of the nested dictionary, so the merged result has to be put back
            // under its key.
            QVariantMap merged = mine.toMap();
            deepMutableAddEntriesFromDictionary(merged, it.value().toMap());
            receiver.insert(it.key(), merged);
        } else if (isArray(mine) && isArray(it.value())) {
            // The receiver's elements come first and duplicates stay: [1, 2] and [2, 3] give [1,
            // 2, 2, 3]. A string list ends up as a variant list.
            QVariantList appended = mine.toList();
            appended.append(it.value().toList());
            receiver.insert(it.key(), appended);
        } else {
            receiver.insert(it.key(), it.value());
        }
    }
}

void Collections::addNonExistingsKeysFrom(QVariantMap& receiver, const QVariantMap& other)
{
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        if (!receiver.contains(it.key()))
            receiver.insert(it.key(), it.value());
}

} // namespace core
