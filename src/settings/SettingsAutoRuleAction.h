#pragma once
// One step of an auto rule: set a value, set a combined text, or remove a key.
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace settings {

class SettingsAutoRuleAction {
public:
    enum Type { SetSimple = 0, SetCombined = 1, Remove = 2 };

    int type = SetSimple;
    QString targetKey;
    QString condition;
    // "s|text", "n|number", "b|bool", "v|key.path", "?K|registryKey"
    QStringList items;

    QVariantMap serialize() const;
    static std::shared_ptr<SettingsAutoRuleAction> settingsAutoRuleActionWithDict(const QVariantMap& dict);

    void applyAction() const;
    QVariant valueForItem(int index) const;
    QString combinedItems() const;

    bool operator==(const SettingsAutoRuleAction& other) const = default;
};

} // namespace settings
