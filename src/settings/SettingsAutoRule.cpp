/*
 * Runs a list of actions in order and converts that list to and from plain dictionaries for
 * storage.
 */
#include "settings/SettingsAutoRule.h"

#include "settings/SettingsWrapper.h"

namespace settings {

void SettingsAutoRule::applyRule() const
{
    const auto steps = actions; // an action may replace the rule table, and with it this rule
    // Each condition is evaluated just before its own action, so it can see what earlier actions
    // wrote.
    for (const auto& action : steps)
        if (action->condition.isEmpty() || SettingsWrapper::evaluateCondition(action->condition))
            action->applyAction();
}

QVariantList SettingsAutoRule::serialize() const
{
    QVariantList list;
    for (const auto& action : actions)
        list << action->serialize();
    return list;
}

std::shared_ptr<SettingsAutoRule> SettingsAutoRule::settingsAutoRuleFromArray(const QVariantList& list)
{
    auto rule = std::make_shared<SettingsAutoRule>();
    // An entry that is no dictionary becomes a default action without items, which does nothing
    // when applied.
    for (const QVariant& entry : list)
        rule->addAction(SettingsAutoRuleAction::settingsAutoRuleActionWithDict(entry.toMap()));
    return rule;
}

} // namespace settings
