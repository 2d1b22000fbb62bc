/*
 * Turns an action's text items into typed values and applies them to the settings. Each item
 * carries a prefix that picks its type or source, and valueForItem resolves it when the action
 * runs, not when it is loaded. Sets go through SettingsWrapper, while removal works on the
 * defaults store directly; both then synchronize the store.
 */
#include "settings/SettingsAutoRuleAction.h"

#include "core/ProgrammingError.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "settings/UtilsSettings.h"

#include <QLocale>

namespace settings {

namespace {
const QString kType = QStringLiteral("type");
const QString kTargetKey = QStringLiteral("targetKey");
const QString kCondition = QStringLiteral("condition");
const QString kItems = QStringLiteral("items");

// A single-precision number, kept as the double of its shortest text (1.1 stays 1.1).
double singlePrecision(const QString& text)
{
    const float f = float(UtilsSettings::doubleValue(text));
    // For 1.1 one digit gives "1", which is a different float; two digits give "1.1", which
    // matches, so 1.1 is returned and not 1.10000002.
    for (int precision = 1; precision < 9; ++precision) {
        const QString shortest = QString::number(double(f), 'g', precision);
        if (shortest.toFloat() == f)
            return shortest.toDouble();
    }
    // No text of up to eight digits gave the same float back, so its exact double is used.
    return double(f);
}

QString textOf(const QVariant& value)
{
    // Booleans become "1" or "0" here, as toString() would give "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The shortest form that reads back the same keeps 1.1 as "1.1", without padding digits.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (UtilsSettings::isNumber(value))
        return QString::number(value.toLongLong());
    if (value.canConvert<QString>())
        return value.toString();
    return {};
}
} // namespace

QVariantMap SettingsAutoRuleAction::serialize() const
{
    QVariantMap dict{{kType, type}};
    // Empty fields are left out; reading them back gives empty values again, so the round trip
    // keeps the action equal.
    if (!targetKey.isEmpty())
        dict.insert(kTargetKey, targetKey);
    if (!condition.isEmpty())
        dict.insert(kCondition, condition);
    if (!items.isEmpty())
        dict.insert(kItems, items);
    return dict;
}

std::shared_ptr<SettingsAutoRuleAction> SettingsAutoRuleAction::settingsAutoRuleActionWithDict(const QVariantMap& dict)
{
    auto action = std::make_shared<SettingsAutoRuleAction>();
    // A missing type reads as 0, which is SetSimple.
    action->type = dict.value(kType).toInt();
    action->targetKey = dict.value(kTargetKey).toString();
    action->condition = dict.value(kCondition).toString();
    action->items = dict.value(kItems).toStringList();
    return action;
}

QVariant SettingsAutoRuleAction::valueForItem(int index) const
{
    // An index out of range gives an empty string, which matches no prefix and ends in the error
    // below.
    const QString item = items.value(index);
    const QString rest = item.mid(2);
    if (item.startsWith(QLatin1String("s|")))
        return rest;
    if (item.startsWith(QLatin1String("n|")))
        return singlePrecision(rest);
    // Only the first character counts: "b|" and "b|0" are false, while "b|1" and "b|no" are true.
    if (item.startsWith(QLatin1String("b|")))
        return !rest.isEmpty() && rest[0] != QLatin1Char('0');
    if (item.startsWith(QLatin1String("v|")))
        return keypath::valueIn(*DefaultsStore::standard(), rest);
    // In "?K|name" the character K selects the kind of registry value and "name" is the key, hence
    // the cut after three characters.
    if (item.startsWith(QLatin1Char('?')) && item.size() >= 3 && item[2] == QLatin1Char('|')) {
        return UtilsSettings::registryValue(item[1], item.mid(3));
    }
    core::ProgrammingError::raise(QStringLiteral("Unknown type"));
}

QString SettingsAutoRuleAction::combinedItems() const
{
    QString text;
    // The items "s|a" and "b|1" give "a1"; a value with no text form adds nothing.
    for (int i = 0; i < items.size(); ++i)
        text += textOf(valueForItem(i));
    return text;
}

void SettingsAutoRuleAction::applyAction() const
{
    switch (type) {
    case SetSimple:
        // Without this check valueForItem(0) would raise an error on an empty list.
        if (items.isEmpty())
            return;
        SettingsWrapper::setValue(valueForItem(0), targetKey);
        DefaultsStore::standard()->synchronize();
        return;
    case SetCombined:
        if (items.isEmpty())
            return;
        SettingsWrapper::setValue(combinedItems(), targetKey);
        DefaultsStore::standard()->synchronize();
        return;
    case Remove:
        // The key may name a plain value or a secret, so it is removed from both places.
        DefaultsStore::standard()->remove(targetKey);
        DefaultsStore::standard()->removeSecret(targetKey);
        DefaultsStore::standard()->synchronize();
        return;
    // A type outside the enum, as a stored dictionary may hold, is ignored.
    default: return;
    }
}

} // namespace settings
