#pragma once
// One rewrite rule of an account's dialing plan: triggers that pick numbers, actions that cut and
// add text, and rules chained on its own result.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace calling {

class DialingPlanRule;
using DialingPlanRuleRef = std::shared_ptr<DialingPlanRule>;

class DialingPlanRule {
public:
    enum LengthRule { LengthEqual = 0, LengthShorter = 1, LengthLonger = 2 };

    DialingPlanRule() = default;
    explicit DialingPlanRule(const QVariantMap& dictionary);
    static DialingPlanRuleRef ruleFromDictionary(const QVariantMap& dictionary);

    // An absent text and an empty one differ: an empty trigger is set and matches nothing.
    std::optional<QString> name;
    std::optional<QString> triggerPrefix;
    std::optional<QString> triggerSuffix;
    qint64 triggerLen = 0;
    qint32 triggerLenRule = LengthEqual;
    bool triggerAlways = false;
    bool actionRemoveTriggerPrefix = false;
    bool actionRemoveTriggerSuffix = false;
    // "cc" stands for the calling code of the default account's country.
    std::optional<QString> actionAddPrefix;
    std::optional<QString> actionAddSuffix;
    QList<DialingPlanRuleRef> chainedRules;

    // Nothing when the rule does not apply; the empty text is a result.
    std::optional<QString> applyIfSuitable(const QString& number) const;
    bool shouldTrigger(const QString& number) const;
    QString executeActions(const QString& number) const;

    QVariantMap presistAsDictionary() const;

private:
    // Nothing when "cc" is asked for and the default account's country has no calling code.
    std::optional<QString> runActions(const QString& number) const;

public:
    // The calling code ("49") of the default account's "pbxCountry"; nothing without an account
    // or a usable country record.
    static std::optional<QString> defaultAccountCallingCode(bool* hasAccount);
};

} // namespace calling
