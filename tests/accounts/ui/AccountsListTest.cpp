/*
 * Runs the accounts list and the account editor against a real accounts manager, with settings
 * screens built from the accounts.xml fixture. Tests fill the manager through addAccounts() and
 * then open a list, which is not handed the manager but finds it by itself, so the manager has to
 * exist first. Taps on the list change the enabled accounts in the manager, while the editor works
 * on the account selected in the shared settings data source. That selection and the list's class
 * registration outlive a test, so TearDown() undoes both.
 */
#include "settings/ui/SettingsUiFixture.h"

#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "accounts/ui/AccountsListViewController.h"
#include "settings/SettingsClassRegistry.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>

using accounts::Member;
using accounts::MemberSettingsDataSource;
using accounts_ui::AccountsListViewController;
using settings_ui::SettingsScreen;

namespace {

class AccountsUiTest : public SettingsUiTest {
protected:
    void SetUp() override
    {
        SettingsUiTest::SetUp();
        // Chosen before a test calls showRoot(), which builds its screen from these settings.
        useFixture("accounts.xml");
        manager = std::make_shared<accounts::MembersManager>();
        source = MemberSettingsDataSource::instance();
        source->setAccount(std::shared_ptr<Member>());
        settings::SettingsWrapper::registerDataProvider(source);
    }
    void TearDown() override
    {
        source->setAccount(std::shared_ptr<Member>());
        // Done whether or not the test registered the class, because one test relies on starting
        // without it.
        settings::SettingsClassRegistry::unregisterClass(AccountsListViewController::className);
        manager.reset();
        SettingsUiTest::TearDown();
    }

    // Accounts 1..count named user1..; the odd ones enabled.
    void addAccounts(int count)
    {
        for (int uid = 1; uid <= count; ++uid) {
            // An account is added before it is enabled, since enabling goes by uid. With a count
            // of 3, accounts 1 and 3 are on and 2 is off.
            manager->addAccount(Member::create(uid, QString("user%1").arg(uid), "pw", "sip.example.org"));
            if (uid % 2)
                manager->accountEnabledChanged(uid, true);
        }
    }

    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<MemberSettingsDataSource> source;
};

} // namespace

TEST_F(AccountsUiTest, TheListSizesItselfByItsAccounts)
{
    struct Case {
        int accounts;
        int height;
        bool bounces;
    };
    // A row is 44 high, so 3 accounts give 132 and 6 give 264. Seven would need 308, but the
    // height stops at 286, which is six and a half rows; from there on the list scrolls, and only
    // then does it bounce.
    const Case cases[] = {{0, 0, false}, {3, 132, false}, {6, 264, false}, {7, 286, true}, {8, 286, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accounts);
        // The old manager is released before the next one is made, so that two never exist side by
        // side and the list can only find the new one.
        manager.reset();
        manager = std::make_shared<accounts::MembersManager>();
        addAccounts(c.accounts);
        AccountsListViewController list;
        EXPECT_EQ(list.tableView()->count(), c.accounts);
        EXPECT_EQ(list.height(), c.height);
        EXPECT_EQ(list.bounces(), c.bounces);
    }
    EXPECT_TRUE(AccountsListViewController::portraitOnly());
}

