// The first start as a new user meets it, in one process: the navigation shell with its top bar
// over the built-in settings, the accounts module and the SIP engine registering at a real
// Kamailio, the log-in screen and the generated account screen, driven by clicks and keys on
// controls found by their accessible names.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "accounts/MembersModule.h"
#include "app/AccountScreensWiring.h"
#include "app/SettingsStartUp.h"
#include "core/Askable.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/WaitFor.h"
#include "operator/ui/LogInViewController.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsScreenInfo.h"
#include "settings/SettingsWrapper.h"
#include "settings/ui/SettingsScreen.h"
#include "shell/CustomToolBarViewController.h"
#include "shell/DorvoViews.h"
#include "shell/HostedSettingsScreen.h"
#include "shell/Keys.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipAccountIdTransformer.h"
#include "sip/SipBoot.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"
#include "widgets/GUICustomizer.h"
#include "widgets/Keys.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareAlertView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::Kamailio;

namespace {

// Finds the first visible T below the window, by accessible name unless the name is empty. A
// widget inside a hidden parent does not count as visible either, so controls of a screen that was
// put away are not matched. Null means nothing matched, and the tests use that to check that a
// screen is gone.
template <class T> T* shown(const QWidget* window, const QString& name = {})
{
    for (T* widget : window->findChildren<T*>())
        if (widget->isVisible() && (name.isEmpty() || widget->accessibleName() == name))
            return widget;
    return nullptr;
}

// Builds everything under the shell in SetUp, in dependency order, and leaves the shell itself to
// startShell(), so that one test can start it twice over the same accounts and engine. A failed
// ASSERT in SetUp skips the test body, but TearDown still runs and copes with members that are
// still null.
class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        core::Askable::destroy();
        auto& defaults = platform::UserDefaults::standard();
        // Anything left by an earlier run would spoil the first start: the test expects the log-in
        // screen to appear, loginScreenShowed to be set by the log-in itself, and the account
        // count to reach exactly 1.
        for (const char* key : {"MASTER_SETTINGS_VER", "loginScreenShowed", "shellWindowFrame"})
            defaults.removeObject(QString::fromLatin1(key));
        QDir(platform::Paths::library() + QStringLiteral("/accounts")).removeRecursively();
        ASSERT_TRUE(settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                               platform::Bundle::resourcesPath())
                        .importIfNeeded());
        // Set before the engine starts below: it binds to loopback, where Kamailio is reached, on
        // a free port so that it does not collide with another SIP program.
        defaults.setObject(QStringLiteral("boundAddr"), QStringLiteral("127.0.0.1"));
        defaults.setObject(QStringLiteral("useSystemDNS"), true);
        defaults.setObject(QStringLiteral("sipPort"), testing_support::freeSipPort());
        // Some checks follow a click without waiting, such as the one for the account screen after
        // Log in, so screens must change at once.
        widgets::Environment::setAnimationsEnabled(false);
        app::installSettingsScreens();
        app::AccountScreensWiring::install();
        core::Askable::registerConstValue(std::make_shared<widgets::GUICustomizer>(),
                                          widgets::kGuiCustomizerObj.text());
        core::Askable::registerConstValue(std::make_shared<core::BadgesManager>(), core::kBadgesManagerInstance.text());

        // The engine is published and running before the accounts module boots. The manager is
        // looked up only after both boot steps of that module, and the test stops here if it is
        // not registered by then.
        sip::SipAccountIdTransformer::registerAsTransformer();
        sipBoot = std::make_unique<sip::SipBoot>();
        sipBoot->bootSetup(QStringLiteral("normal"));
        core::Askable::registerConstValue(sipBoot->sipManager(), sip::kSipManagerInstance.text());
        ASSERT_TRUE(sipBoot->sipManager()->start());
        accounts = std::make_unique<accounts::MembersModule>();
        accounts->bootBind(QStringLiteral("normal"));
        accounts->bootFinalize(QStringLiteral("normal"));
        manager = core::Askable::askFor(accounts::kAccountsMgrInstance);
        ASSERT_TRUE(manager);
    }

    void TearDown() override
    {
        // Taken down in the reverse of the building order: the shell before the accounts it shows,
        // and the accounts before the engine that registers them. Kamailio is still running while
        // the engine goes.
        views.reset();
        manager.reset();
        accounts.reset();
        sipBoot.reset();
        // The account screen hook, the screen factory and the registered screens are static, so
        // they would outlive this fixture and serve the next test.
        operator_ui::LogInViewController::setAccountScreen({});
        shell::HostedSettingsScreen::setFactory({});
        for (const char* name : {"LogInViewController", "SettingsScreen.account", "SettingsScreen.accountEx"})
            widgets::ScreenRegistry::unregisterScreen(QString::fromLatin1(name));
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
    }

    // A start of the shell as the application's boot makes it.
    void startShell()
    {
        // The fixture's reference and the registry entry of the old shell both go before a new one
        // is made, so a second call starts from a fresh shell instead of finding the previous one.
        views.reset();
        core::Askable::unregisterKey(shell::kDorvoViewsInstance);
        views = std::make_shared<shell::DorvoViews>();
        core::Askable::registerConstValue(views, shell::kDorvoViewsInstance.text());
        views->bootSetup(QStringLiteral("normal"));
        views->bootFinalize(QStringLiteral("normal"));
        // QApplication::focusWidget() is null while no window is active, and the Esc and Tab steps
        // of the test depend on it.
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    QWidget* window() const { return views->window(); }
    shell::CustomToolBarViewController* bar() const { return views->requestTopBar(); }
    // Matches on the name of the screen's description, because other settings screens use the same
    // class. Returns null while the account screen is hidden or not built.
    settings_ui::SettingsScreen* accountScreen() const
    {
        for (auto* screen : window()->findChildren<settings_ui::SettingsScreen*>())
            if (screen->isVisible() && screen->screenInfo() && screen->screenInfo()->name() == "account")
                return screen;
        return nullptr;
    }

    // Types as a user does: the click gives the field its focus, and with replace set Ctrl+A
    // selects the old text so that the first key overwrites it. Without replace, text already in
    // the field would stay and the last check would fail. A missing field ends only this helper,
    // not the calling test.
    void typeInto(const QString& fieldName, const QString& text, bool replace = false)
    {
        auto* field = shown<QLineEdit>(window(), fieldName);
        ASSERT_TRUE(field) << fieldName.toStdString();
        QTest::mouseClick(field, Qt::LeftButton);
        if (replace)
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), text);
    }

    // Nothing covers the control once the screen is laid out: a click at its middle reaches it.
    void expectReachable(QWidget* control) const
    {
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->isVisible()) << control->accessibleName().toStdString();
        // childAt() gives the deepest visible child at that point, so anything lying over the
        // control is returned in its place. A control with a child widget of its own at its middle
        // would fail as well. The lookup is repeated because the layout may still be settling.
        const auto hit = [&] { return window()->childAt(control->mapTo(window(), control->rect().center())); };
        EXPECT_TRUE(core_tests::waitFor([&] { return hit() == control; }, 5000))
            << control->accessibleName().toStdString() << " under "
            << (hit() ? hit()->metaObject()->className() : "nothing");
    }

    // The password holds a space and a #, which must come through typing, storing and registration
    // unchanged. Declared first, the server is also destroyed last, after everything that talks to
    // it.
    Kamailio kamailio{QList<Kamailio::User>{{"alice", "al1ce pw#"}}};
    std::unique_ptr<sip::SipBoot> sipBoot;
    std::unique_ptr<accounts::MembersModule> accounts;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<shell::DorvoViews> views;
};

} // namespace

