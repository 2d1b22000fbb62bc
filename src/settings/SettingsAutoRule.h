#pragma once
// The actions that run, in order and each under its own condition, after a write of the rule's
// trigger key through the settings facade.
#include "settings/SettingsAutoRuleAction.h"

#include <QList>
#include <QVariantList>
#include <memory>

namespace settings {

class SettingsAutoRule {
public:
    QList<std::shared_ptr<SettingsAutoRuleAction>> actions;

    void addAction(std::shared_ptr<SettingsAutoRuleAction> action) { actions.append(std::move(action)); }
    void mergeWith(const SettingsAutoRule& other) { actions.append(other.actions); }
    void applyRule() const;

    QVariantList serialize() const;
    static std::shared_ptr<SettingsAutoRule> settingsAutoRuleFromArray(const QVariantList& list);
};

} // namespace settings