TEST_F(AccountsUiTest, ATapTurnsAnAccountOnOrOff)
{
    addAccounts(3);
    manager->accountByUID(2)->setValueForKey(QString("a-very-long-user-name-that-does-not-fit"), "username");
    AccountsListViewController list;
    // Too narrow for the long name in the second row, whose item must still hold the whole text
    // and stay on one line.
    list.resize(300, list.height());
    list.show();
    QListWidget* table = list.tableView();
    ASSERT_EQ(table->count(), 3);
    EXPECT_EQ(table->item(0)->text(), "user1@sip.example.org");
    EXPECT_EQ(table->item(1)->text(), "a-very-long-user-name-that-does-not-fit@sip.example.org");
    EXPECT_EQ(table->item(0)->data(Qt::UserRole + 1).toString(), AccountsListViewController::cellIdentifier);
    EXPECT_FALSE(table->wordWrap());
    // Reference pictures for the two states, taken before the first tap while account 1 is on and
    // account 2 is off.
    const QImage on = table->item(0)->icon().pixmap(30, 30).toImage();
    const QImage off = table->item(1)->icon().pixmap(30, 30).toImage();
    EXPECT_NE(on, off);

    struct Case {
        int row;
        QList<int> enabled;
    };
    // An account turned on goes to the end of the enabled ones. From {1, 3}, tapping row 1 adds 2
    // and gives {1, 3, 2}; tapping row 0 removes 1 and gives {3, 2}; tapping it again puts 1 last,
    // {3, 2, 1}.
    const Case cases[] = {{1, {1, 3, 2}}, {0, {3, 2}}, {0, {3, 2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Item rectangles are in the viewport's coordinates, so the click is sent to the viewport
        // and not to the list widget.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(c.row)).center());
        QList<int> enabled;
        for (const auto& account : manager->enabledAccounts())
            enabled << account->uid();
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_TRUE(table->selectedItems().isEmpty());
        // Rows stay in uid order whatever the order of enabling, so row 0 is account 1.
        EXPECT_EQ(table->item(c.row)->icon().pixmap(30, 30).toImage(), manager->isAccountEnabled(c.row + 1) ? on : off);
    }
}

TEST_F(AccountsUiTest, TheSettingsOpenTheListOnlyOnceItIsRegistered)
{
    addAccounts(3);
    SettingsScreen* screen = showRoot();
    const int row = rowOf(screen, "accountsList");
    ASSERT_GE(row, 0);
    // The class is not registered yet, so choosing the row must leave the navigation stack empty
    // and not fail.
    screen->didSelectScreenProxy(row);
    EXPECT_TRUE(settings_ui::SettingsNavigation::fallbackStack().isEmpty());

    AccountsListViewController::registerAsSettingsClass();
    screen->didSelectScreenProxy(row);
    const auto pages = settings_ui::SettingsNavigation::fallbackStack();
    ASSERT_EQ(pages.size(), 1);
    auto* list = pages.last()->findChild<AccountsListViewController*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->count(), 3);
}

// The account editor over ":msds/" keys leaves 1, 2 or 3 for its creator and edits the selected
// account itself.
TEST_F(AccountsUiTest, TheAccountEditorLeavesItsSaveState)
{
    addAccounts(3);
    struct Case {
        const char* name;
        const char* server; // nullptr: no edit
        int how; // 0 back, 1 accept, 2 decline
        int state;
    };
    const Case cases[] = {
        {"back after an edit", "one.example.org", 0, SettingsScreen::Changed},
        {"accept", "two.example.org", 1, SettingsScreen::Accepted},
        {"decline", nullptr, 2, SettingsScreen::Declined},
    };
    SettingsScreen* screen = showRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is kept by the screen that opened the editor. It is reset so that a result
        // left by the previous case cannot pass for this one's.
        screen->setAccountSaveState(0);
        // Account 3 is the one edited; account 1 is checked at the end of each case as the one
        // that must stay untouched.
        source->setAccountId(3);
        SettingsScreen* account = open(screen, "account");
        ASSERT_TRUE(account);
        EXPECT_FALSE(account->showsEmptyState());
        EXPECT_EQ(account->orderedVisibleItems().size(), 2);
        // The field is left in editing, so going back or accepting has to take over the typed text
        // by itself.
        if (c.server)
            typeInto(fieldNamed(account, "Server"), c.server, true);
        if (c.how == 0)
            account->leave();
        else if (c.how == 1)
            settings_ui::SettingsTopBar::secondRightButton()->click();
        else
            settings_ui::SettingsTopBar::rightButton()->click();
        EXPECT_EQ(screen->accountSaveState(), c.state);
        if (c.server) {
            EXPECT_EQ(manager->accountByUID(3)->valueForKey("server"), QVariant(c.server));
        }
        EXPECT_EQ(manager->accountByUID(1)->valueForKey("server"), QVariant("sip.example.org"));
    }
}

TEST_F(AccountsUiTest, AccountsListScreenshot)
{
    addAccounts(3);
    host->setObjectName("host");
    // The rule is limited to the host by its object name; a plain QWidget rule would colour the
    // list inside it as well.
    host->setStyleSheet("QWidget#host { background: #e8e8ee; }");
    host->show();
    auto* list = new AccountsListViewController(host.get());
    // The width is set freely, but the height stays the one the list worked out for its three
    // accounts.
    list->setGeometry(10, 20, 300, list->height());
    list->show();
    // Taken once the layouts the changes asked for are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString path = screenshotPath("accounts-list");
    ASSERT_TRUE(host->grab().save(path));
    EXPECT_TRUE(QFileInfo::exists(path));
}
