/*
 * Takes the log-in screen through its ways to an account: the account screen, the web sign-up and
 * the phone sign-up. A log-in makes a pending account and opens the account screen on it; leaving
 * with Accept validates the account and adds it to the manager, or raises an alert, and leaving
 * with Decline drops it. After success or a drop the top bar gets its pages back, in the order and
 * with the default the settings give. The fixture puts the shared objects in place before it
 * builds the screen, and the fake top bar records what it is told.
 */
#include "operator/ui/LogInViewController.h"
#include "OperatorUiSupport.h"
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MemberSettingsDataSource.h"
#include "accounts/MembersManager.h"
#include "core/ProgrammingError.h"
#include "operator/ui/TopBarHandover.h"
#include "platform/UserDefaults.h"
#include "settings/ui/SettingsNavigation.h"
#include "settings/ui/SettingsScreen.h"
#include "settings/ui/SettingsUiFixture.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "widgets/Keys.h"
#include "widgets/UnderlayedStripe.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using accounts::Member;
using operator_ui::LogInViewController;
using operator_ui::TopBarHandover;
using settings_ui::SettingsScreen;
using namespace operator_ui_test;

namespace {

// Builds on the settings fixture because the account screen is a real SettingsScreen, whose fields
// the tests type into.
class LogInTest : public SettingsUiTest {
protected:
    void SetUp() override
    {
        SettingsUiTest::SetUp();
        store = std::make_shared<settings::MemoryDefaultsStore>();
        settings::DefaultsStore::setStandard(store);
        settings::SettingsWrapper::reset();
        // The import brings in the account template. It supplies values that the tests never type,
        // such as port 5060 and transport udp in the log-in test.
        ASSERT_TRUE(importFile(testing_support::sourcePath(QStringLiteral("resources/settings.xml"))));
        auto& defaults = platform::UserDefaults::standard();
        // User defaults outlast a test, so a value left by another one could hide a button or
        // change where a drop leads.
        for (const char* key : {"loginScreenShowed", "LoginScreenStartAferDrop", "topBar", "LoginScreenLogInBtnVisible",
                                "LoginScreenCreateBtnVisible", "signupServiceURL"})
            defaults.removeObject(QString::fromLatin1(key));
        defaults.setObject(QStringLiteral("LoginScreenLogInBtnVisible"), true);
        manager = std::make_shared<accounts::MembersManager>();
        // Marks the accounts as loaded; until then logIn() does nothing.
        manager->setAfterInit(true);
        source = accounts::MemberSettingsDataSource::instance();
        // The data source is one shared instance, so an account left in it by an earlier test is
        // let go here and again in TearDown.
        source->setAccount(std::shared_ptr<Member>());
        settings::SettingsWrapper::registerDataProvider(source);
        core::Askable::registerConstValue(source, accounts::kAccountsBridgeSettings.text());
        bar = std::make_shared<FakeTopBar>();
        core::Askable::registerConstValue(bar, widgets::kDorvoViewsTopBar.text());
        // The first function opens the account screen over the given widget and returns it. The
        // second reads how the screen was left, and gives 0 for a widget that is not a
        // SettingsScreen. They are set on the class, not on one screen, so TearDown has to clear
        // them.
        LogInViewController::setAccountScreen({[](QWidget* from) -> QWidget* {
                                                   auto* screen
                                                       = new SettingsScreen(nullptr, QStringLiteral("account"), true);
                                                   settings_ui::SettingsNavigation::push(screen, from);
                                                   return screen;
                                               },
                                               [](const QWidget* screen) {
                                                   const auto* settings = qobject_cast<const SettingsScreen*>(screen);
                                                   return settings ? settings->accountSaveState() : 0;
                                               }});
        // Built last, when the manager, the top bar and the account screen functions are all in
        // place.
        login = new LogInViewController(host.get());
        login->setGeometry(host->rect());
        host->show();
    }
    void TearDown() override
    {
        // The screen goes first, while the objects it works with still exist.
        delete login;
        LogInViewController::setAccountScreen({});
        source->setAccount(std::shared_ptr<Member>());
        manager.reset();
        SettingsUiTest::TearDown();
    }

