/*
 * Decides whether a number fits a rule's triggers and rewrites it by cutting and adding text.
 * applyIfSuitable joins the parts: the trigger check, the rule's own actions, then the chained
 * rules on the outcome. A result of nothing means that the rule does not apply and is kept apart
 * from an empty text. Rules are stored as nested dictionaries; storing and applying both recurse
 * through the chain, so a rule must not be reachable from its own chainedRules.
 */
#include "calling/DialingPlanRule.h"

#include "accounts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Transform.h"
#include "settings/Keys.h"

namespace calling {

namespace {

const QString kPrefix = QStringLiteral("triggerPrefix");
const QString kSuffix = QStringLiteral("triggerSuffix");
const QString kLen = QStringLiteral("triggerLen");
const QString kLenRule = QStringLiteral("triggerLenRule");
const QString kAlways = QStringLiteral("triggerAlways");
const QString kRemovePrefix = QStringLiteral("actionRemoveTriggerPrefix");
const QString kRemoveSuffix = QStringLiteral("actionRemoveTriggerSuffix");
const QString kAddPrefix = QStringLiteral("actionAddPrefix");
const QString kAddSuffix = QStringLiteral("actionAddSuffix");
const QString kName = QStringLiteral("name");
const QString kChilds = QStringLiteral("childs");

// A missing key and a value of another type both count as not set, while a stored empty text stays
// set; shouldTrigger treats the two differently.
std::optional<QString> textAt(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// An unset text leaves its key out, so that textAt reads it back as unset.
void putText(QVariantMap& dictionary, const QString& key, const std::optional<QString>& text)
{
    if (text)
        dictionary.insert(key, *text);
}

// Cutting more than the text holds leaves nothing rather than reading outside it.
QString cutFront(const QString& text, qsizetype n) { return n >= text.size() ? QString("") : text.mid(n); }
QString cutBack(const QString& text, qsizetype n)
{
    return n >= text.size() ? QString("") : text.left(text.size() - n);
}

} // namespace

DialingPlanRule::DialingPlanRule(const QVariantMap& d)
    : name(textAt(d, kName))
    , triggerPrefix(textAt(d, kPrefix))
    , triggerSuffix(textAt(d, kSuffix))
    , triggerLen(d.value(kLen).toInt())
    , triggerLenRule(d.value(kLenRule).toInt())
    , triggerAlways(d.value(kAlways).toBool())
    , actionRemoveTriggerPrefix(d.value(kRemovePrefix).toBool())
    , actionRemoveTriggerSuffix(d.value(kRemoveSuffix).toBool())
    , actionAddPrefix(textAt(d, kAddPrefix))
    , actionAddSuffix(textAt(d, kAddSuffix))
{
    for (const QVariant& child : d.value(kChilds).toList())
        if (child.typeId() == QMetaType::QVariantMap)
            chainedRules.append(ruleFromDictionary(child.toMap()));
}

DialingPlanRuleRef DialingPlanRule::ruleFromDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<DialingPlanRule>(dictionary);
}

std::optional<QString> DialingPlanRule::applyIfSuitable(const QString& number) const
{
    if (!triggerAlways && !shouldTrigger(number))
        return std::nullopt;
    const auto acted = runActions(number);
    if (!acted)
        return std::nullopt;
    // Unlike the plan's rules, chained rules do not stop at the first match: each gets the text
    // left by those before it, and one that gives nothing leaves that text as it was.
    QString result = *acted;
    for (const auto& chained : chainedRules)
        if (chained)
            if (const auto next = chained->applyIfSuitable(result))
                result = *next;
    return result;
}

bool DialingPlanRule::shouldTrigger(const QString& number) const
{
    // Unless triggerAlways is on, the triggers that are set must all hold, and a rule with none
    // set does not fire. With prefix "0", length 4 and LengthLonger, "0301234" fires (7 is above
    // 4), but "030" does not.
    bool anySet = false;
    bool all = true;
    if (triggerPrefix) {
        anySet = true;
        all = all && !triggerPrefix->isEmpty() && number.startsWith(*triggerPrefix);
    }
    if (triggerSuffix) {
        anySet = true;
        all = all && !triggerSuffix->isEmpty() && number.endsWith(*triggerSuffix);
    }
    // A length of 0, or a length rule outside 0 to 2, counts as no length trigger.
    if (triggerLen != 0 && triggerLenRule >= LengthEqual && triggerLenRule <= LengthLonger) {
        anySet = true;
        // Compared as unsigned counts, so a negative length is a huge one.
        const auto length = static_cast<quint64>(number.size());
        const auto wanted = static_cast<quint64>(triggerLen);
        const bool holds = triggerLenRule == LengthEqual ? length == wanted
            : triggerLenRule == LengthShorter            ? length < wanted
                                                         : length > wanted;
        all = all && holds;
    }
    return triggerAlways || (anySet && all);
}

// Runs the actions without checking the triggers; a rule that gives nothing comes back as a null
// text.
QString DialingPlanRule::executeActions(const QString& number) const { return runActions(number).value_or(QString()); }

std::optional<QString> DialingPlanRule::runActions(const QString& number) const
{
    QString text = number;
    // Cuts come before additions and go by the trigger's length: "0301234" loses one character for
    // the prefix "0", and adding "+49" then gives "+49301234".
    if (actionRemoveTriggerPrefix)
        text = cutFront(text, triggerPrefix ? triggerPrefix->size() : 0);
    if (actionRemoveTriggerSuffix)
        text = cutBack(text, triggerSuffix ? triggerSuffix->size() : 0);
    if (actionAddPrefix) {
        if (*actionAddPrefix == QLatin1String("cc")) {
            bool hasAccount = false;
            const auto code = defaultAccountCallingCode(&hasAccount);
            // Without a default account the text as cut so far is the result, with neither prefix
            // nor suffix added; an account without a usable calling code makes the whole rule give
            // nothing.
            if (!hasAccount)
                return text;
            if (!code)
                return std::nullopt;
            text.prepend(*code);
        } else {
            text.prepend(*actionAddPrefix);
        }
    }
    if (actionAddSuffix)
        text.append(*actionAddSuffix);
    return text;
}

std::optional<QString> DialingPlanRule::defaultAccountCallingCode(bool* hasAccount)
{
    const QVariant account = core::Askable::askForObject(accounts::kAccountsAccountsDef);
    *hasAccount = !core::isEmptyValue(account);
    if (!*hasAccount)
        return std::nullopt;
    const QVariant record = core::accountValue(account, QStringLiteral("pbxCountry"));
    if (record.typeId() != QMetaType::QString)
        return std::nullopt;
    // A stored record "+49|DE|Germany" becomes a dictionary with cc "+49"; the plus is then
    // removed, so the result is "49".
    const QVariantMap country = core::Transform::transform(record, settings::kCommonCntryTrRev).toMap();
    QString code = country.value(QStringLiteral("cc")).toString();
    code.remove(QLatin1Char('+'));
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

QVariantMap DialingPlanRule::presistAsDictionary() const
{
    QVariantMap d;
    putText(d, kPrefix, triggerPrefix);
    putText(d, kSuffix, triggerSuffix);
    d.insert(kLen, static_cast<qint32>(triggerLen));
    d.insert(kLenRule, triggerLenRule);
    d.insert(kAlways, triggerAlways);
    d.insert(kRemovePrefix, actionRemoveTriggerPrefix);
    d.insert(kRemoveSuffix, actionRemoveTriggerSuffix);
    putText(d, kAddPrefix, actionAddPrefix);
    putText(d, kAddSuffix, actionAddSuffix);
    putText(d, kName, name);
    QVariantList childs;
    for (const auto& chained : chainedRules)
        if (chained)
            childs.append(chained->presistAsDictionary());
    d.insert(kChilds, childs);
    return d;
}

} // namespace calling
