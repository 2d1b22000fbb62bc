// The plan screen and the rule editor over a real account: editing, testing, deleting, chained
// rules.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "calling/DialingPlan.h"
#include "calling/ui/DialingPlanCells.h"
#include "calling/ui/DialingPlanRuleViewController.h"
#include "calling/ui/DialingPlanViewController.h"
#include "core/Askable.h"
#include "support/LoopWaits.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using calling::DialingPlan;
using calling::DialingPlanRule;
using calling_ui::DialingPlanActionCell;
using calling_ui::DialingPlanRuleCell;
using calling_ui::DialingPlanRuleViewController;
using calling_ui::DialingPlanViewController;

namespace {

// Gives each test a fresh account that the screens reach through the settings bridge registered
// with Askable, not through a constructor argument. Tests can therefore check what was stored by
// reading the account directly.
class PlanEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without animations the tests need not wait for a transition before they look at a
        // screen.
        widgets::Environment::setAnimationsEnabled(false);
        account = accounts::Member::create(1, QStringLiteral("alice"), QStringLiteral("secret"),
                                           QStringLiteral("example.org"));
        bridge = accounts::MemberSettingsDataSource::instance();
        bridge->setAccount(account);
        core::Askable::registerConstValue(bridge, accounts::kAccountsBridgeSettings.text());
    }
    void TearDown() override
    {
        // Undoes the setup in reverse: the key goes first, so the bridge can no longer be looked
        // up under it when its account is taken away.
        core::Askable::unregisterKey(accounts::kAccountsBridgeSettings);
        bridge->setAccount(std::shared_ptr<accounts::Member>());
        widgets::Environment::reset();
    }
    // Runs pending events and records a failure in the calling test if drainEvents() reports
    // false.
    static void settle() { EXPECT_TRUE(testing_support::drainEvents()); }
    // Enters text through key events, as a user would, because QLineEdit does not emit
    // textEdited() for setText(). Old text is removed first, so an empty string simply clears the
    // field.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        if (!field->text().isEmpty()) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QTest::keyClicks(field, text);
        // Lets work queued by the edit finish before the caller checks a label or a rule.
        settle();
    }
    // Finds the trigger field by its row marker, which is valid in every section: section 0 is the
    // edited rule, later ones its chained rules. The result is null when the row holds another
    // kind of cell, and type() needs a real field, so the marker must name a trigger row.
    QLineEdit* triggerField(DialingPlanRuleViewController& editor, int section, const char* marker)
    {
        auto* cell = qobject_cast<DialingPlanRuleCell*>(
            editor.cellAt(section, DialingPlanRuleViewController::rowOfMarker(marker)));
        return cell ? cell->triggerValue : nullptr;
    }
    // The same lookup for action rows. Callers use the result at once, so the marker must belong
    // to an action row.
    DialingPlanActionCell* actionCell(DialingPlanRuleViewController& editor, int section, const char* marker)
    {
        return qobject_cast<DialingPlanActionCell*>(
            editor.cellAt(section, DialingPlanRuleViewController::rowOfMarker(marker)));
    }
    // Reads the "matched" property instead of a colour, so the tests do not depend on the palette.
    // A label without the property counts as not matched.
    static bool lightGreen(const QLabel* label) { return label->property("matched").toBool(); }

    std::shared_ptr<accounts::Member> account;
    std::shared_ptr<accounts::MemberSettingsDataSource> bridge;
};

} // namespace

TEST_F(PlanEditor, APlanlessAccountShowsOnlyTheAddRowAndEchoesInLightRed)
{
    DialingPlanViewController plan;
    plan.show();
    settle();
    // The one row is the row for adding a rule; with no rules there is nothing to edit, hence no
    // edit button.
    EXPECT_EQ(plan.table()->rowCount(), 1);
    EXPECT_FALSE(plan.hasEditButton());
    // With no rule to apply, the number comes back unchanged and is marked as unmatched.
    type(plan.testTextBox(), "123");
    EXPECT_EQ(plan.resultNumberLabel()->text(), "123");
    EXPECT_FALSE(lightGreen(plan.resultNumberLabel()));
}