    // Null when no account screen is open and also when the open one is of another class.
    SettingsScreen* accountScreen() const { return qobject_cast<SettingsScreen*>(login->accountScreen()); }

    // Types into the account screen's fields (by their titles) as the user would, then leaves
    // it with the top bar's Accept or Decline.
    void fillAndLeave(const QList<std::pair<const char*, QString>>& typed, bool accept = true)
    {
        // A failed ASSERT ends only this helper; the test that called it runs on.
        ASSERT_TRUE(login->addedAccount());
        ASSERT_TRUE(accountScreen());
        EXPECT_TRUE(accountScreen()->isVisible());
        for (const auto& [field, text] : typed) {
            QLineEdit* edit = fieldNamed(accountScreen(), QString::fromLatin1(field));
            ASSERT_TRUE(edit) << field;
            typeInto(edit, text, true);
        }
        // Accept is the second button from the right and Decline the first. The action is copied,
        // so it stays alive even if the top bar changes its buttons while it runs.
        const auto action = accept ? bar->secondRightAction : bar->rightAction;
        ASSERT_TRUE(action);
        action();
        // Work queued by leaving the screen runs here, so callers can check the result at once.
        EXPECT_TRUE(testing_support::drainEvents());
    }

    // Enough to pass validateNewAccount. The space and the # in the password show that the text is
    // stored exactly as typed.
    static QList<std::pair<const char*, QString>> valid()
    {
        return {{"Server", QStringLiteral("127.0.0.1")},
                {"User name", QStringLiteral("ann")},
                {"Password", QStringLiteral("ann pw#1")}};
    }

    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<accounts::MemberSettingsDataSource> source;
    std::shared_ptr<FakeTopBar> bar;
    LogInViewController* login = nullptr;
};

TEST(LogInValidity, NeedsAUserOrAuthNamePasswordAndServer)
{
    struct Case {
        const char* user;
        const char* auth;
        const char* password;
        const char* server;
        bool valid;
    };
    // A user name or an auth name will do, and having both is fine; password and server have no
    // substitute. The last three rows each lack one of these needs.
    const Case cases[]
        = {{"ann", "", "pw", "sip", true}, {"", "ann", "pw", "sip", true}, {"ann", "ann", "pw", "sip", true},
           {"", "", "pw", "sip", false},   {"ann", "", "", "sip", false},  {"ann", "", "pw", "", false}};
    for (const Case& c : cases) {
        auto account = Member::create(1, QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                                      QString::fromLatin1(c.server));
        // Member::create takes no auth name, so it is set by its key.
        account->setValueForKey(QString::fromLatin1(c.auth), QStringLiteral("authname"));
        account->setValueForKey(QString::fromLatin1(c.server), QStringLiteral("server"));
        EXPECT_EQ(LogInViewController::validateNewAccount(account), c.valid) << c.user << "/" << c.auth;
    }
    // A null account is a mistake of the caller and throws; false is kept for accounts that are
    // merely incomplete.
    EXPECT_THROW(LogInViewController::validateNewAccount(nullptr), core::ProgrammingError);
}

TEST_F(LogInTest, ALogInAddsTheEnabledDefaultAccountAndHandsThePagesBack)
{
    QTest::mouseClick(login->logInButton(), Qt::LeftButton);
    EXPECT_EQ(bar->modes.last(), 1);
    // Held by the test, because the screen lets go of the account once it has been added.
    const auto pending = login->addedAccount();
    EXPECT_EQ(bar->secondRightName, QStringLiteral("acceptChanges"));
    fillAndLeave(valid());
    EXPECT_FALSE(login->addedAccount());
    ASSERT_EQ(manager->accountsCount(), 1);
    // The manager must hold the very object that was edited, not a copy of it.
    EXPECT_EQ(manager->defaultAccount(), pending);
    EXPECT_TRUE(manager->isAccountEnabled(pending->uid()));
    // Exactly what was typed, over the settings' account template.
    EXPECT_EQ(pending->valueForKey("server"), QVariant("127.0.0.1"));
    EXPECT_EQ(pending->valueForKey("username"), QVariant("ann"));
    EXPECT_EQ(pending->valueForKey("password"), QVariant("ann pw#1"));
    EXPECT_EQ(pending->valueForKey("port"), QVariant(5060.0));
    EXPECT_EQ(pending->valueForKey("transportType"), QVariant("udp"));
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("loginScreenShowed")));
    EXPECT_EQ(bar->modes.last(), 0);
    EXPECT_EQ(bar->pageItems, QStringList{QStringLiteral("1:dialpad")});
    EXPECT_EQ(bar->pages, QStringList{QStringLiteral("4:1")});
}

