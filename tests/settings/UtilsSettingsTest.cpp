/*
 * Pins down how condition strings and condition items are evaluated against a settings map, and
 * how loosely typed values are read as equal, true or numeric. A parameterised table sends whole
 * condition strings through the parser, while the plain tests call the item, named-condition and
 * reading helpers directly. Named conditions sit in the map under _C as a list, an operator word
 * followed by items, so one condition can lead to another. Operands that start with ? read
 * constants registered with core::Askable instead of the map.
 */
#include "SettingsFixture.h"

#include "settings/UtilsSettings.h"

using namespace settings;

namespace {

// val is text even for numbers, so an item compares a typed setting with a string, as a literal in
// a condition string does.
QVariantMap item(const QString& key, const QString& val, const QString& cmp)
{
    return {{"key", key}, {"val", val}, {"cmp", cmp}};
}

struct ConditionCase {
    const char* condition;
    QVariant flag; // the setting "flag"; invalid: absent
    bool expected;
};

// SettingsFixture supplies the test environment; WithParamInterface only adds GetParam(), which is
// why both bases are needed.
class ConditionTable : public SettingsFixture, public ::testing::WithParamInterface<ConditionCase> {};

} // namespace

class UtilsSettingsTest : public SettingsFixture {};

TEST_P(ConditionTable, EvaluatesOverTheSettings)
{
    const ConditionCase& c = GetParam();
    // The lists yes and no hold an operator without items: an empty "and" counts as true and an
    // empty "or" as false. flagOn depends on the setting that the case inserts below.
    QVariantMap settingsDict{
        {"text", "abc"},
        {"nested", QVariantMap{{"deep", QVariantMap{{"value", 7}}}}},
        {"_C",
         QVariantMap{
             {"yes", QVariantList{"and"}},
             {"no", QVariantList{"or"}},
             {"flagOn", QVariantList{"and", item("flag", "1", "EQUAL")}},
         }},
    };
    // An invalid QVariant put into the map would still leave the key present, so an absent setting
    // is made by not inserting it.
    if (c.flag.isValid())
        settingsDict.insert("flag", c.flag);
    // reg.off and reg.none, which the table also uses, are left unregistered on purpose: their
    // cases expect a missing constant to equal 0.
    core::Askable::registerConstValue(true, "reg.on");
    core::Askable::registerConstValue(QString("abc"), "reg.text");
    EXPECT_EQ(UtilsSettings::unparseAndEvaluateCondition(QString::fromUtf8(c.condition), settingsDict), c.expected);
}

// A bare name is expected to act like name=1. Against a literal the numbers match by their whole
// part: 1.5 passes for 1, and 0 passes for -0.5, while text must match exactly, so ABC differs
// from abc. A path that ends in a map, or goes on below a plain text, gives false.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionTable,
    ::testing::Values(
        // loose equality of "flag" with 1
        ConditionCase{"flag", true, true}, ConditionCase{"flag", 1, true}, ConditionCase{"flag", 1.5, true},
        ConditionCase{"flag", QString("1"), true}, ConditionCase{"flag", QString("yes"), false},
        ConditionCase{"flag", false, false}, ConditionCase{"flag", 2, false}, ConditionCase{"flag", {}, false},
        ConditionCase{"flag=0", {}, true}, ConditionCase{"flag=abc", QString("abc"), true},
        ConditionCase{"flag=ABC", QString("abc"), false}, ConditionCase{"flag=-0.5", 0, true},
        // "#" direct conditions need "="
        ConditionCase{"#flag", true, false}, ConditionCase{"#flag=1", true, true},
        // registry operands
        ConditionCase{"?B|reg.on", {}, false}, ConditionCase{"?B|reg.on=1", {}, true},
        ConditionCase{"?B|reg.off=0", {}, true}, ConditionCase{"?reg.text=abc", {}, true},
        ConditionCase{"?S|reg.text=abc", {}, true}, ConditionCase{"?I|reg.none=0", {}, true},
        // named conditions
        ConditionCase{"@yes", {}, true}, ConditionCase{"@no", {}, false}, ConditionCase{"@missing", {}, false},
        ConditionCase{"@yes=0", {}, false}, ConditionCase{"@no=0", {}, true}, ConditionCase{"@no=false", {}, true},
        ConditionCase{"@flagOn", 1, true}, ConditionCase{"@flagOn=1", 0, false}, ConditionCase{"@yes=1", {}, true},
        // operands reading named conditions and key paths
        ConditionCase{"#@yes=1", {}, true}, ConditionCase{"nested.deep.value=7", {}, true},
        ConditionCase{"nested.deep=7", {}, false}, ConditionCase{"text.x", {}, false},
        // the literal is everything after the first "="
        ConditionCase{"flag=b=c", QString("b=c"), true}));

