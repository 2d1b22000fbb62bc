/*
 * Reads one value at a time out of a settings map whose entries may be stored as bools, numbers or
 * text. The yes/no readers share one parser with three outcomes (yes, no, unreadable), and each
 * decides for itself what unreadable means. Nothing here keeps state.
 */
#include "sip/Settings.h"

#include <algorithm>
#include <optional>

namespace sip::settings {

namespace {

std::optional<bool> readBool(const QVariant& v)
{
    // An absent key arrives as an invalid variant and ends in the default branch, so it counts as
    // unreadable, not as no.
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("yes") || s == QLatin1String("true") || s == QLatin1String("y"))
            return true;
        if (s == QLatin1String("no") || s == QLatin1String("false") || s == QLatin1String("n"))
            return false;
        // Numeric text follows the number rule: "0" and "0.0" are no, "2" is yes.
        bool isNumber = false;
        const double n = s.toDouble(&isNumber);
        if (isNumber)
            return n != 0;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

bool boolOf(const QVariantMap& values, const QString& key) { return readBool(values.value(key)).value_or(false); }

qint64 intOf(const QVariantMap& values, const QString& key)
{
    const QVariant v = values.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    bool ok = false;
    const double n = v.toDouble(&ok);
    // NaN is the one value unequal to itself; it has to go here because clamping would let it
    // through to the cast.
    if (!ok || n != n)
        return 0;
    // A value from outside may be any size: out-of-range doubles must not reach the cast.
    return qint64(std::clamp(n, -9.0e18, 9.0e18));
}

QString stringOf(const QVariantMap& values, const QString& key)
{
    const QVariant v = values.value(key);
    // No conversion takes place: a port stored as the number 5060 gives an empty string.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool isExplicitlyNo(const QVariantMap& values, const QString& key)
{
    const auto b = readBool(values.value(key));
    return b.has_value() && !*b;
}

} // namespace sip::settings