TEST_F(PlanEditor, PrefixOneRemovedAndZeroAddedTurns123Into023InBothScreens)
{
    DialingPlanViewController plan;
    plan.show();
    plan.addRule();
    // Must hold before first() is called on the next line, which is not allowed on an empty list.
    ASSERT_EQ(plan.dialingPlan().rules().size(), 1);
    // The editor receives the plan's own shared rule object, so its edits reach the plan without
    // being copied back.
    DialingPlanRuleViewController editor(plan.dialingPlan().rules().first());
    editor.show();
    type(triggerField(editor, 0, "trPr"), "1");
    // Turns on removal of the matched prefix. For 123 with the prefix 1 this leaves 23, and the 0
    // added below makes it 023.
    actionCell(editor, 0, "acDP")->actionCheckbox->click();
    settle();
    // The cell is looked up again after the click has settled instead of keeping the earlier
    // pointer.
    type(actionCell(editor, 0, "acAP")->actionValue, "0");
    type(editor.testTextBox(), "123");
    EXPECT_EQ(editor.resultNumberLabel()->text(), "023");
    EXPECT_TRUE(lightGreen(editor.resultNumberLabel()));

    // Stands for the return from the editor; the list screen must then give the same result as the
    // editor did.
    plan.appeared();
    type(plan.testTextBox(), "123");
    EXPECT_EQ(plan.resultNumberLabel()->text(), "023");
    EXPECT_TRUE(lightGreen(plan.resultNumberLabel()));
    // Reads the account itself, so the rule has been stored and does not live only in the open
    // screens.
    EXPECT_EQ(DialingPlan::dialingPlanOf(*account).rules().size(), 1);
}

TEST_F(PlanEditor, ANewRuleLeftAloneIsStoredByNameAndNeverApplies)
{
    DialingPlanViewController plan;
    plan.show();
    plan.addRule();
    plan.appeared();
    const DialingPlan stored = DialingPlan::dialingPlanOf(*account);
    ASSERT_EQ(stored.rules().size(), 1);
    // The name is optional; falling back to an empty string makes a missing name fail the
    // comparison instead of throwing.
    EXPECT_EQ(stored.rules().first()->name.value_or(QString()), "New dial plan rule");
    // Starts as true, so the check below passes only if applyRules() really writes false.
    bool matched = true;
    EXPECT_EQ(stored.applyRules(QStringLiteral("123"), &matched).value_or(QString()), "123");
    EXPECT_FALSE(matched);
}

TEST_F(PlanEditor, ThreeLengthTapsComeBackToEqual)
{
    auto rule = std::make_shared<DialingPlanRule>();
    DialingPlanRuleViewController editor(rule);
    auto* cell
        = qobject_cast<DialingPlanRuleCell*>(editor.cellAt(0, DialingPlanRuleViewController::rowOfMarker("trLn")));
    // A failed cast gives null, and the loop below dereferences the cell.
    ASSERT_NE(cell, nullptr);
    // The order in which the taps run through the comparisons; the third picture is that of rule
    // value 0, checked at the end.
    const QStringList expected{"more_than_icon", "less_than_icon", "equals_icon"};
    for (const QString& picture : expected) {
        cell->lengthModeCycleBtn->click();
        // Read right after the click with no settling, so the picture has to change within the
        // click itself.
        EXPECT_EQ(cell->lengthModeCycleBtn->property("picture").toString(), picture);
    }
    EXPECT_EQ(rule->triggerLenRule, 0);
}

TEST_F(PlanEditor, TwoCheckboxTapsKeepTheFlag)
{
    auto rule = std::make_shared<DialingPlanRule>();
    DialingPlanRuleViewController editor(rule);
    // The pointer is used across both clicks and the events between them, so the cell must survive
    // its own toggle and not be rebuilt.
    auto* cell = actionCell(editor, 0, "acDS");
    cell->actionCheckbox->click();
    settle();
    EXPECT_TRUE(rule->actionRemoveTriggerSuffix);
    // Flag and picture are checked together after each tap, since one could change without the
    // other.
    EXPECT_EQ(cell->actionCheckbox->property("picture").toString(), "accept_icon");
    cell->actionCheckbox->click();
    settle();
    EXPECT_FALSE(rule->actionRemoveTriggerSuffix);
    EXPECT_EQ(cell->actionCheckbox->property("picture").toString(), "circle_icon");
}

