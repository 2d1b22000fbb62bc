#pragma once
// Condition texts of the settings file: "flag", "#key=value", "?B|registryKey=1", "@name",
// "@name=0", evaluated over a settings dictionary, the registry and the named conditions "_C".
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace settings {

class UtilsSettings {
public:
    UtilsSettings() = delete;

    // Over the current content of the defaults store.
    static bool unparseAndEvaluateCondition(const QString& condition);
    static bool unparseAndEvaluateCondition(const QString& condition, const QVariantMap& settings);
    static bool parseDirectCondition(const QString& condition, const QVariantMap& settings);
    static bool checkCondition(const QString& name, const QVariantMap& settings);
    static bool evaluateConditionItem(const QVariantMap& item, const QVariantMap& settings);
    static QVariant condItemValueFor(const QString& operand, const QVariantMap& settings);
    // Loose equality: same kinds compare exactly, other kinds as numbers differing by less than 1.
    static bool smartEqual(const QVariant& a, const QVariant& b);

    // "B" a boolean (default false), "F" a float, "I" an integer (default 0), else the object.
    static QVariant registryValue(QChar kind, const QString& key);
    // A word read as a boolean: after blanks, sign and zeros it begins with Y, y, T, t or 1-9.
    static bool boolValue(const QString& text);
    // The leading decimal number of a text, 0 when it has none.
    static double doubleValue(const QString& text);
    // A number as it is, a boolean as 1 or 0, a text by its leading number, anything else 0.
    static double numberOf(const QVariant& value);
    static bool isText(const QVariant& value);
    static bool isNumber(const QVariant& value);
    static bool isBool(const QVariant& value);
};

} // namespace settings
