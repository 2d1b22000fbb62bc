#pragma once
// An account's dialing plan: rules tried in order, the first that gives a result wins. Each
// reader gets its own copy; the account changes only when a copy is stored back.
#include "calling/DialingPlanRule.h"

#include <QList>
#include <QVariant>

namespace accounts {
class MemberProtocol;
}

namespace calling {

class DialingPlan {
public:
    DialingPlan() = default;
    // Anything that is not a dictionary with "rules" reads as an empty plan.
    explicit DialingPlan(const QVariant& stored);

    // No rule, or a rule object already in the plan, changes nothing.
    void addRule(const DialingPlanRuleRef& rule);
    void removeRule(const DialingPlanRuleRef& rule);
    const QList<DialingPlanRuleRef>& rules() const { return list; }

    // Nothing for no input; the input itself when no rule gave a result.
    std::optional<QString> applyRules(const std::optional<QString>& number, bool* anyMatch = nullptr) const;

    QVariantMap presistAsDictionary() const;

    // The account value "dialingPlan", read and written whole.
    static DialingPlan dialingPlanOf(const accounts::MemberProtocol& account);
    static void setDialingPlan(accounts::MemberProtocol& account, const DialingPlan& plan);

private:
    QList<DialingPlanRuleRef> list;
};

} // namespace calling
