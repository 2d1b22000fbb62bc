/*
 * Checks how dialing plan rules rewrite a number. A rule first decides by its triggers whether it
 * applies, then cuts and adds text at either end, and may pass its result on to chained rules; a
 * plan tries its rules in order and takes the first result. Most single-rule behaviour sits in one
 * table of specifications, numbers and expected results. The other tests cover rule identity
 * within a plan, chaining, the calling code taken from the default account's country, and the
 * stored form. They share the fixture's registry, where that account is looked up.
 */
#include "calling/DialingPlan.h"
#include "CallingFixture.h"

#include <optional>

using calling::DialingPlan;
using calling::DialingPlanRule;
using calling::DialingPlanRuleRef;

namespace {

// Describes a rule so that a table row names only what differs from the defaults. Designated
// initializers must follow the order of declaration, so moving a member here breaks rows that use
// it.
struct RuleSpec {
    std::optional<QString> prefix = std::nullopt;
    std::optional<QString> suffix = std::nullopt;
    // 0 sets no length condition: a rule with just the prefix "1" applies to "1--". A negative
    // length acts like a very large one, so "shorter" holds for "--" while "equal" and "longer" do
    // not.
    qint64 len = 0;
    // 0 asks for exactly len characters, 1 for fewer and 2 for more. Another value, such as 7,
    // does not match even when the length is equal.
    int lenRule = 0;
    // Applies the rule whatever the other triggers say. The prefix and suffix then no longer have
    // to match and serve only to tell how many characters a removal cuts.
    bool always = false;
    bool removePrefix = false;
    bool removeSuffix = false;
    std::optional<QString> addPrefix = std::nullopt;
    std::optional<QString> addSuffix = std::nullopt;
};

// Each call makes a new rule object, which matters where a plan tells rules apart by object. The
// name and the chained rules keep their defaults; tests that need a chain set it afterwards.
DialingPlanRuleRef rule(const RuleSpec& s)
{
    auto r = std::make_shared<DialingPlanRule>();
    r->triggerPrefix = s.prefix;
    r->triggerSuffix = s.suffix;
    r->triggerLen = s.len;
    r->triggerLenRule = s.lenRule;
    r->triggerAlways = s.always;
    r->actionRemoveTriggerPrefix = s.removePrefix;
    r->actionRemoveTriggerSuffix = s.removeSuffix;
    r->actionAddPrefix = s.addPrefix;
    r->actionAddSuffix = s.addSuffix;
    return r;
}

// Stands for a rule that gave no result, which differs from a result with no characters left.
const std::nullopt_t none = std::nullopt;

// Several rows share the same label, so a failure message needs the number as well to point to one
// row.
struct Case {
    const char* what;
    RuleSpec spec;
    QString number;
    std::optional<QString> expected;
};

} // namespace

class DialingPlanTest : public CallingFixture {};

