// The launched application on the desktop with its real engine, accounts and screens: a minimised
// window keeps the phone registered and in its call, an incoming call brings the window back,
// and the calling checks' alerts show over the window and are answered there.
#include "AppTestSupport.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/ui/CallView.h"
#include "calling/ui/DialpadViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "support/ShippedSettings.h"
#include "support/SipServers.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareAlertView.h"
#include "widgets/UnderlayedStripe.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace app_test;
using platform::ApplicationState;
using testing_support::Kamailio;
using testing_support::Sipp;

constexpr int kWait = 15000;

class DesktopSession : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        testing_support::useShippedSettingsOnLoopback();
        // The built-in background mode: the one that stops the engine in the phone's background.
        platform::UserDefaults::standard().setObject(QStringLiteral("useMultitasking"), 0);
        // The first run, whose log-in screen covers the pages, is over: alice was set up then.
        platform::UserDefaults::standard().setObject(QStringLiteral("loginScreenShowed"), true);
        widgets::Environment::setAnimationsEnabled(false);
    }

    void TearDown() override
    {
        ApplicationFixture::TearDown();
        widgets::Environment::reset();
        for (const char* key : {"boundAddr", "useSystemDNS", "sipPort", "loginScreenShowed"})
            platform::UserDefaults::standard().removeObject(QLatin1String(key));
    }

    // The program as main() starts it: the engine's own hooks, then in front.
    void start()
    {
        app = std::make_unique<Application>(Application::Options{0, 3000, 10000});
        platform::PlatformApplication::instance().setDelegate(app.get());
        launch();
        platform::PlatformApplication::instance().becomeActive();
        views = core::Askable::askFor(shell::kDorvoViewsInstance);
        ASSERT_TRUE(views && views->window());
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }

    QWidget* window() const { return views->window(); }

    // alice, enabled and the default, as the account screens leave her.
    std::shared_ptr<accounts::Member> addAlice(int port)
    {
        const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance);
        EXPECT_TRUE(members);
        if (!members)
            return nullptr;
        auto alice = accounts::Member::create(members->nextFreeUID(), QStringLiteral("alice"),
                                              QStringLiteral("al1ce-pw"), QStringLiteral("127.0.0.1"));
        alice->setValueForKey(port, QStringLiteral("port"));
        alice->setValueForKey(QStringLiteral("udp"), QStringLiteral("transportType"));
        alice->setValueForKey(300, QStringLiteral("expiryTime"));
        members->addAccount(alice);
        members->accountEnabledChanged(alice->uid(), true);
        members->setDefaultAccount(alice);
        return alice;
    }

    static bool registered(const accounts::Member& account)
    {
        return account.valueForKey(QStringLiteral("account_sip_status_code")).toInt() == 200;
    }

    calling_ui::CallView* incomingCallPanel() const
    {
        for (auto* panel : window()->findChildren<calling_ui::CallView*>())
            if (panel->isVisible() && panel->callState() == calling::CallViewState::Incoming)
                return panel;
        return nullptr;
    }

    widgets::SquareAlertView* shownAlert() const
    {
        for (auto* alert : window()->findChildren<widgets::SquareAlertView*>())
            if (alert->isVisible())
                return alert;
        return nullptr;
    }

    std::shared_ptr<shell::DorvoViews> views;
    std::unique_ptr<Kamailio> kamailio;
};

bool sawUnregistration(const Kamailio& kamailio)
{
    for (const QString& line : kamailio.traceOf(QStringLiteral("REGISTER")))
        if (line.contains(QLatin1String("expires=0 ")))
            return true;
    return false;
}

// A desktop window minimised is not the phone sent to the background: the accounts stay
// registered, a call stays up, and a call that comes in brings the window back.
TEST_F(DesktopSession, AMinimisedWindowStaysRegisteredKeepsItsCallAndComesBackForAnIncomingCall)
{
    // Declared by the fixture, so that it is still there when the program ends and unregisters.
    kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "al1ce-pw"}, {"bob", "bobpass"}});
    QString error;
    ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    start();
    const auto alice = addAlice(kamailio->port());
    ASSERT_TRUE(alice);
    ASSERT_TRUE(waitUntil([&] { return registered(*alice); }, kWait));

    window()->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window()->isMinimized(); }));
    spin(1500);
    EXPECT_EQ(platform::PlatformApplication::instance().state(), ApplicationState::Active);
    EXPECT_TRUE(registered(*alice));
    EXPECT_FALSE(sawUnregistration(*kamailio)) << kamailio->traceOf("REGISTER").join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("AppIsInBackground")));

    // bob calls while the window is minimised: the call's screen brings the window back.
    Sipp bob(QStringLiteral("invite_auth_answered_uac.xml"),
             {"-s", "alice", "-key", "caller", "bob", "-au", "bob", "-ap", "bobpass", "-d", "3000",
              QString("127.0.0.1:%1").arg(kamailio->port())});
    ASSERT_TRUE(bob.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return incomingCallPanel() != nullptr; }, kWait)) << bob.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !window()->isMinimized() && window()->isVisible(); }));

    // Answered, then minimised again for the rest of the call: bob ends it, not we.
    calling_ui::CallView* panel = incomingCallPanel();
    ASSERT_EQ(calling_ui::CallView::codeOf(panel->leftButton()), calling_ui::ButtonAcceptAudio);
    QTest::mouseClick(panel->leftButton(), Qt::LeftButton);
    window()->showMinimized();
    EXPECT_EQ(bob.waitFinished(kWait), 0) << bob.output().toStdString();
    EXPECT_EQ(platform::PlatformApplication::instance().state(), ApplicationState::Active);
    EXPECT_TRUE(registered(*alice));
    EXPECT_FALSE(sawUnregistration(*kamailio));
}

// Call pressed on the dial pad while the default account is not registered: the check's alert
// shows over the window with its text, and its OK button takes it away.
TEST_F(DesktopSession, CallWhileNotRegisteredShowsTheAlertAndOkDismissesIt)
{
    start();
    // A registrar that never answers.
    const auto alice = addAlice(testing_support::freeSipPort());
    ASSERT_TRUE(alice);
    calling_ui::DialpadViewController* pad = nullptr;
    const auto navigation = ShellNavigation::fromRegistry();
    ASSERT_TRUE(navigation);
    for (int page = 1; page <= 4 && !pad; ++page) {
        navigation->selectPage(page);
        spin(50);
        for (auto* shown : window()->findChildren<calling_ui::DialpadViewController*>())
            if (shown->isVisible())
                pad = shown;
    }
    ASSERT_NE(pad, nullptr) << "the dial pad is one of the top bar's pages";
    pad->setNumber(QStringLiteral("1002"));
    QTest::mouseClick(pad->callButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
    widgets::SquareAlertView* alert = shownAlert();
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Error"));
    EXPECT_TRUE(alert->messageLabel()->text().contains(QStringLiteral("isn't registered on server")))
        << alert->messageLabel()->text().toStdString();
    EXPECT_TRUE(alert->messageLabel()->isVisible());
    EXPECT_EQ(alert->window(), window());
    ASSERT_NE(alert->confirmButton(), nullptr);
    const auto labels = alert->confirmButton()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QLatin1String("OK"); }));
    QPointer<widgets::SquareAlertView> tracked(alert);
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(waitUntil([&] { return !tracked || !tracked->isVisible(); }));
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(registered(*alice));
}

} // namespace
