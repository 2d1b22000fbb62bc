/*
 * Checks two connections of the shell: a group chat opened through the navigation reaches the
 * registered conversations screen, and the settings pages come from the installed factory. The
 * fixture puts a DorvoViews into Askable and a value under SMS into the user defaults, then
 * unregisters the one and overwrites the other. All this state outlives a single test, so whatever
 * a test sets has to be undone before the next one.
 */
#include "app/ShellNavigation.h"
#include "app/SettingsStartUp.h"
#include "core/Askable.h"
#include "core/Utils.h"
#include "settings/ui/SettingsScreen.h"
#include "shell/DorvoViews.h"
#include "shell/HostedSettingsScreen.h"
#include "shell/Keys.h"
#include "shell/SettingsView.h"
#include "widgets/GroupChatOpener.h"
#include "widgets/ScreenRegistry.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The registry's factory creates the screen, so the test holds no pointer to it; calls are
// recorded in this static list instead, which SetUp empties.
QVariantList& openedOwners()
{
    static QVariantList owners;
    return owners;
}

class Conversations : public QWidget, public widgets::GroupChatOpener {
public:
    void showGroupChatForOwner(const QVariant& owner) override { openedOwners() << owner; }
};

class ShellNavigationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openedOwners().clear();
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("SMS"), true);
        views = std::make_shared<shell::DorvoViews>();
        core::Askable::registerConstValue(views, shell::kDorvoViewsInstance.text());
    }

    void TearDown() override
    {
        core::Askable::unregisterKey(shell::kDorvoViewsInstance);
        views.reset();
        // Without this the Conversations factory would stay registered for a later test that
        // counts on its absence.
        widgets::ScreenRegistry::unregisterScreen(QStringLiteral("ConversationBuddyListVC"));
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("SMS"), QVariant());
    }

    std::shared_ptr<shell::DorvoViews> views;
};

} // namespace

TEST_F(ShellNavigationTest, TheConversationsScreenOpensTheOwnersGroupChat)
{
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ConversationBuddyListVC"),
                                            [] { return new Conversations; });
    const auto navigation = app::ShellNavigation::fromRegistry();
    ASSERT_TRUE(navigation);
    navigation->showGroupChatForOwner(QStringLiteral("sip:team@example.test"));
    EXPECT_EQ(openedOwners(), QVariantList({QStringLiteral("sip:team@example.test")}));
}

// Nothing is registered under ConversationBuddyListVC here; the navigation must still exist and
// the call must leave the list empty.
TEST_F(ShellNavigationTest, APlaceholderConversationsScreenOpensNothing)
{
    const auto navigation = app::ShellNavigation::fromRegistry();
    ASSERT_TRUE(navigation);
    navigation->showGroupChatForOwner(QStringLiteral("sip:team@example.test"));
    EXPECT_TRUE(openedOwners().isEmpty());
}

TEST_F(ShellNavigationTest, TheSettingsPagesAreTheGeneratedSettingsScreens)
{
    app::installSettingsScreens();
    // The destructor clears the factory even when an ASSERT leaves the test early. Declared before
    // opcode and hosted, it runs after both of them are destroyed.
    struct Uninstall {
        ~Uninstall() { shell::HostedSettingsScreen::setFactory({}); }
    } uninstall;
    // qobject_cast gives null for a null pointer and for an object of another class alike, so one
    // check covers both.
    EXPECT_NE(qobject_cast<settings_ui::SettingsScreen*>(views->requestSettingsViewCtrl()), nullptr);
    std::unique_ptr<QWidget> opcode(views->requestEnterOpcodeViewCtrl());
    EXPECT_NE(qobject_cast<settings_ui::SettingsScreen*>(opcode.get()), nullptr);
    std::unique_ptr<shell::SettingsView> hosted(
        shell::SettingsView::settingsViewWithFrame(QRect(0, 0, 320, 300), QStringLiteral("settings")));
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(hosted->screenName(), QStringLiteral("settings"));
    EXPECT_NE(hosted->tableView(), nullptr);
}
