// The services of other subsystems the shell reaches through the registry, each by its interface.
#include "NavigationTestSupport.h"

#include "accounts/Keys.h"
#include "core/AccountServices.h"
#include "core/CallerIdSource.h"
#include "core/Keys.h"
#include "core/PresenceTypeReader.h"
#include "presence/Keys.h"
#include "shell/UnderlayedMoreViewController.h"
#include "support/LogCapture.h"

#include <QPointer>
#include <optional>

using shell::UnderlayedMoreViewController;

namespace {

// Hands out the same account map, uid 7, on every request and counts the requests. A test can tell
// from that both whether a new account was asked for and whether it is the one that ended up
// selected.
class NewAccounts : public QObject, public core::NewAccountSource {
    Q_OBJECT
public:
    QVariant requestNewAccount() override
    {
        ++requests;
        return QVariantMap{{QStringLiteral("uid"), 7}};
    }
    int requests = 0;
};

class Selection : public QObject, public core::AccountSelection {
    Q_OBJECT
public:
    void selectAccount(const QVariant& account) override { selected << account; }
    QVariantList selected;
};

class CallThrough : public QObject, public core::CallerIdSource {
    Q_OBJECT
public:
    void obtainCallerRid() override { ++obtained; }
    int obtained = 0;
};

class Presence : public QObject, public core::PresenceTypeReader {
    Q_OBJECT
public:
    std::optional<int> presenceTypeForAccount(const QVariant&) const override { return type; }
    // Empty means the presence type of the account is not known, which is a different answer from
    // type 0. The test changes it after registration, between two openings of the menu.
    std::optional<int> type;
};

// The registry keys that tests here may fill. They are written out as text, while the tests
// register through the key constants, so both spellings have to agree. A test that registers a
// further key must add it here, or its fake stays in the registry for the tests after it.
const QStringList kKeys{QStringLiteral("accounts.mgr.instance"), QStringLiteral("accounts.bridge.settings"),
                        QStringLiteral("callth.inst"), QStringLiteral("presence.mgr"),
                        QStringLiteral("accounts.accounts.def")};

class ShellSeamsTest : public shell_testing::NavigationTest {
protected:
    void TearDown() override
    {
        // Each test registers just some of these keys, so every key is looked up before it is
        // removed.
        for (const QString& key : kKeys)
            if (core::Askable::keyRegistered(key))
                core::Askable::unregisterKey(key);
        shell_testing::NavigationTest::TearDown();
    }

    // Presses the left button, lets the queued events run and then reads the menu the bar holds.
    // Callers check the result for null before they use it.
    UnderlayedMoreViewController* openMenu()
    {
        bar()->onLeftButtonPressed();
        shell_testing::spinEvents();
        return bar()->underlayedMore();
    }
};

} // namespace

TEST_F(ShellSeamsTest, TheSettingsPageEditsANewAccountWhenThereIsNoDefault)
{
    auto manager = std::make_shared<NewAccounts>();
    auto selection = std::make_shared<Selection>();
    auto callThrough = std::make_shared<CallThrough>();
    core::Askable::registerConstValue(manager, accounts::kAccountsMgrInstance.text());
    core::Askable::registerConstValue(selection, accounts::kAccountsBridgeSettings.text());
    core::Askable::registerConstValue(callThrough, core::kCallthInst.text());
    // The fakes go into the registry before the shell starts, so that a lookup made during the
    // start finds them as well.
    startShell();
    ASSERT_TRUE(views->requestSettingsViewCtrl());
    // The count covers the start of the shell and the building of the page together: exactly one
    // account is requested in all. No events are run in between, so the request, the selection and
    // the caller id call must all be done when requestSettingsViewCtrl returns.
    EXPECT_EQ(manager->requests, 1);
    ASSERT_EQ(selection->selected.size(), 1);
    EXPECT_EQ(selection->selected.first().toMap().value(QStringLiteral("uid")), QVariant(7));
    EXPECT_EQ(callThrough->obtained, 1);
}

