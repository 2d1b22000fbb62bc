#pragma once
// The one facade through which settings are read and written by key: dotted key paths into the
// defaults store ("!" standing for "." on reads), data providers for whole key spaces, the auto
// rules fired by writes, screen lookup, the companions that describe a setting and conditions.
#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>

namespace settings {

class SettingsAutoRule;
class SettingsDataProvider;
class SettingsScreenInfo;

// How a setting's value is shown and edited, from its stored type code "$_st".
enum SettingsValueType {
    vviTextual = 0,
    vviNumber = 1,
    vviBool = 2,
    vviPassword = 3,
    vviDigits = 4,
    vviPhoneNo = 5,
    vviCountry = 6,
    vviDictionary = 7,
    vviList = 8,
};

class SettingsWrapper {
public:
    SettingsWrapper() = delete;

    static void registerDataProvider(std::shared_ptr<SettingsDataProvider> provider);

    static QVariant valueForKey(const QString& key);
    // Then runs the auto rule whose trigger is exactly this key.
    static void setValue(const QVariant& value, const QString& key);
    static bool evaluateCondition(const QString& condition);

    static std::shared_ptr<SettingsScreenInfo> screenForName(const QString& path);
    // Each out-value is filled only when given; the result tells whether the key has a value.
    static bool describeKey(const QString& key, QString* title, QString* placeholder = nullptr,
                            int* valueType = nullptr, QString* hint = nullptr, QVariant* keyboardType = nullptr);
    static QString getDescriptionOfCurrentValueFor(const QString& choicePath);
    static int dataHashFor(const SettingsScreenInfo& screen, const QVariant& parentChooseValue);

    static void clearAutoRules();
    static void addAutoRules(const QMap<QString, std::shared_ptr<SettingsAutoRule>>& rules);
    static void storeAutoRuleInUserDefaults();
    static void clearAutoRulesStoredInUserDefaults();
    static void restoreAutoRuleFromUserDefaults();
    static QMap<QString, std::shared_ptr<SettingsAutoRule>> autoRules();

    // The application's localized text for a key of its strings (the key when it has none).
    static QString localized(const QString& key);
    static int valueTypeOf(const QString& storedTypeCode);

    // Drops the providers and the rule table: a fresh process state, for tests.
    static void reset();
};

} // namespace settings
