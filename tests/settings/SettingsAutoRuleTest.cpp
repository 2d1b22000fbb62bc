/*
 * Exercises auto rules: actions that run when a value is written through SettingsWrapper and that
 * set or remove other settings. Most tests import rules as XML, write the trigger key and then
 * read the store directly to see what the actions left there. Two build action objects by hand, to
 * check how item texts turn into values and how rules are stored and restored. Writes made by a
 * rule can trigger further rules, so chains and cycles are covered as well.
 */
#include "SettingsFixture.h"

#include "core/ProgrammingError.h"
#include "settings/AskableSettingsDataSource.h"
#include "settings/SettingsAutoRule.h"
#include "support/QtPrinters.h"

using namespace settings;

class SettingsAutoRuleTest : public SettingsFixture {
protected:
    // The version is fixed at 1, so a test can call this once per store: a second import of the
    // same version is skipped and the assertion would fail.
    void importRules(const QByteArray& rules)
    {
        ASSERT_TRUE(importText("<s ver=\"1\"><rules>" + rules + "</rules></s>"));
    }
};

TEST_F(SettingsAutoRuleTest, ItemValuesAndCombinedTexts)
{
    store->setValue("country", QVariantMap{{"code", "49"}});
    store->setValue("n", 2.5);
    core::Askable::registerConstValue(true, "reg.flag");
    core::Askable::registerConstValue(7, "reg.count");
    const struct {
        QStringList items;
        QString combined;
    } cases[] = {
        {{"s|+", "v|country.code", "n|5"}, "+495"},
        {{"s|a", "s|b"}, "ab"},
        {{"b|0", "b|1", "b|false", "b|"}, "0110"},
        {{"n|1.1", "n|x", "v|n"}, "1.102.5"},
        {{"?B|reg.flag", "?I|reg.count", "?F|reg.none", "?O|reg.none", "v|missing.path"}, "170"},
    };
    // Each item is a type prefix and a text, and the results are joined without a separator. In
    // the last case the flag gives "1", the count "7", the unregistered ?F name "0", and the
    // unregistered ?O name and the missing path nothing, hence "170". Likewise "n|x" counts as 0
    // in "1.102.5".
    for (const auto& c : cases) {
        SettingsAutoRuleAction action;
        action.type = SettingsAutoRuleAction::SetCombined;
        action.items = c.items;
        EXPECT_EQ(action.combinedItems(), c.combined) << c.items.join(' ').toStdString();
    }
    SettingsAutoRuleAction action;
    action.items = {"b|0", "b|1", "b|false", "n|1.1", "x|bad"};
    EXPECT_EQ(action.valueForItem(0), QVariant(false));
    EXPECT_EQ(action.valueForItem(1), QVariant(true));
    // The word "false" is not interpreted: it gives true, just as "b|false" contributes a 1 to the
    // combined text above.
    EXPECT_EQ(action.valueForItem(2), QVariant(true));
    EXPECT_EQ(action.valueForItem(3), QVariant(1.1));
    EXPECT_THROW(action.valueForItem(4), core::ProgrammingError);
}

TEST_F(SettingsAutoRuleTest, SimpleSetCombineAndRemove)
{
    store->setValue("country", QVariantMap{{"code", "49"}});
    store->setValue("a.b", "top-level key");
    store->setValue("a", QVariantMap{{"b", "nested"}});
    importRules(R"(<rule trigger="go">
        <set key="simple" mode="simple"><string value="a"/><string value="b"/></set>
        <set key="combined" mode="combine"><string value="+"/><value key="country.code"/><number value="5"/></set>
        <set key="empty" mode="simple"/>
        <remove key="a.b"/>
      </rule>)");
    // Counted after the import, which flushes too, so that the difference covers just the write of
    // "go" and what its rule does.
    const int flushes = store->synchronizeCount();
    SettingsWrapper::setValue(1, "go");
    // Simple mode takes the first of the two items; combine mode joins them all. A set without
    // items, as for "empty", leaves no value.
    EXPECT_EQ(stored("simple"), QVariant("a"));
    EXPECT_EQ(stored("combined"), QVariant("+495"));
    EXPECT_FALSE(stored("empty").isValid());
    // Two values answer to a.b here, a top-level key of that name and b inside a. The removal
    // takes the top-level key and leaves the nested one.
    EXPECT_FALSE(stored("a.b").isValid());
    EXPECT_EQ(stored("a"), QVariant(QVariantMap{{"b", "nested"}}));
    EXPECT_EQ(store->synchronizeCount() - flushes, 3);
}