TEST_F(LogInTest, TheFirstPageAndTheDefaultPageComeFromTheSettings)
{
    struct Case {
        const char* items;
        QVariant itemDefault;
        const char* first;
        int page;
    };
    // The list of four gives its first item as the first page; the lists of three, of five and the
    // empty one fall back to dialpad. The page number is judged separately: the third row falls
    // back yet keeps its default 1, and the last keeps recent although 9 is out of range and
    // becomes 4.
    const Case cases[] = {{"recent,dialpad,messages,contacts", 2, "recent", 2},
                          {"recent,dialpad,messages", QVariant(), "dialpad", 4},
                          {"a,b,c,d,e", 1, "dialpad", 1},
                          {"", QVariant(), "dialpad", 4},
                          {"recent,dialpad,messages,contacts", 9, "recent", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // An invalid default is left out of the map, so those rows test an absent entry and not a
        // stored empty value.
        platform::UserDefaults::standard().setObject(
            QStringLiteral("topBar"),
            c.itemDefault.isValid() ? QVariantMap{{QStringLiteral("items"), QString::fromLatin1(c.items)},
                                                  {QStringLiteral("itemDefault"), c.itemDefault}}
                                    : QVariantMap{{QStringLiteral("items"), QString::fromLatin1(c.items)}});
        EXPECT_EQ(TopBarHandover::firstPageAfterLogIn(), QString::fromLatin1(c.first));
        EXPECT_EQ(TopBarHandover::defaultPageAfterLogIn(), c.page);
    }
}

TEST_F(LogInTest, ADeclinedAccountScreenAddsNothing)
{
    login->logIn();
    const int firstUid = login->addedAccount()->uid();
    // The fields are filled in validly, so Decline alone keeps the account out.
    fillAndLeave(valid(), false);
    EXPECT_EQ(manager->accountsCount(), 0);
    EXPECT_FALSE(login->accountAlert());
    EXPECT_TRUE(bar->pages.isEmpty());
    login->logIn();
    ASSERT_TRUE(login->addedAccount());
    // A second log-in starts with a new account and a new uid; nothing of the declined one is
    // taken up again.
    EXPECT_NE(login->addedAccount()->uid(), firstUid);
}

TEST_F(LogInTest, AnIncompleteAccountIsQuestionedFixReturnsDropDiscards)
{
    login->logIn();
    // Accept with no password typed: the account stays pending and the alert asks what to do with
    // it.
    fillAndLeave({{"User name", QStringLiteral("ann")}});
    ASSERT_TRUE(login->accountAlert());
    EXPECT_EQ(login->accountAlert()->message(),
              QStringLiteral("New account must have at least username/authusername, password, domain."));
    EXPECT_EQ(login->accountAlert()->alertTitle(), QStringLiteral("Account error"));
    EXPECT_EQ(login->accountAlert()->buttonTitle(), QStringLiteral("Drop"));
    EXPECT_EQ(login->accountAlert()->otherButtonTitles(), QStringList{QStringLiteral("Fix")});
    const auto pending = login->addedAccount();

    // Index 1 is the first of the other buttons, "Fix", and index 0 is "Drop".
    login->squareAlertView(login->accountAlert(), 1);
    // The same pending account is edited further, so what was typed before is kept and only the
    // gaps need filling.
    EXPECT_EQ(login->addedAccount(), pending);
    ASSERT_TRUE(accountScreen());
    EXPECT_TRUE(accountScreen()->isVisible());
    // Still without a password.
    fillAndLeave({{"Server", QStringLiteral("127.0.0.1")}});
    ASSERT_TRUE(login->accountAlert());

    login->squareAlertView(login->accountAlert(), 0);
    EXPECT_FALSE(login->addedAccount());
    EXPECT_EQ(manager->accountsCount(), 0);
    // Dropping still counts the log-in screen as shown and hands over the pages, even though there
    // is no account.
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("loginScreenShowed")));
    EXPECT_EQ(bar->builders,
              QStringList{QStringLiteral("1:requestDialpadViewCtrl:dialpad_small:dialpad_active_small")});
    EXPECT_EQ(bar->pages, QStringList{QStringLiteral("4:0")});
}

