/*
 * Converts the account's stored dictionary into rule objects and back, and offers a number to the
 * rules until one gives a result. Rules are held by shared pointers, so copies of a plan share its
 * rule objects, while each reading from the account creates new ones.
 */
#include "calling/DialingPlan.h"

#include "accounts/MemberProtocol.h"

namespace calling {

namespace {
const QString kRules = QStringLiteral("rules");
const QString kAccountKey = QStringLiteral("dialingPlan");
} // namespace

DialingPlan::DialingPlan(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    for (const QVariant& rule : stored.toMap().value(kRules).toList())
        if (rule.typeId() == QMetaType::QVariantMap)
            list.append(DialingPlanRule::ruleFromDictionary(rule.toMap()));
}

void DialingPlan::addRule(const DialingPlanRuleRef& rule)
{
    // Compares pointers, not contents: two rule objects with equal settings are both kept.
    if (rule && !list.contains(rule))
        list.append(rule);
}

void DialingPlan::removeRule(const DialingPlanRuleRef& rule)
{
    if (rule)
        list.removeAll(rule);
}

std::optional<QString> DialingPlan::applyRules(const std::optional<QString>& number, bool* anyMatch) const
{
    if (anyMatch)
        *anyMatch = false;
    if (!number)
        return std::nullopt;
    for (const auto& rule : list) {
        // An empty text is a result too and ends the search; only a rule that gives nothing lets
        // the next one see the number, still unchanged.
        if (const auto result = rule->applyIfSuitable(*number)) {
            if (anyMatch)
                *anyMatch = true;
            return result;
        }
    }
    return number;
}

QVariantMap DialingPlan::presistAsDictionary() const
{
    QVariantList rules;
    for (const auto& rule : list)
        rules.append(rule->presistAsDictionary());
    return {{kRules, rules}};
}

DialingPlan DialingPlan::dialingPlanOf(const accounts::MemberProtocol& account)
{
    return DialingPlan(account.valueForKey(kAccountKey));
}

void DialingPlan::setDialingPlan(accounts::MemberProtocol& account, const DialingPlan& plan)
{
    account.setValueForKey(plan.presistAsDictionary(), kAccountKey);
}

} // namespace calling