TEST_F(UtilsSettingsTest, ConditionItemsCompareAsTheOperatorSays)
{
    // EQUAL works on whole parts but LESS on the full number, so 5 against 5.9 satisfies both. For
    // the ordering operators an absent setting counts as 0, which is above -1 but not above 0, and
    // "abc" counts as 0 too, hence less than 10. The unknown operator ODD falls back to equality.
    const QVariantMap s{{"five", 5}, {"text", "abc"}, {"yes", true}};
    const struct {
        const char* key;
        const char* val;
        const char* cmp;
        bool expected;
    } cases[] = {
        {"five", "5.9", "EQUAL", true},      {"five", "5.9", "LESS", true},      {"five", "5", "LESS", false},
        {"five", "5", "EQUAL-LESS", true},   {"five", "4", "GREATER", true},     {"five", "5", "EQUAL-GREATER", true},
        {"absent", "-1", "GREATER", true},   {"absent", "0", "GREATER", false},  {"five", "6", "NOT-EQUAL", true},
        {"five", "5", "NOT-EQUAL", false},   {"five", "x", "EXISTS", true},      {"absent", "x", "EXISTS", false},
        {"absent", "x", "NOT-EXISTS", true}, {"five", "x", "NOT-EXISTS", false}, {"text", "abc", "EQUAL", true},
        {"text", "abc", "ODD", true},        {"yes", "1", "EQUAL", true},        {"text", "10", "LESS", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilsSettings::evaluateConditionItem(item(c.key, c.val, c.cmp), s), c.expected)
            << c.key << " " << c.cmp << " " << c.val;
}

TEST_F(UtilsSettingsTest, NamedConditionsCombineAndChain)
{
    // With a=1 and b=0, both fails on its second item and any passes on its first. chained then
    // asks for any to equal 1 and both to equal 0, so a false condition can satisfy an item. The
    // capital OR shows that the operator word ignores case.
    const QVariantMap s{
        {"a", 1},
        {"b", 0},
        {"_C",
         QVariantMap{
             {"both", QVariantList{"and", item("a", "1", "EQUAL"), item("b", "1", "EQUAL")}},
             {"any", QVariantList{"OR", item("a", "1", "EQUAL"), item("b", "1", "EQUAL")}},
             {"chained", QVariantList{"and", item("@any", "1", "EQUAL"), item("@both", "0", "EQUAL")}},
         }},
    };
    EXPECT_FALSE(UtilsSettings::checkCondition("both", s));
    EXPECT_TRUE(UtilsSettings::checkCondition("any", s));
    EXPECT_TRUE(UtilsSettings::checkCondition("chained", s));
}

TEST_F(UtilsSettingsTest, ConditionsThatReferToThemselvesStopAsFalse)
{
    // Evaluating self meets @self again, which counts as false, so the item comparing it with 1
    // fails as well. ping goes through pong back to ping, and the message names ping, the
    // condition that was entered twice.
    const QVariantMap s{{"_C",
                         QVariantMap{
                             {"self", QVariantList{"or", item("@self", "1", "EQUAL")}},
                             {"ping", QVariantList{"and", item("@pong", "1", "EQUAL")}},
                             {"pong", QVariantList{"and", item("@ping", "1", "EQUAL")}},
                         }}};
    testing_support::LogCapture log;
    EXPECT_FALSE(UtilsSettings::unparseAndEvaluateCondition("@self", s));
    EXPECT_FALSE(UtilsSettings::unparseAndEvaluateCondition("@ping", s));
    EXPECT_TRUE(log.contains("Condition self refers to itself, evaluated as false"));
    EXPECT_TRUE(log.contains("Condition ping refers to itself, evaluated as false"));
    // the guard is released afterwards
    EXPECT_FALSE(UtilsSettings::unparseAndEvaluateCondition("@self", s));
    // Each of the two evaluations of @self adds one message; the chain between ping and pong adds
    // none for self.
    EXPECT_EQ(log.count("Condition self refers to itself, evaluated as false"), 2);
}

TEST_F(UtilsSettingsTest, LooseEqualityAndTextReadings)
{
    // Two strings compare as text, so "1" and "1.0" differ, and two numbers compare exactly, so
    // 1.5 is not 1. Text against a number goes by the number read from it, 0 for "x". An invalid
    // value equals 0.9 but not -1, and a list or map does not equal a plain number.
    const struct {
        QVariant a, b;
        bool equal;
    } cases[] = {
        {QString("1"), QString("1"), true},
        {QString("1"), QString("1.0"), false},
        {1, 1.0, true},
        {1.5, 1, false},
        {true, true, true},
        {true, 1, true},
        {QString("2"), 2, true},
        {QString("x"), 0, true},
        {QVariant(), QVariant(), true},
        {QVariant(), 0.9, true},
        {QVariant(), -1, false},
        {QVariantList{1}, QVariantList{1}, true},
        {QVariantList{1}, 1, false},
        {QVariantMap{}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilsSettings::smartEqual(c.a, c.b), c.equal)
            << c.a.toString().toStdString() << " vs " << c.b.toString().toStdString();

    // Blanks, a sign and leading zeros are passed over, then the next character decides: " +007"
    // gets to the 7 and is true, while "-0" and "000" run out of text and are false.
    for (const char* yes : {"YES", "yes", "true", "T", " +007", "1", "9x", "00001"})
        EXPECT_TRUE(UtilsSettings::boolValue(yes)) << yes;
    for (const char* no : {"NO", "false", "0", "", " ", "-0", "x", "000"})
        EXPECT_FALSE(UtilsSettings::boolValue(no)) << no;

    // The longest numeric start of the text counts: "1e" has no exponent digits and gives 1, and
    // "+." has no digits at all and gives 0.
    const struct {
        const char* text;
        double value;
    } numbers[] = {{"5.9", 5.9}, {" 42abc", 42}, {"-3", -3},  {"1e3", 1000}, {"1e", 1},
                   {"abc", 0},   {"", 0},        {".5", 0.5}, {"+.", 0}};
    for (const auto& n : numbers)
        EXPECT_DOUBLE_EQ(UtilsSettings::doubleValue(n.text), n.value) << n.text;
}