// Another account took the pending one's uid while the account screen was open: the log-in adds
// nothing, says so, and the program goes on.
TEST_F(LogInTest, AnAccountTheManagerRefusesIsToldAndDropped)
{
    login->logIn();
    const auto pending = login->addedAccount();
    ASSERT_TRUE(pending);
    // Puts another account under the pending one's uid, which the manager will then refuse to use
    // twice.
    manager->addAccount(Member::create(pending->uid(), QStringLiteral("bob"), QStringLiteral("pw2"),
                                       QStringLiteral("sip.example.org")));
    // The data passes validation, so the refusal can come only from the manager.
    fillAndLeave(valid());
    ASSERT_TRUE(login->accountAlert());
    EXPECT_EQ(login->accountAlert()->message(),
              QStringLiteral("The account could not be added: Account uid %1 already exists").arg(pending->uid()));
    // There is just an OK button, since nothing typed into the account screen would free the uid.
    EXPECT_EQ(login->accountAlert()->buttonTitle(), QStringLiteral("OK"));
    EXPECT_TRUE(login->accountAlert()->otherButtonTitles().isEmpty());
    login->squareAlertView(login->accountAlert(), 0);
    EXPECT_FALSE(login->addedAccount());
    ASSERT_EQ(manager->accountsCount(), 1);
    // The account that remains is the one added above, and the pending one has not replaced it.
    EXPECT_NE(manager->allAccounts().value(0), pending);
}

TEST_F(LogInTest, DropCanLeaveTheUserOnTheLogInScreen)
{
    // With this setting a drop ends on the log-in screen: it is not marked as shown and the top
    // bar gets no pages.
    platform::UserDefaults::standard().setObject(QStringLiteral("LoginScreenStartAferDrop"), true);
    login->logIn();
    // Nothing is typed but the screen is left with Accept, which is enough to raise the alert.
    fillAndLeave({});
    ASSERT_TRUE(login->accountAlert());
    login->squareAlertView(login->accountAlert(), 0);
    EXPECT_FALSE(login->addedAccount());
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue(QStringLiteral("loginScreenShowed")));
    EXPECT_TRUE(bar->pages.isEmpty());
}

TEST_F(LogInTest, NothingHappensBeforeTheAccountsAreLoaded)
{
    // Takes back what SetUp did, as if the manager were still loading its accounts.
    manager->setAfterInit(false);
    login->logIn();
    EXPECT_FALSE(login->addedAccount());
    EXPECT_FALSE(login->accountScreen());
}

