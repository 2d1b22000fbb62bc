/*
 * Evaluates condition texts over a settings map. The first character of a text selects a named
 * condition or a direct comparison; for the latter the left operand is looked up in the settings,
 * the wrapper or the registry, and smartEqual compares it with what follows the first equals sign.
 * Named conditions are lists under "_C" whose items are joined by and/or. An item's key may itself
 * name a condition, so evaluation can recurse, and a per-thread set of the names in progress ends
 * such loops.
 */
#include "settings/UtilsSettings.h"

#include "core/Askable.h"
#include "core/Collections.h"
#include "core/Log.h"
#include "core/Value.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"

#include <QSet>
#include <cmath>

namespace settings {

namespace {
const QChar kEquals = QLatin1Char('=');

// Names of the named conditions being evaluated on this thread, to stop self-reference.
thread_local QSet<QString> conditionsInProgress;

// Returns text.size() when nothing else is left, so a caller must check the index before using it.
qsizetype skipBlanksSignZeros(const QString& text, qsizetype i)
{
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    return i;
}
} // namespace

bool UtilsSettings::boolValue(const QString& text)
{
    const qsizetype i = skipBlanksSignZeros(text, 0);
    if (i >= text.size())
        return false;
    // For " -01" the index lands on the 1 and the answer is true; "0" runs out of characters above
    // and "no" stops at the n, both false.
    const QChar c = text[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
        || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

double UtilsSettings::doubleValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i, ++digits;
    // Digits are counted on both sides of the point, so ".5" and "5." are numbers while "." or "-"
    // alone gives 0.
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    qsizetype end = i;
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        // The exponent is taken only if a digit follows it: "2e-3" reads as 0.002, but "2em" ends
        // before the e and reads as 2.
        if (j < text.size() && text[j].isDigit() && text[j].unicode() < 128) {
            while (j < text.size() && text[j].isDigit() && text[j].unicode() < 128)
                ++j;
            end = j;
        }
    }
    bool ok = false;
    const double value = text.mid(start, end - start).toDouble(&ok);
    // A number too large for a double, such as "1e999", comes out as 0 rather than infinity.
    return ok && std::isfinite(value) ? value : 0;
}

bool UtilsSettings::isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

bool UtilsSettings::isBool(const QVariant& value) { return value.typeId() == QMetaType::Bool; }

bool UtilsSettings::isNumber(const QVariant& value) { return core::isNumberValue(value); }

double UtilsSettings::numberOf(const QVariant& value)
{
    if (isNumber(value))
        return value.toDouble();
    if (isBool(value))
        return value.toBool() ? 1 : 0;
    if (isText(value))
        return doubleValue(value.toString());
    return 0;
}

bool UtilsSettings::smartEqual(const QVariant& a, const QVariant& b)
{
    // Two texts compare character by character, so "1" and "1.0" differ, although the number 1
    // equals either of them.
    if (isText(a) && isText(b))
        return a.toString() == b.toString();
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (isBool(a) && isBool(b))
        return a.toBool() == b.toBool();
    const bool containerA = a.typeId() == QMetaType::QVariantList || a.typeId() == QMetaType::QVariantMap;
    const bool containerB = b.typeId() == QMetaType::QVariantList || b.typeId() == QMetaType::QVariantMap;
    // Without this, a list or map would count as 0 below and so equal 0 or an unset value.
    if (containerA || containerB)
        return a.typeId() == b.typeId() && a == b;
    const double difference = numberOf(a) - numberOf(b);
    // The bound keeps the cast below defined, since converting a double outside the 32-bit range
    // is undefined behaviour.
    if (!std::isfinite(difference) || std::fabs(difference) >= 2147483648.0)
        return false;
    // The cast cuts towards zero: 1.9 against "1" leaves 0.9, which becomes 0 and is equal; 3
    // against "1" leaves 2 and is not. An unset value counts as 0 and therefore equals "0".
    return static_cast<qint32>(difference) == 0;
}

bool UtilsSettings::unparseAndEvaluateCondition(const QString& condition)
{
    return unparseAndEvaluateCondition(condition, DefaultsStore::standard()->dictionaryRepresentation());
}

bool UtilsSettings::unparseAndEvaluateCondition(const QString& condition, const QVariantMap& settings)
{
    if (condition.startsWith(QLatin1Char('#')))
        return parseDirectCondition(condition.mid(1), settings);
    // The mark stays on the text, because condItemValueFor recognises a registry operand by it.
    if (condition.startsWith(QLatin1Char('?')))
        return parseDirectCondition(condition, settings);
    if (condition.startsWith(QLatin1Char('@'))) {
        const QString named = condition.mid(1);
        const qsizetype equals = named.indexOf(kEquals);
        if (equals < 0)
            return checkCondition(named, settings);
        // "@name=0" holds when the named condition is false: boolValue("0") is false and the two
        // sides agree.
        return checkCondition(named.left(equals), settings) == boolValue(named.mid(equals + 1));
    }
    // A bare "flag" is tested as "flag=1". True passes, and so does a number above 0 and below 2;
    // an unset flag gives 0 - 1 = -1 and fails.
    if (!condition.contains(kEquals))
        return parseDirectCondition(condition + QStringLiteral("=1"), settings);
    return parseDirectCondition(condition, settings);
}

bool UtilsSettings::parseDirectCondition(const QString& condition, const QVariantMap& settings)
{
    const qsizetype equals = condition.indexOf(kEquals);
    if (equals < 0)
        return false;
    // The split is at the first equals sign, so "key=a=b" compares key with "a=b".
    return smartEqual(condItemValueFor(condition.left(equals), settings), condition.mid(equals + 1));
}

QVariant UtilsSettings::condItemValueFor(const QString& operand, const QVariantMap& settings)
{
    if (operand.startsWith(QLatin1Char('@')))
        return checkCondition(operand.mid(1), settings) ? 1 : 0;
    if (operand.startsWith(QLatin1Char('?'))) {
        // Four characters are the least that hold the mark, a kind, the bar and one character of
        // key, as in "?B|x". Other texts after the mark are asked for whole, as an object.
        if (operand.size() >= 4 && operand[2] == QLatin1Char('|')) {
            return registryValue(operand[1], operand.mid(3));
        }
        return core::Askable::askForObject(operand.mid(1));
    }
    if (operand.startsWith(QLatin1Char(':')))
        return SettingsWrapper::valueForKey(operand);
    return keypath::valueAt(settings, operand);
}

QVariant UtilsSettings::registryValue(QChar kind, const QString& key)
{
    switch (kind.unicode()) {
    case 'B': return core::Askable::askForBool(key, false);
    case 'F': return double(core::Askable::askForFloat(key, 0));
    case 'I': return core::Askable::askForInt(key, 0);
    default: return core::Askable::askForObject(key);
    }
}

bool UtilsSettings::checkCondition(const QString& name, const QVariantMap& settings)
{
    // The first element of the list is the operator and the others are item maps. An unknown name
    // gives an empty list and counts as false.
    const QVariantList condition = keypath::valueAt(settings, QStringLiteral("_C")).toMap().value(name).toList();
    if (condition.isEmpty())
        return false;
    if (conditionsInProgress.contains(name)) {
        LOGE("Condition %@ refers to itself, evaluated as false", name);
        return false;
    }
    conditionsInProgress.insert(name);
    // An operator other than "and" works as "or". The first item that differs from isAnd settles
    // the result; a list without items gives true for "and" and false for "or".
    const bool isAnd = condition.first().toString() == QLatin1String("and");
    bool result = isAnd;
    for (qsizetype i = 1; i < condition.size(); ++i) {
        const bool item = evaluateConditionItem(condition[i].toMap(), settings);
        if (item != isAnd) {
            result = item;
            break;
        }
    }
    // The name must come out again, or later evaluations on this thread would take it for a
    // self-reference and answer false.
    conditionsInProgress.remove(name);
    return result;
}

bool UtilsSettings::evaluateConditionItem(const QVariantMap& item, const QVariantMap& settings)
{
    // The looked-up value stands on the left of the ordering tests: with key value 3 and val 5,
    // "LESS" holds. A missing or unknown cmp falls through to equality.
    const QVariant v = condItemValueFor(item.value(QStringLiteral("key")).toString(), settings);
    const QVariant val = item.value(QStringLiteral("val"));
    const QString cmp = item.value(QStringLiteral("cmp")).toString();
    if (cmp == QLatin1String("NOT-EQUAL"))
        return !smartEqual(val, v);
    // Existence is judged by core::isEmptyValue on the value, not by whether the key is present.
    if (cmp == QLatin1String("EXISTS"))
        return !core::isEmptyValue(v);
    if (cmp == QLatin1String("NOT-EXISTS"))
        return core::isEmptyValue(v);
    if (cmp == QLatin1String("LESS"))
        return numberOf(v) < numberOf(val);
    if (cmp == QLatin1String("EQUAL-LESS"))
        return numberOf(v) <= numberOf(val);
    if (cmp == QLatin1String("GREATER"))
        return numberOf(v) > numberOf(val);
    if (cmp == QLatin1String("EQUAL-GREATER"))
        return numberOf(v) >= numberOf(val);
    return smartEqual(val, v);
}

} // namespace settings