// Removal comes before adding, and a match is cut once: "11-" without its prefix "1" is "1-". For
// "332" with suffix "32" and more than 2 characters asked for, the length 3 passes, the cut leaves
// "3", and adding "12" in front gives "123".
TEST_F(DialingPlanTest, EveryRuleCase)
{
    // The rows called blind combine always with a removal, so the cut goes by length alone. "-213"
    // loses one character at each end, for prefix "1" and suffix "3", and gives "21". "ha21" does
    // not end in "ha2" but still loses three characters, leaving "h" and then "#h". In "abcabc"
    // the prefix "b" takes off the "a".
    const Case cases[] = {
        // Triggers.
        {"prefix abc", {.prefix = "abc", .removePrefix = true}, "0abc", none},
        {"prefix abc", {.prefix = "abc", .removePrefix = true}, " abc", none},
        {"prefix abc", {.prefix = "abc", .removePrefix = true}, "abcabc", "abc"},
        {"prefix abc", {.prefix = "abc", .removePrefix = true}, "abc", ""},
        {"suffix abc", {.suffix = "abc", .removeSuffix = true}, "abcabc", "abc"},
        {"suffix abc", {.suffix = "abc", .removeSuffix = true}, "0abc", "0"},
        {"suffix abc", {.suffix = "abc", .removeSuffix = true}, "abc0", none},
        {"suffix abc", {.suffix = "abc", .removeSuffix = true}, "abc ", none},
        {"suffix abc", {.suffix = "abc", .removeSuffix = true}, "abc", ""},
        {"len 3 equal", {.len = 3, .lenRule = 0, .addPrefix = "#"}, "---", "#---"},
        {"len 3 equal", {.len = 3, .lenRule = 0, .addPrefix = "#"}, "--", none},
        {"len 3 equal", {.len = 3, .lenRule = 0, .addPrefix = "#"}, "----", none},
        {"len 3 equal", {.len = 3, .lenRule = 0, .addPrefix = "#"}, "", none},
        {"len 3 shorter", {.len = 3, .lenRule = 1, .addPrefix = "#"}, "--", "#--"},
        {"len 3 shorter", {.len = 3, .lenRule = 1, .addPrefix = "#"}, "", "#"},
        {"len 3 shorter", {.len = 3, .lenRule = 1, .addPrefix = "#"}, "---", none},
        {"len 3 shorter", {.len = 3, .lenRule = 1, .addPrefix = "#"}, "----", none},
        {"len 3 longer", {.len = 3, .lenRule = 2, .addPrefix = "#"}, "----", "#----"},
        {"len 3 longer", {.len = 3, .lenRule = 2, .addPrefix = "#"}, "---", none},
        {"len 3 longer", {.len = 3, .lenRule = 2, .addPrefix = "#"}, "", none},
        {"negative len", {.len = -1, .lenRule = 1, .addPrefix = "#"}, "--", "#--"},
        {"negative len", {.len = -1, .lenRule = 0, .addPrefix = "#"}, "--", none},
        {"negative len", {.len = -1, .lenRule = 2, .addPrefix = "#"}, "--", none},
        {"unknown len rule", {.len = 3, .lenRule = 7, .addPrefix = "#"}, "---", none},
        {"len 2 longer suffix 32", {.suffix = "32", .len = 2, .lenRule = 2, .removeSuffix = true}, "332", "3"},
        {"len 2 longer suffix 32 add 12",
         {.suffix = "32", .len = 2, .lenRule = 2, .removeSuffix = true, .addPrefix = "12"},
         "332",
         "123"},
        {"prefix 2 framed", {.prefix = "2", .removePrefix = true, .addPrefix = "#", .addSuffix = "#"}, "2", "##"},
        {"prefix 2 len 2 shorter",
         {.prefix = "2", .len = 2, .lenRule = 1, .removePrefix = true, .addPrefix = "#", .addSuffix = "#"},
         "2",
         "##"},
        {"prefix 5 len 5 shorter",
         {.prefix = "5", .len = 5, .lenRule = 1, .removePrefix = true, .addPrefix = "#", .addSuffix = "#"},
         "52",
         "#2#"},
        {"prefix 32 empty add prefix",
         {.prefix = "32", .removePrefix = true, .addPrefix = "", .addSuffix = "#"},
         "321",
         "1#"},
        {"no trigger", {.addPrefix = "#"}, "123", none},
        {"empty prefix trigger", {.prefix = "", .addPrefix = "#"}, "123", none},
        {"empty suffix trigger", {.suffix = "", .addPrefix = "#"}, "123", none},
        {"always", {.always = true, .addPrefix = "#"}, "abcabc", "#abcabc"},
        {"always", {.always = true, .addPrefix = "#"}, "0abc", "#0abc"},
        {"always", {.always = true, .addPrefix = "#"}, "--", "#--"},
        {"always over triggers equal",
         {.prefix = "abc", .suffix = "abc", .len = 3, .lenRule = 0, .always = true, .addPrefix = "#"},
         "--",
         "#--"},
        {"always over triggers shorter",
         {.prefix = "abc", .suffix = "abc", .len = 3, .lenRule = 1, .always = true, .addPrefix = "#"},
         "0abc",
         "#0abc"},
        {"always over triggers longer",
         {.prefix = "abc", .suffix = "abc", .len = 3, .lenRule = 2, .always = true, .addPrefix = "#"},
         "abcabc",
         "#abcabc"},
        // Actions.
        {"remove prefix 1", {.prefix = "1", .removePrefix = true}, "1--", "--"},
        {"remove prefix 1", {.prefix = "1", .removePrefix = true}, "11-", "1-"},
        {"remove prefix 1a1", {.prefix = "1a1", .removePrefix = true}, "1a12", "2"},
        {"remove prefix 1a1", {.prefix = "1a1", .removePrefix = true}, "1a1a1a", "a1a"},
        {"remove prefix 1a1", {.prefix = "1a1", .removePrefix = true}, "1a1", ""},
        {"remove prefix 1a1", {.prefix = "1a1", .removePrefix = true}, "1a", none},
        {"remove suffix 1", {.suffix = "1", .removeSuffix = true}, "--1", "--"},
        {"remove suffix 1", {.suffix = "1", .removeSuffix = true}, "-11", "-1"},
        {"remove suffix 1a1", {.suffix = "1a1", .removeSuffix = true}, "21a1", "2"},
        {"remove suffix 1a1", {.suffix = "1a1", .removeSuffix = true}, "a1a1a1", "a1a"},
        {"remove suffix 1a1", {.suffix = "1a1", .removeSuffix = true}, "1a1", ""},
        {"remove suffix 1a1", {.suffix = "1a1", .removeSuffix = true}, "a1", none},
        {"add prefix x", {.prefix = "1", .addPrefix = "x"}, "1--", "x1--"},
        {"add prefix x", {.prefix = "1", .addPrefix = "x"}, "11-", "x11-"},
        {"add suffix x", {.prefix = "1", .addSuffix = "x"}, "1--", "1--x"},
        {"add suffix x", {.prefix = "1", .addSuffix = "x"}, "11-", "11-x"},
        {"blind cut",
         {.prefix = "1", .suffix = "3", .always = true, .removePrefix = true, .removeSuffix = true},
         "123",
         "2"},
        {"blind cut",
         {.prefix = "1", .suffix = "3", .always = true, .removePrefix = true, .removeSuffix = true},
         "-213",
         "21"},
        {"blind prefix b", {.prefix = "b", .always = true, .removePrefix = true, .addPrefix = "#"}, "abcabc", "#bcabc"},
        {"blind suffix jaj", {.suffix = "2", .always = true, .removeSuffix = true, .addSuffix = "jaj"}, "ba2", "bajaj"},
        {"blind suffix jaj", {.suffix = "2", .always = true, .removeSuffix = true, .addSuffix = "jaj"}, "bez", "bejaj"},
        {"blind suffix --", {.suffix = "2", .always = true, .removeSuffix = true, .addSuffix = "--"}, "2", "--"},
        {"blind suffix --", {.suffix = "2", .always = true, .removeSuffix = true, .addSuffix = "--"}, "22", "2--"},
        {"blind suffix --", {.suffix = "2", .always = true, .removeSuffix = true, .addSuffix = "--"}, "3", "--"},
        {"suffix ha2", {.suffix = "ha2", .always = true, .removeSuffix = true, .addPrefix = "#"}, "ha2", "#"},
        {"suffix ha2", {.suffix = "ha2", .always = true, .removeSuffix = true, .addPrefix = "#"}, "ha21", "#h"},
        {"suffix ha2 567", {.suffix = "ha2", .always = true, .removeSuffix = true, .addPrefix = "567"}, "567", "567"},
        {"suffix 9 567", {.suffix = "9", .always = true, .removeSuffix = true, .addPrefix = "567"}, "89", "5678"},
        // Overlapping removals must neither fail nor read outside the text.
        {"overlap", {.prefix = "12", .suffix = "23", .removePrefix = true, .removeSuffix = true}, "123", ""},
        {"blind overlap",
         {.prefix = "1234", .suffix = "5678", .always = true, .removePrefix = true, .removeSuffix = true},
         "12",
         ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule(c.spec)->applyIfSuitable(c.number), c.expected)
            << c.what << " on \"" << c.number.toStdString() << '"';
}

TEST_F(DialingPlanTest, AddAndRemoveKeepOneEntryPerRuleObject)
{
    DialingPlan plan;
    // A null rule is ignored and leaves no entry in the list.
    plan.addRule(nullptr);
    EXPECT_TRUE(plan.rules().isEmpty());
    const auto a = rule({.prefix = "1"});
    plan.addRule(a);
    // Adding the same object again changes nothing.
    plan.addRule(a);
    EXPECT_EQ(plan.rules().size(), 1);
    // b has the same content as a but is another object, so the plan holds both.
    const auto b = rule({.prefix = "1"});
    plan.addRule(b);
    EXPECT_EQ(plan.rules().size(), 2);
    plan.removeRule(nullptr);
    // Rules that are not in the plan, null among them, are passed over without touching the rest.
    plan.removeRule(rule({}));
    EXPECT_EQ(plan.rules().size(), 2);
    plan.removeRule(a);
    // Comparing the lists compares shared pointers, so this proves that b itself is left and not
    // merely a rule with equal content.
    EXPECT_EQ(plan.rules(), QList<DialingPlanRuleRef>{b});
    plan.removeRule(b);
    EXPECT_TRUE(plan.rules().isEmpty());
}

TEST_F(DialingPlanTest, FirstRuleWithResultWinsAndChainsRunOnIt)
{
    DialingPlan plan;
    plan.addRule(rule({.prefix = "1", .removePrefix = true}));
    plan.addRule(rule({.prefix = "2", .removePrefix = true}));
    // "12b" shows that the plan stops at the first result: the first rule gives "2b", and running
    // the second on it would give "b". "21b" skips the first rule and is cut by the second. "000"
    // fits neither and comes back unchanged.
    const struct {
        QString number;
        QString expected;
        bool match;
    } planCases[] = {{"000", "000", false}, {"12b", "2b", true}, {"21b", "1b", true}};
    for (const auto& c : planCases) {
        // Starts as the opposite of the expected value, so a flag that applyRules() left untouched
        // would fail the check.
        bool match = !c.match;
        EXPECT_EQ(plan.applyRules(c.number, &match), c.expected) << c.number.toStdString();
        EXPECT_EQ(match, c.match) << c.number.toStdString();
    }
    // Starts as true for the same reason: a missing number must set the flag to false as well as
    // give no result.
    bool match = true;
    EXPECT_EQ(plan.applyRules(std::nullopt, &match), std::nullopt);
    EXPECT_FALSE(match);

    const auto r = rule({.prefix = "1", .removePrefix = true, .addPrefix = "a"});
    // Chained rules see the parent's output, so their triggers begin with the "a" it adds. "12-"
    // is cut to "2-", becomes "a2-", and the first chained rule makes it "ba2-".
    r->chainedRules = {rule({.prefix = "a2", .addPrefix = "b"}), rule({.prefix = "a3", .addPrefix = "c"})};
    DialingPlan chained;
    chained.addRule(r);
    // Stored and read back, the chain ("childs") applies as before.
    const DialingPlan reread(chained.presistAsDictionary());
    // "1--" becomes "a--", which no chained rule fits, so the parent's own result stands. "---"
    // does not trigger the parent, and then the chain gives no result either.
    const struct {
        QString number;
        std::optional<QString> expected;
    } chainCases[]
        = {{"---", none}, {"1--", "a--"}, {"12-", "ba2-"}, {"13-", "ca3-"}, {"123-", "ba23-"}, {"132-", "ca32-"}};
    // Running the same cases on both plans shows that the chain survives storing with its order
    // and its actions.
    for (const DialingPlan* p : std::initializer_list<const DialingPlan*>{&chained, &reread})
        for (const auto& c : chainCases)
            EXPECT_EQ(p->rules().first()->applyIfSuitable(c.number), c.expected) << c.number.toStdString();
}

TEST_F(DialingPlanTest, CallingCodeOfTheDefaultAccountsCountry)
{
    // "cc" in the added prefix is a placeholder for the calling code. With no default account it
    // drops out, so "0301234" only loses its zero.
    const auto ccRule = rule({.prefix = "0", .removePrefix = true, .addPrefix = "cc"});
    EXPECT_EQ(ccRule->applyIfSuitable("0301234"), QString("301234"));
    makeDefaultAccount("+49|DE|Germany");
    // The same rule object now gives another result, so the country is looked up when the rule is
    // applied, not when it is built. The plus sign of "+49" is left out.
    EXPECT_EQ(ccRule->applyIfSuitable("0301234"), QString("49301234"));

    // A country record without a calling code gives no result, and the plan goes on.
    core::Askable::destroy();
    // This record has two fields where the one above has three, and no calling code is taken from
    // it.
    makeDefaultAccount("+49|DE");
    DialingPlan plan;
    plan.addRule(ccRule);
    // Takes the number after the first rule gave no result. It gets the original "0301234", not a
    // text already cut by that rule, and adds "!".
    plan.addRule(rule({.prefix = "0", .addSuffix = "!"}));
    EXPECT_EQ(plan.applyRules(QString("0301234")), QString("0301234!"));
}

TEST_F(DialingPlanTest, StoredFormRoundTripsAndBadValuesReadEmpty)
{
    // The fields hold recognisable values, different for each text, so a value lost or swapped
    // between two texts on reading shows up below.
    const QVariantMap stored{{"triggerPrefix", "pref"},
                             {"triggerSuffix", "suff"},
                             {"triggerLen", 1},
                             {"triggerLenRule", 2},
                             {"triggerAlways", true},
                             {"actionRemoveTriggerPrefix", true},
                             {"actionRemoveTriggerSuffix", true},
                             {"actionAddPrefix", "addpref"},
                             {"actionAddSuffix", "addsuff"},
                             {"name", "addname"},
                             {"childs", QVariantList()}};
    const auto read = DialingPlanRule::ruleFromDictionary(stored);
    EXPECT_EQ(read->triggerPrefix, QString("pref"));
    EXPECT_EQ(read->triggerSuffix, QString("suff"));
    EXPECT_EQ(read->triggerLen, 1);
    EXPECT_EQ(read->triggerLenRule, 2);
    EXPECT_TRUE(read->triggerAlways && read->actionRemoveTriggerPrefix && read->actionRemoveTriggerSuffix);
    EXPECT_EQ(read->actionAddPrefix, QString("addpref"));
    EXPECT_EQ(read->actionAddSuffix, QString("addsuff"));
    EXPECT_EQ(read->name, QString("addname"));
    // Writing must give back the same map, with its key names and the empty chain, as accounts
    // store plans in this form.
    EXPECT_EQ(read->presistAsDictionary(), stored);

    // From a missing value and wrong types to a list whose entries are not dictionaries: each must
    // read as a plan without rules, with no entry made for the bad items.
    for (const QVariant& bad : {QVariant(), QVariant("rules"), QVariant(QVariantMap{{"other", 1}}),
                                QVariant(QVariantMap{{"rules", QVariantList{1, "x"}}})})
        EXPECT_TRUE(DialingPlan(bad).rules().isEmpty());

    auto account = makeDefaultAccount();
    DialingPlan plan;
    plan.addRule(read);
    DialingPlan::setDialingPlan(*account, plan);
    // Compares the stored forms, since comparing the rule lists would compare object addresses and
    // not what the rules contain.
    EXPECT_EQ(DialingPlan::dialingPlanOf(*account).presistAsDictionary(), plan.presistAsDictionary());
}