// The bar's mode tells the stages apart: 3 on the log-in screen, 1 while the account is edited,
// and 0 once the pages are back.
TEST_F(FirstRunTest, TheLogInScreenSetsUpARegisteredAccountAndTheNextStartGoesToTheDialPad)
{
    startShell();
    ASSERT_TRUE(shown<operator_ui::LogInViewController>(window()));
    EXPECT_EQ(bar()->mode(), 3);
    auto* logIn = shown<QAbstractButton>(window(), QStringLiteral("Log in"));
    ASSERT_TRUE(logIn);
    QTest::mouseClick(logIn, Qt::LeftButton);

    // The account screen lies below the bar, whose Back, Decline and Accept nothing covers.
    settings_ui::SettingsScreen* screen = accountScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(bar()->mode(), 1);
    // Both points are mapped to window coordinates. The bar's point at its full height is the
    // first row below it, so a screen starting exactly there passes.
    EXPECT_GE(screen->mapTo(window(), QPoint(0, 0)).y(), bar()->mapTo(window(), QPoint(0, bar()->height())).y());
    EXPECT_EQ(bar()->leftButton()->accessibleName(), "Back");
    EXPECT_EQ(bar()->rightButton()->accessibleName(), "Decline");
    EXPECT_EQ(bar()->secondRightButton()->accessibleName(), "Accept");
    // The casts give the braced list one element type; a line edit and buttons together would
    // leave nothing for the loop to deduce.
    for (QWidget* control : {static_cast<QWidget*>(bar()->leftButton()), static_cast<QWidget*>(bar()->rightButton()),
                             static_cast<QWidget*>(bar()->secondRightButton()),
                             static_cast<QWidget*>(shown<QLineEdit>(window(), "Server"))})
        expectReachable(control);

    // Esc is Back: an account left empty is questioned, and Fix brings the screen back.
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    auto* login = shown<operator_ui::LogInViewController>(window());
    ASSERT_TRUE(login);
    ASSERT_TRUE(core_tests::waitFor([&] { return login->accountAlert() && login->accountAlert()->isVisible(); }, 5000));
    // The search starts at the alert, so only a Fix inside it can match.
    auto* fix = shown<QWidget>(login->accountAlert(), QStringLiteral("Fix"));
    ASSERT_TRUE(fix);
    QTest::mouseClick(fix, Qt::LeftButton);
    ASSERT_TRUE(core_tests::waitFor([&] { return accountScreen() != nullptr; }, 5000));
    EXPECT_EQ(bar()->mode(), 1);

    // Tab walks from the fields to the bar's buttons.
    typeInto("Server", "127.0.0.1");
    // The walk starts at the Server field, which typeInto() has just clicked. Forty steps are only
    // an upper bound: going round the chain more than once adds nothing new to the set, and the
    // loop ends early if the focus is lost.
    QSet<QWidget*> reached;
    for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    for (QWidget* control : {static_cast<QWidget*>(bar()->leftButton()), static_cast<QWidget*>(bar()->rightButton()),
                             static_cast<QWidget*>(bar()->secondRightButton())})
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();

    typeInto("User name", "alice");
    typeInto("Password", "al1ce pw#");
    typeInto("Port", QString::number(kamailio.port()), true);
    QTest::mouseClick(bar()->secondRightButton(), Qt::LeftButton);

    // The account typed in: added, enabled, the default, and registered at the server.
    ASSERT_TRUE(core_tests::waitFor([&] { return manager->accountsCount() == 1; }, 5000));
    const auto account = manager->defaultAccount();
    ASSERT_TRUE(account);
    EXPECT_TRUE(manager->isAccountEnabled(account->uid()));
    EXPECT_EQ(account->valueForKey("server"), QVariant("127.0.0.1"));
    EXPECT_EQ(account->valueForKey("username"), QVariant("alice"));
    EXPECT_EQ(account->valueForKey("password"), QVariant("al1ce pw#"));
    // Compared as a number, so it does not matter whether the screen stored the port as text or as
    // an integer.
    EXPECT_EQ(account->valueForKey("port").toInt(), kamailio.port());
    EXPECT_TRUE(core_tests::waitFor(
        [&] { return account->valueForKey(QStringLiteral("account_sip_status_code")).toInt() == 200; }, 10000))
        << account->valueForKey(QStringLiteral("account_sip_status_code")).toInt();
    // The pages are handed back, with the dial pad shown.
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QStringLiteral("loginScreenShowed")));
    EXPECT_EQ(bar()->mode(), 0);
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(bar()->builderOf(1), "requestDialpadViewCtrl");
    EXPECT_FALSE(shown<operator_ui::LogInViewController>(window()));

    // The next start goes straight to the dial pad.
    startShell();
    // Only the shell was rebuilt: the manager still holds alice and loginScreenShowed is still
    // true, so the log-in screen has no reason to return.
    EXPECT_FALSE(shown<operator_ui::LogInViewController>(window()));
    EXPECT_EQ(bar()->mode(), 0);
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(bar()->builderOf(1), "requestDialpadViewCtrl");
}