TEST_F(PlanEditor, ClearedPrefixAndTypedLengthAreStoredAsTyped)
{
    auto rule = std::make_shared<DialingPlanRule>();
    DialingPlanRuleViewController editor(rule);
    editor.show();
    type(triggerField(editor, 0, "trPr"), "12");
    type(triggerField(editor, 0, "trPr"), "");
    // A cleared field stores an empty string, not a missing value: the optional stays set.
    EXPECT_EQ(rule->triggerPrefix, std::optional<QString>(QString()));
    // Such an empty prefix does not match everything; the rule gives no result for 123.
    EXPECT_FALSE(rule->applyIfSuitable(QStringLiteral("123")).has_value());
    // Only the leading digits count: "7x" stores 7, and text without digits stores 0, which also
    // replaces the earlier 7.
    type(triggerField(editor, 0, "trLn"), "7x");
    EXPECT_EQ(rule->triggerLen, 7);
    type(triggerField(editor, 0, "trLn"), "abc");
    EXPECT_EQ(rule->triggerLen, 0);
}

TEST_F(PlanEditor, DeletingTheLastRuleStoresAnEmptyRulesListAtOnce)
{
    DialingPlan start;
    auto rule = std::make_shared<DialingPlanRule>();
    rule->name = QStringLiteral("only");
    start.addRule(rule);
    // Stored before the screen is built, so the screen finds one rule when it loads.
    DialingPlan::setDialingPlan(*account, start);
    DialingPlanViewController plan;
    plan.show();
    EXPECT_TRUE(plan.hasEditButton());
    plan.changeOrder();
    // Nothing after this call closes the screen or ends the editing, so the deletion must reach
    // the account immediately.
    plan.deleteRule(0);
    EXPECT_EQ(plan.table()->rowCount(), 1);
    const QVariant stored = account->valueForKey(QStringLiteral("dialingPlan"));
    // Checked first because value() on a missing key also yields an empty list; the key has to
    // remain, with nothing in it.
    ASSERT_TRUE(stored.toMap().contains(QStringLiteral("rules")));
    EXPECT_TRUE(stored.toMap().value(QStringLiteral("rules")).toList().isEmpty());
}

TEST_F(PlanEditor, TwoChainedRulesMakeThreeSectionsAndSectionTwoEditsTheSecondOne)
{
    auto rule = std::make_shared<DialingPlanRule>();
    rule->chainedRules << std::make_shared<DialingPlanRule>() << std::make_shared<DialingPlanRule>();
    // A rule chained one level deeper gets no section of its own: the rule and its two direct
    // chained rules make three.
    rule->chainedRules[0]->chainedRules << std::make_shared<DialingPlanRule>();
    DialingPlanRuleViewController editor(rule);
    editor.show();
    ASSERT_EQ(editor.sections().size(), 3);
    for (const auto& section : editor.sections())
        EXPECT_EQ(section.rows.size(), 10);
    // All sections share one table, 3 times 10 rows, so a row marker needs its section number to
    // find a cell.
    EXPECT_EQ(editor.tableView()->rowCount(), 30);
    // Section n edits chainedRules[n - 1], so section 2 reaches index 1; the check on index 0
    // catches an offset by one.
    type(actionCell(editor, 2, "acAS")->actionValue, "99");
    EXPECT_EQ(rule->chainedRules[1]->actionAddSuffix.value_or(QString()), "99");
    EXPECT_FALSE(rule->chainedRules[0]->actionAddSuffix.has_value());
}

TEST_F(PlanEditor, WithoutASelectedAccountTheDefaultAccountsPlanIsEdited)
{
    bridge->setAccount(std::shared_ptr<accounts::Member>());
    // With the bridge emptied, the account can be found only under the default account's key.
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    {
        // The block hides and destroys the screen before the account is read, so the result does
        // not depend on an open screen.
        DialingPlanViewController plan;
        plan.show();
        plan.addRule();
        plan.hide();
    }
    EXPECT_EQ(DialingPlan::dialingPlanOf(*account).rules().size(), 1);
    // TearDown() removes only the settings key, so this test has to remove the one it added.
    core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
}