TEST_F(ShellSeamsTest, TheSettingsPageEditsTheDefaultAccountWhenThereIsOne)
{
    // The manager is registered although it must stay unused. Zero requests then shows that the
    // default account was preferred, not that no manager could be reached.
    auto manager = std::make_shared<NewAccounts>();
    auto selection = std::make_shared<Selection>();
    const QVariant account = QVariantMap{{QStringLiteral("uid"), 1}};
    core::Askable::registerConstValue(manager, accounts::kAccountsMgrInstance.text());
    core::Askable::registerConstValue(selection, accounts::kAccountsBridgeSettings.text());
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    startShell();
    ASSERT_TRUE(views->requestSettingsViewCtrl());
    EXPECT_EQ(manager->requests, 0);
    EXPECT_EQ(selection->selected, QVariantList({account}));
}

TEST_F(ShellSeamsTest, WithoutAnAccountsManagerTheSettingsPageStillOpens)
{
    auto selection = std::make_shared<Selection>();
    core::Askable::registerConstValue(selection, accounts::kAccountsBridgeSettings.text());
    startShell();
    EXPECT_TRUE(views->requestSettingsViewCtrl());
    // With neither a manager nor a default account the selection is still told once, with an empty
    // value, so an implementation of AccountSelection has to accept one.
    ASSERT_EQ(selection->selected.size(), 1);
    EXPECT_TRUE(core::isEmptyValue(selection->selected.first()));
}

TEST_F(ShellSeamsTest, TheMenuHeaderFollowsThePresenceTypeOfTheDefaultAccount)
{
    struct Case {
        const char* name;
        std::optional<int> type;
        bool header;
    };
    // Type 2 shows the header. Type 0 and a missing type both hide it, so it is not enough to
    // check that a type was returned.
    const Case cases[] = {{"publishes", 2, true}, {"none", 0, false}, {"unknown account", std::nullopt, false}};
    auto presence = std::make_shared<Presence>();
    core::Askable::registerConstValue(presence, presence::kPresenceMgr.text());
    core::Askable::registerConstValue(QVariantMap{{QStringLiteral("uid"), 1}}, accounts::kAccountsAccountsDef.text());
    startShell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registered object stays the same and just its answer changes, so the menu has to ask
        // for the type at each opening and may not keep the first answer.
        presence->type = c.type;
        // QPointer turns null when the menu is destroyed, so the next line also catches a menu
        // that is already gone.
        QPointer<UnderlayedMoreViewController> menu = openMenu();
        ASSERT_FALSE(menu.isNull());
        EXPECT_EQ(menu->headerVisible(), c.header);
        // openMenu presses the same button in the next round and expects a menu again, so each
        // round ends with a press of its own.
        bar()->onLeftButtonPressed();
        shell_testing::spinEvents();
    }
}

TEST_F(ShellSeamsTest, AnUnknownPageKeyIsLoggedAndLeavesThePage)
{
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    ASSERT_TRUE(menu);
    const QString before = bar()->builderOf(1);
    testing_support::LogCapture log;
    menu->setTopBarPageByKey(QStringLiteral("noSuchPage"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown page key:noSuchPage"), core::LogError));
    EXPECT_EQ(bar()->builderOf(1), before);
}

TEST_F(ShellSeamsTest, TheTopBarRunsAnActionWhileItsContextLives)
{
    startShell();
    widgets::TopBarControl* control = bar();
    // The first action adds 1 and the second adds 10, so a total of 11 proves that each button ran
    // its own action exactly once.
    int runs = 0;
    auto context = std::make_unique<QObject>();
    control->setRightButtonAction(
        context.get(), QStringLiteral("count"), [&runs] { ++runs; }, QImage());
    control->setSecondRightButtonAction(
        context.get(), QStringLiteral("count"), [&runs] { runs += 10; }, QImage());
    ASSERT_FALSE(control->rightActionButton()->isHidden());
    EXPECT_EQ(control->rightActionButton()->property("selectorName").toString(), "count");
    control->rightActionButton()->click();
    control->secondRightActionButton()->click();
    EXPECT_EQ(runs, 11);
    // Destroying the context disarms the action although the button is still there: the next click
    // leaves the total at 11. This is what protects a lambda whose captures live no longer than
    // the context.
    context.reset();
    control->rightActionButton()->click();
    EXPECT_EQ(runs, 11);
    // A null context with an empty action takes the button away.
    control->setRightButtonAction(nullptr, {}, {}, QImage());
    EXPECT_TRUE(control->rightActionButton()->isHidden());
}

#include "ShellSeamsTest.moc"