TEST_F(SettingsAutoRuleTest, ChainsAndConditionsSeeEarlierWrites)
{
    importRules(R"(<rule trigger="start">
        <set key="step" mode="simple"><number value="1"/></set>
        <set key="afterStep" mode="simple" condition="step"><string value="seen"/></set>
        <set key="notRun" mode="simple" condition="step=0"><string value="x"/></set>
        <set key="next" mode="simple"><bool value="1"/></set>
      </rule>
      <rule trigger="next"><set key="end" mode="combine"><value key="step"/><string value="!"/></set></rule>)");
    // Actions run in order and each condition is checked when its turn comes, so afterStep sees
    // the step=1 written just before it. Writing next fires the second rule, which joins the
    // number 1 and "!" to "1!".
    SettingsWrapper::setValue(QString("go"), "start");
    EXPECT_EQ(stored("afterStep"), QVariant("seen"));
    EXPECT_FALSE(stored("notRun").isValid());
    EXPECT_EQ(stored("next"), QVariant(true));
    EXPECT_EQ(stored("end"), QVariant("1!"));
}

TEST_F(SettingsAutoRuleTest, RulesFireOnlyOnFacadeWritesAndForTheExactKey)
{
    importRules(R"(<rule trigger="a.b"><set key="fired" mode="simple"><string value="1"/></set></rule>)");
    store->setValue("a", QVariantMap{{"b", 1}});
    EXPECT_FALSE(stored("fired").isValid());
    // The trigger is compared with the key as the caller spelled it, so "a!b" does not fire a rule
    // for "a.b".
    SettingsWrapper::setValue(2, "a!b");
    EXPECT_FALSE(stored("fired").isValid());
    SettingsWrapper::setValue(2, "a.b");
    EXPECT_EQ(stored("fired"), QVariant("1"));
}

TEST_F(SettingsAutoRuleTest, ProviderWritesFireTheirRules)
{
    SettingsWrapper::registerDataProvider(std::make_shared<settings::AskableSettingsDataSource>());
    importRules(
        R"(<rule trigger=":asds/feature.on"><set key="mirrored" mode="simple"><value key="?B|feature.on"/></set></rule>)");
    // The trigger is the whole provider key with its prefix. The action reads the flag back
    // through ?B, so the value must have reached the provider before the rule runs.
    SettingsWrapper::setValue(true, ":asds/feature.on");
    EXPECT_EQ(stored("mirrored"), QVariant(true));
}

TEST_F(SettingsAutoRuleTest, RulesThatTriggerEachOtherStopWithAnError)
{
    importRules(
        R"(<rule trigger="ping"><set key="pong" mode="combine"><value key="ping"/><string value="+"/></set></rule>
      <rule trigger="pong"><set key="ping" mode="combine"><value key="pong"/><string value="-"/></set></rule>
      <rule trigger="self"><set key="self" mode="simple"><string value="again"/></set></rule>)");
    testing_support::LogCapture log;
    // The write of x sets pong to "x+", whose rule sets ping to "x+-". That second write of ping
    // is kept, but its rule is not run again, which ends the loop.
    SettingsWrapper::setValue(QString("x"), "ping");
    EXPECT_EQ(stored("pong"), QVariant("x+"));
    EXPECT_EQ(stored("ping"), QVariant("x+-"));
    EXPECT_TRUE(log.contains("Auto rules write ping again while handling it, cycle stopped"));

    SettingsWrapper::setValue(QString("first"), "self");
    EXPECT_EQ(stored("self"), QVariant("again"));
    EXPECT_TRUE(log.contains("Auto rules write self again while handling it, cycle stopped"));

    // the guard is released: the next write runs the rule again
    SettingsWrapper::setValue(QString("y"), "ping");
    EXPECT_EQ(stored("ping"), QVariant("y+-"));
}

TEST_F(SettingsAutoRuleTest, SerializedFormRoundTrips)
{
    auto rule = std::make_shared<SettingsAutoRule>();
    auto set = std::make_shared<SettingsAutoRuleAction>();
    set->type = SettingsAutoRuleAction::SetCombined;
    set->targetKey = "t";
    set->condition = "@c";
    set->items = {"s|a", "?B|k"};
    auto remove = std::make_shared<SettingsAutoRuleAction>();
    remove->type = SettingsAutoRuleAction::Remove;
    remove->targetKey = "r";
    rule->addAction(set);
    rule->addAction(remove);

    // Fields left empty, here the condition and the items, are omitted from the serialized map.
    EXPECT_EQ(remove->serialize(), (QVariantMap{{"type", 2}, {"targetKey", "r"}}));
    SettingsWrapper::addAutoRules({{"trigger", rule}});
    SettingsWrapper::storeAutoRuleInUserDefaults();
    // One rule takes two entries in the flat list: the trigger, then the serialized rule.
    EXPECT_EQ(stored("autoRule").toList().size(), 2);
    SettingsWrapper::clearAutoRules();
    SettingsWrapper::restoreAutoRuleFromUserDefaults();
    const auto restored = SettingsWrapper::autoRules().value("trigger");
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->actions.size(), 2);
    EXPECT_EQ(*restored->actions[0], *set);
    EXPECT_EQ(*restored->actions[1], *remove);
    EXPECT_EQ(SettingsAutoRuleAction::settingsAutoRuleActionWithDict({})->type, 0);

    SettingsWrapper::clearAutoRulesStoredInUserDefaults();
    EXPECT_FALSE(stored("autoRule").isValid());
}