TEST_F(LogInTest, TheStripesFollowTheirSettings)
{
    auto& defaults = platform::UserDefaults::standard();
    struct Case {
        bool logIn;
        bool create;
        const char* signup;
    };
    // The phone stripe has no switch of its own; it shows whenever a sign-up address is set.
    const Case cases[] = {{false, false, ""}, {true, false, ""}, {true, true, ""}, {true, true, "https://s.example"}};
    for (const Case& c : cases) {
        defaults.setObject(QStringLiteral("LoginScreenLogInBtnVisible"), c.logIn);
        defaults.setObject(QStringLiteral("LoginScreenCreateBtnVisible"), c.create);
        defaults.setObject(QStringLiteral("signupServiceURL"), QString::fromLatin1(c.signup));
        // A new screen for each row, made after the settings are written, so no layout carries
        // over from the row before.
        LogInViewController screen(host.get());
        screen.setGeometry(host->rect());
        screen.show();
        EXPECT_EQ(screen.logInStripe()->isVisible(), c.logIn);
        EXPECT_EQ(screen.logInButton()->isVisible(), c.logIn);
        EXPECT_EQ(screen.createStripe()->isVisible(), c.create);
        EXPECT_EQ(screen.phoneStripe()->isVisible(), *c.signup != 0);
        const int h = screen.height();
        if (c.logIn) {
            EXPECT_EQ(screen.logInStripe()->y(), h - 110);
        }
        // Places are measured only without the phone stripe. The create stripe then lies 60 above
        // the log-in stripe, at 170 against 110 from the bottom, and its button starts 6 below the
        // stripe's top.
        if (c.logIn && c.create && !*c.signup) {
            EXPECT_EQ(screen.createStripe()->y(), h - 170);
            EXPECT_EQ(screen.createButton()->y(), h - 164);
        }
    }
    defaults.setObject(QStringLiteral("LoginScreenLogInBtnVisible"), false);
    defaults.setObject(QStringLiteral("LoginScreenCreateBtnVisible"), true);
    defaults.setObject(QStringLiteral("signupServiceURL"), QString());
    LogInViewController screen(host.get());
    screen.setGeometry(host->rect());
    screen.show();
    // Without the log-in stripe the create stripe moves down into its place at 110, and the button
    // keeps its offset of 6, which gives 104.
    EXPECT_EQ(screen.createStripe()->y(), screen.height() - 110);
    EXPECT_EQ(screen.createButton()->y(), screen.height() - 104);
}

TEST_F(LogInTest, TheSignupPageOpensWithACloseButton)
{
    login->show();
    EXPECT_EQ(bar->modes.last(), 3);
    login->createAccount();
    ASSERT_TRUE(login->createAccountView());
    EXPECT_EQ(bar->rightName, QStringLiteral("closeWebView:"));
    // The top bar's right button closes the sign-up view. The view goes away through the event
    // loop, and the button's name must be cleared with it.
    bar->rightAction();
    EXPECT_TRUE(waitFor([&] { return !login->createAccountView(); }));
    EXPECT_TRUE(bar->rightName.isEmpty());
}

TEST_F(LogInTest, ThePhoneSignupOpensOverTheScreenAndItsAccountHandsThePagesBack)
{
    platform::UserDefaults::standard().setObject(QStringLiteral("signupServiceURL"),
                                                 QStringLiteral("https://s.example"));
    // The fixture's own screen was built before the address was set, so the test makes one that
    // shows the phone button.
    LogInViewController screen(host.get());
    screen.setGeometry(host->rect());
    screen.show();
    ASSERT_TRUE(screen.phoneButton()->isVisible());
    QTest::mouseClick(screen.phoneButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.registerView());
    EXPECT_TRUE(screen.registerView()->isVisible());
    // The phone sign-up covers the whole log-in screen, so the buttons below it cannot be reached
    // while it is open.
    EXPECT_EQ(screen.registerView()->geometry(), screen.rect());
    EXPECT_EQ(bar->rightName, QStringLiteral("closeWebView:"));
    bar->rightAction();
    EXPECT_TRUE(waitFor([&] { return !screen.registerView(); }));
}

} // namespace
