/*
 * Tests the application as a whole: launch, lifecycle, notifications, error display, termination,
 * and the widgets and registry values it supplies. Most tests launch through the shared fixture,
 * raise an event on the platform application or call the application directly, and then check the
 * recording hooks, the log or the visible widgets. Work may be queued or run on the engine's
 * thread, so several checks first wait or run the event loop. Tests that change process-wide
 * values such as the device model put them back themselves.
 */
#include "AppTestSupport.h"
#include "app/Keys.h"
#include "app/ProcessEntry.h"
#include "calling/SIPUIConnector.h"
#include "connectivity/ConnectivityServices.h"
#include "connectivity/Keys.h"
#include "core/BadgeInfoProvider.h"
#include "core/BadgesManager.h"
#include "core/BootLoader.h"
#include "core/DeviceIdentity.h"
#include "core/NotificationCenter.h"
#include "messaging/Keys.h"
#include "platform/AppBadge.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "shell/AppearanceOverrides.h"
#include "shell/ColorViewController.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "support/LoopWaits.h"
#include "support/QtPrinters.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/BackToCallView.h"
#include "widgets/Keys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace app_test;

namespace {

class ApplicationTest : public ApplicationFixture {};

TEST_F(ApplicationTest, LifecycleChangesBecomeAppStatesAndAnalyticsCalls)
{
    launch();
    auto analytics = std::make_shared<RecordingAnalytics>();
    // The key is freed before the recorder is registered under it, so that lookups from here on
    // give the recorder.
    core::Askable::unregisterKey(app::kAnalyticsMgr);
    core::Askable::registerConstValue(analytics, app::kAnalyticsMgr.text());
    // Drops the states posted during launch; the list compared below then begins with the first
    // activation.
    hooks->posts.clear();
    auto& platformApp = platform::PlatformApplication::instance();

    platformApp.becomeActive();
    platformApp.enterBackground();
    platformApp.becomeActive();

    // Three platform events give six posts: activation gives one, going to the background gives
    // the two resign posts and the background post, and the return gives foreground and active.
    const QList<Post> expected{
        {kAppIsActive, AppStateDelivery::CoreThread},
        // Resigning reaches the companion at once, then every listener on the core thread.
        {kAppWillResignActive, AppStateDelivery::CompanionOnly},
        {kAppWillResignActive, AppStateDelivery::CoreThread},
        {kAppIsInBackground, AppStateDelivery::CoreThread},
        {kAppWillEnterForeground, AppStateDelivery::CoreThread},
        {kAppIsActive, AppStateDelivery::CoreThread},
    };
    EXPECT_EQ(hooks->postsCopy(), expected);
    // The first activation is not a return from the background, so it adds no "onEnterForeground"
    // call.
    EXPECT_EQ(analytics->calls, QStringList({"onEnterBackground", "onEnterForeground"}));
    EXPECT_TRUE(log.contains("cancelAllLocalNotifications"));
}

TEST_F(ApplicationTest, LifecycleWithoutAnalyticsGoesToNothing)
{
    launch(pushWithLocKey("ic"));
    // A precondition: if a proxy were registered after this push launch, the test would no longer
    // cover a missing one.
    ASSERT_FALSE(core::Askable::keyRegistered(app::kAnalyticsMgr));
    auto& platformApp = platform::PlatformApplication::instance();
    platformApp.becomeActive();
    platformApp.enterBackground();
    EXPECT_TRUE(hooks->postsCopy().contains(Post{kAppIsInBackground, AppStateDelivery::CoreThread}));
}

TEST_F(ApplicationTest, APushLaunchHoldsRegistrationsOnlyUntilThePushedCallIsOver)
{
    launch(pushWithLocKey("ic", {{"cl", "123"}, {"ci", "c1"}}));
    // The fallback is the opposite of the expected answer, so a key that is not registered fails
    // the check. The wait below uses the same idea with the fallback true.
    EXPECT_TRUE(core::Askable::askForBool(connectivity::kApplicationReceivePush, false));
    core::NotificationCenter::defaultCenter().postNotificationName(connectivity::kPushCallHandledNotification);
    // Waits instead of checking at once, as the flag need not have changed by the time the
    // notification has been posted.
    EXPECT_TRUE(waitUntil([] { return !core::Askable::askForBool(connectivity::kApplicationReceivePush, true); }));
    EXPECT_FALSE(app->receivePush());
}

TEST_F(ApplicationTest, TokenTextIsTheBareHexadecimal)
{
    // Pairs a device token's printed form with the text expected from it. Brackets, spaces and the
    // semicolon go, and an empty token stays empty.
    struct Case {
        QString description, text;
    };
    for (const Case& c : {Case{"<0a1b2c3d 4e5f6071 8293a4b5>", "0a1b2c3d4e5f60718293a4b5"},
                          Case{"<<abcdef01;>>", "abcdef01"}, Case{"", ""}, Case{"<>", ""}})
        EXPECT_EQ(Application::tokenText(c.description), c.text) << c.description.toStdString();
    // Thirteen bytes, one more than three full groups of four, so the last group "c6" shows how a
    // remainder is printed.
    const QByteArray token = QByteArray::fromHex("0a1b2c3d4e5f60718293a4b5c6");
    EXPECT_EQ(Application::tokenDescription(token), "<0a1b2c3d 4e5f6071 8293a4b5 c6>");
    // The round trip shows that the two functions fit together: the grouping added by one is
    // removed by the other, leaving the plain hexadecimal of the token.
    EXPECT_EQ(Application::tokenText(Application::tokenDescription(token)), QString::fromLatin1(token.toHex()));
}

// The user data of a notification with its expected effect: the pages selected, in order, and the
// number of group chats shown.
struct LocalCase {
    const char* name;
    QVariantMap userInfo;
    QList<int> pages;
    int shown;
};

// Googletest finds this overload by its argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalNotificationTest : public ApplicationFixture, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalNotificationTest, GroupChatNotificationOpensItsChat)
{
    const auto& c = GetParam();
    auto navigation = std::make_shared<FakeNavigation>();
    auto groupChat = std::make_shared<FakeGroupChat>();
    // Only group 7 has an owner, which separates the known group from the unknown group 8 in the
    // cases.
    groupChat->owners.insert(7, "owner-7");
    core::Askable::registerConstValue(groupChat, messaging::kGroupChatMgr.text());
    ShellNavigation::setForTesting(navigation);
    makeApp();
    launch();
    platform::LocalNotification notification;
    notification.userInfo = c.userInfo;
    platform::PlatformApplication::instance().openLocalNotification(notification);
    EXPECT_EQ(navigation->pages, c.pages);
    EXPECT_EQ(navigation->shown.size(), c.shown);
}

const QString kGcType = "LN_INCOMING_GC_MESSAGE_KEY";

// The type key decides first: without it, or with another type, nothing happens even if a group ID
// is present. With the right type page 3 is selected, and the chat is shown only if its group has
// an owner. The ID is given once as int and once as qint64.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalNotificationTest,
    ::testing::Values(LocalCase{"noUserData", {}, {}, 0},
                      LocalCase{"otherType", {{"LN_TYPE_KEY", "OTHER"}, {"LN_GC_ID_KEY", 7}}, {}, 0},
                      LocalCase{"unknownGroup", {{"LN_TYPE_KEY", kGcType}, {"LN_GC_ID_KEY", 8}}, {3}, 0},
                      LocalCase{"knownGroup", {{"LN_TYPE_KEY", kGcType}, {"LN_GC_ID_KEY", qint64(7)}}, {3}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, NamePlaceholderBecomesTheDisplayName)
{
    const QString name = platform::Bundle::displayName();
    struct Case {
        QString text, expected;
    };
    // Each complete placeholder is replaced, not just the first, while "$NAME" without its closing
    // dollar sign is left as it is.
    for (const Case& c : {Case{"$NAME$ cannot connect", name + " cannot connect"},
                          Case{"Restart $NAME$, then $NAME$ again", "Restart " + name + ", then " + name + " again"},
                          Case{"No placeholder", "No placeholder"}, Case{"$NAME", "$NAME"}})
        EXPECT_EQ(Application::withDisplayName(c.text), c.expected) << c.text.toStdString();
}

// A launch state and a user setting, with what displayError() must then produce: a number of local
// notifications and whether an alert appears.
struct ErrorCase {
    const char* name;
    bool active;
    bool setting;
    int notifications;
    bool alert;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DisplayErrorTest : public ApplicationFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DisplayErrorTest, ShowsAnAlertInFrontOrANotificationBehind)
{
    const auto& c = GetParam();
    launch();
    auto& platformApp = platform::PlatformApplication::instance();
    if (c.active)
        platformApp.becomeActive();
    else
        platformApp.enterBackground();
    // Set after the launch, so the value must be read when the error is displayed and not kept
    // from start-up.
    platform::UserDefaults::standard().setObject("showLocalErrorNotifications", c.setting);
    // Removes what the launch or the state change may have presented, so the count below belongs
    // to displayError() alone.
    platformApp.cancelAllLocalNotifications();

    app->displayError("$NAME$ lost its connection", "Connection");
    // The alert is shown from the main thread's queue.
    ASSERT_TRUE(testing_support::waitForPostedWork());

    const auto presented = platformApp.presentedNotifications();
    // Stops the test on a wrong count, because the block below reads the first entry.
    ASSERT_EQ(presented.size(), c.notifications);
    if (c.notifications) {
        // The placeholder opens the message, so a body starting with the display name shows that
        // it was replaced here too.
        EXPECT_TRUE(presented.at(0).alertBody.startsWith(platform::Bundle::displayName()));
        EXPECT_EQ(presented.at(0).soundName, "notify.wav");
        EXPECT_EQ(presented.at(0).alertAction, "OK");
        EXPECT_EQ(presented.at(0).launchImage, "background");
        EXPECT_TRUE(presented.at(0).userInfo.isEmpty());
    }
    QMessageBox* box = nullptr;
    // The alert is not returned by displayError(), so it is looked up by object name among the
    // visible top-level widgets. A hidden one does not count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "applicationErrorAlert" && widget->isVisible())
            box = qobject_cast<QMessageBox*>(widget);
    EXPECT_EQ(box != nullptr, c.alert);
    if (box) {
        EXPECT_EQ(box->windowTitle(), "Connection");
        EXPECT_EQ(box->text(), platform::Bundle::displayName() + " lost its connection");
        // The raw pointer must not be used after close(). The QPointer turns null when the box is
        // destroyed, and the wait lets the event loop carry out that deletion.
        const QPointer<QMessageBox> closed = box;
        box->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 5000)) << "deleted on close";
    }
}

// In front, the alert appears although the setting is off. In the background no alert appears, and
// the setting alone decides between no notification and one.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayErrorTest,
                         ::testing::Values(ErrorCase{"active", true, false, 0, true},
                                           ErrorCase{"backgroundSettingOff", false, false, 0, false},
                                           ErrorCase{"backgroundSettingOn", false, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, NotificationBodiesAreNotLoggedInFull)
{
    launch();
    platform::LocalNotification notification;
    notification.alertBody = "Alice: the meeting code is 4711-0815";
    notification.soundName = "tm.caf";
    app->presentLocalNotificationNow(notification);
    // The filter keeps only the lines that name this call. The sound name proves that the
    // notification was logged, and the missing code proves that its body was not written in full.
    const QStringList lines = log.messages().filter("presentLocalNotificationNow");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).contains("tm.caf"));
    EXPECT_FALSE(lines.at(0).contains("4711-0815")) << lines.at(0).toStdString();
}

// A running thread with an object living on it. Work sent to the context by a queued call runs on
// that thread, as it would on the engine's own.
class EngineThread {
public:
    EngineThread()
    {
        thread.setObjectName("SipCoreThread");
        // The thread's event loop, started next, then handles the events of the context.
        context.moveToThread(&thread);
        thread.start();
    }
    // Waits for the thread to finish, since a QThread must not be destroyed while it is still
    // running.
    ~EngineThread()
    {
        thread.quit();
        thread.wait();
    }
    QThread thread;
    QObject context;
};

TEST_F(ApplicationTest, TerminationStopsTheEngineOnItsThreadInOrder)
{
    EngineThread engine;
    // Naming a context on another thread makes the thread check below meaningful; stop() must be
    // recorded there and not on the test's thread.
    hooks->context = &engine.context;
    launch();
    app->applicationWillTerminate();
    // Compares the whole list, so an extra, missing or repeated call fails as well as a wrong
    // order. The transformer and the log are closed only after the engine has stopped.
    EXPECT_EQ(hooks->callsCopy(),
              QStringList({"unregisterSipAccountIdTransformer", "setIsShutingdown", "stop",
                           "unregisterNumberTransformer", "closeLogEngine"}));
    EXPECT_EQ(hooks->stopThread, &engine.thread);
    EXPECT_TRUE(app->resourceDevicePath().isEmpty());
    EXPECT_TRUE(log.contains("applicationWillTerminate"));
}

TEST_F(ApplicationTest, TerminationWaitsForTheEngineOnlyUpToItsTimeOut)
{
    EngineThread engine;
    hooks->context = &engine.context;
    hooks->stopHangs = true;
    // The second option is the wait for the engine in milliseconds: the 200 given here comes back
    // in the log line checked below.
    makeApp({0, 200, 10000});
    launch();
    QElapsedTimer timer;
    timer.start();
    app->applicationWillTerminate();
    // The bound lies well above the 200 ms wait, to allow for a slow machine, and well below the
    // 30000 ms for which stop() would hang.
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_TRUE(log.contains("SIP engine did not stop within 200 ms; terminating without it"));
    // Termination goes on after the time-out.
    EXPECT_TRUE(hooks->callsCopy().contains("closeLogEngine"));
    // Lets the hanging stop() return, so the thread can leave its event loop and be joined before
    // the test goes on to its end.
    hooks->stopRelease.release();
    engine.thread.quit();
    engine.thread.wait();
}

class CountingProvider : public core::BadgeInfoProvider {
public:
    QString badgeKey() const override { return "test.badge"; }
    qint64 currentBadgeValue() override { return value; }
    qint64 value = 0;
};

TEST_F(ApplicationTest, TerminationStopsWhatStartUpStarted)
{
    launch();
    // The application gives its badges manager as a more general type; the cast reaches the
    // methods for registering a provider and signalling a change.
    auto badges = std::dynamic_pointer_cast<core::BadgesManager>(app->badgesManager());
    ASSERT_TRUE(badges);
    auto provider = std::make_shared<CountingProvider>();
    badges->registerProvider(provider, false);
    // Created after the launch, so it counts only the icon changes that follow.
    QSignalSpy badgeSets(&platform::AppBadge::instance(), &platform::AppBadge::numberSet);

    // Started: the badge setter follows the badges, the lazy start-up is pending.
    EXPECT_TRUE(app->lazyStartupPending());
    badges->signalChange("test.badge", 5);
    // The icon follows the signal with a delay, so the test runs the event loop until the first
    // change arrives, for up to 3000 ms.
    ASSERT_TRUE(waitUntil([&] { return badgeSets.count() > 0; }, 3000));
    EXPECT_EQ(platform::AppBadge::instance().number(), 5);

    app->applicationWillTerminate();
    EXPECT_FALSE(app->lazyStartupPending());
    // Forgets the changes that arrived before or during termination; what is counted from here can
    // only come from the signal with 9.
    badgeSets.clear();
    badges->signalChange("test.badge", 9);
    // An absence can only be shown by waiting. The event loop runs long enough for a badge setter
    // that was still connected to react.
    spin(600);
    EXPECT_EQ(badgeSets.count(), 0);
    EXPECT_FALSE(log.contains("Performing lazy startup"));

    // The application's keys go with it.
    app.reset();
    EXPECT_FALSE(core::Askable::keyRegistered(widgets::kGuiCustomizerObj));
    EXPECT_FALSE(core::Askable::keyRegistered(connectivity::kApplicationReceivePush));
}

TEST_F(ApplicationTest, LazyStartUpResetsTheIconBadge)
{
    launch();
    // Sets a value other than zero first, as the reset could not be seen on an icon that already
    // shows 0.
    platform::AppBadge::instance().setNumber(4);
    // Called directly, so the test need not wait for the delayed start-up to come due.
    app->lazyStartupOperations();
    EXPECT_EQ(platform::AppBadge::instance().number(), 0);
    EXPECT_TRUE(log.contains("Performing lazy startup"));
}

TEST_F(ApplicationTest, DeviceAnswersAreLiveValuesOfTheRegistry)
{
    launch();
    auto& device = platform::Device::current();
    // The device object is shared by the process, so its model and carrier are kept here and
    // restored at the end.
    const QString model = device.model();
    const QString carrier = device.carrierName();
    EXPECT_EQ(core::Askable::askForBool(app::kApplicationIsVeryHighVideoQualityEnable, false),
              sip::SIP::supportsVeryHighVideoQuality(core::DeviceIdentity::machine()));
    // A desktop without a cellular provider places no cellular calls; a phone with one does.
    device.setModel(QStringLiteral("Desktop"));
    device.setCarrierName(QString());
    // The same key is asked three times with changed device values and no new launch, which shows
    // that the answer is worked out on each request. Each fallback is the opposite of the expected
    // answer.
    EXPECT_FALSE(core::Askable::askForBool(sip::kApplicationSupportsTelephony, true));
    device.setModel(QStringLiteral("iPhone"));
    // The phone model is not enough by itself; the answer becomes true only when a carrier name is
    // present too.
    EXPECT_FALSE(core::Askable::askForBool(sip::kApplicationSupportsTelephony, true));
    device.setCarrierName(QStringLiteral("Carrier"));
    EXPECT_TRUE(core::Askable::askForBool(sip::kApplicationSupportsTelephony, false));
    device.setModel(model);
    device.setCarrierName(carrier);
}

TEST_F(ApplicationTest, ContactIsSipWhenAnySubAccountCallsOverSip)
{
    // The first item is a plain number and the second a SIP address, so the function must look
    // beyond the first sub-account.
    EXPECT_TRUE(Application::contactIsSip(contact("A", {"+49", "sip:a@example.test"})));
    EXPECT_TRUE(Application::contactIsSip(contact("B", {"sips:b@example.test"})));
    EXPECT_FALSE(Application::contactIsSip(contact("C", {"+49", "tel:+49"})));
    // A map without sub-accounts must give false rather than fail.
    EXPECT_FALSE(Application::contactIsSip(QVariantMap{}));
}

TEST(ProcessEntry, AnUncaughtExceptionEndsWithAFailureStatus)
{
    testing_support::LogCapture log;
    // The explicit return type is needed because the body only throws; without it the lambda would
    // return void and not int.
    EXPECT_EQ(runGuarded([]() -> int { throw std::runtime_error("boom"); }), kUncaughtExceptionStatus);
    EXPECT_TRUE(log.contains("Uncaught exception: boom"));
    EXPECT_EQ(log.messages().filter("Stack trace: ").size(), 1);
    // Without an exception the function's own result is passed through as the status.
    EXPECT_EQ(runGuarded([] { return 0; }), 0);
}

TEST(ProcessEntry, ABackgroundBootFailureEndsTheStartLikeACallerListFailure)
{
    // The same failing block is put once on the background list and once on the caller's. Status
    // and log must be alike, so the start does not depend on where a module breaks.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background list" : "caller list");
        testing_support::LogCapture log;
        core::BootLoader loader;
        loader.addBlock([] { throw std::runtime_error("module broke"); }, std::nullopt, 0, core::BootSetup,
                        !background);
        // Both the boot and the wait lie inside the guard, so a failure is handled there whether
        // it comes out during the boot or while waiting for the background list.
        const int status = runGuarded([&] {
            loader.boot("normal");
            loader.waitForBackground(10000);
            return 0;
        });
        EXPECT_EQ(status, kUncaughtExceptionStatus);
        EXPECT_TRUE(log.contains("Uncaught exception: module broke"));
        // Exactly one trace: the failure must not be reported a second time on its way from the
        // background to the caller.
        EXPECT_EQ(log.messages().filter("Stack trace: ").size(), 1);
    }
}

} // namespace

namespace {

TEST_F(ApplicationTest, TheGroupedCellLookComesFromTheApplication)
{
    launch();
    // A number of rows and the image expected for each, from top to bottom. A single row has its
    // own image, and with two rows there is no middle one.
    struct Case {
        int rows;
        QStringList images;
    };
    for (const Case& c : {Case{1, {"single_cell.png"}}, Case{3, {"top_cell.png", "middle_cell.png", "bottom_cell.png"}},
                          Case{2, {"top_cell.png", "bottom_cell.png"}}}) {
        QTableWidget table(c.rows, 1);
        for (int row = 0; row < c.rows; ++row) {
            auto* cell = new QTableWidgetItem(QStringLiteral("row"));
            // The table takes ownership of the item, so it is not deleted here. The item is placed
            // before the customisation, when its row in the table is settled.
            table.setItem(row, 0, cell);
            widgets::ApplicationHooks::customizeTableViewCell(cell, &table, row);
            // The image name is kept in a data role of the item, which lets the test tell the
            // pictures apart without comparing pixels.
            EXPECT_EQ(cell->data(Qt::UserRole + 1).toString(), c.images.at(row)) << c.rows << " rows, row " << row;
            EXPECT_FALSE(cell->background().textureImage().isNull());
        }
        // The selection colour belongs to the table and not to a cell, so it is checked once,
        // after the rows.
        EXPECT_EQ(table.palette().color(QPalette::Highlight), QColor(18, 110, 181));
    }
}

TEST_F(ApplicationTest, TheColourEditorsBackgroundReachesTheBackgroundView)
{
    launch();
    ASSERT_NE(app->backgroundView(), nullptr);
    shell::ColorViewController editor(1);
    editor.show();
    // Selects the old text so that typing replaces it; otherwise "12" would be added to the digits
    // already there.
    editor.fieldAt(0)->selectAll();
    QTest::keyClicks(editor.fieldAt(0), "12");
    editor.hide();
    // Only the first of the three colour parts was typed, so 12 appears as red, while 220 and 230
    // are the values the editor already had.
    EXPECT_EQ(app->backgroundView()->palette().color(QPalette::Window), QColor(12, 220, 230));
    // The overrides would outlast this test and colour the windows of later ones.
    shell::AppearanceOverrides::reset();
}

TEST_F(ApplicationTest, BackToCallButtonShowsOverTheWindowWhileACallIsActive)
{
    launch();
    const auto views = core::Askable::askFor(shell::kDorvoViewsInstance);
    ASSERT_TRUE(views);
    // What the engine will do when a call becomes active and ends.
    app->enableBackToCallViewButton(true);
    // The overlay is checked for null before use, as the following lines read its parent and
    // geometry.
    ASSERT_NE(app->backToCallOverlay(), nullptr);
    EXPECT_EQ(app->backToCallOverlay()->parentWidget(), views->window());
    EXPECT_TRUE(app->backToCallOverlay()->isVisible());
    // The overlay covers the window's whole area, while the button inside it is a strip 50 high at
    // the top.
    EXPECT_EQ(app->backToCallOverlay()->geometry(), views->window()->rect());
    const QRect button = app->backToCallButton()->geometry();
    EXPECT_EQ(button.top(), 0);
    EXPECT_EQ(button.height(), 50);
    // Allows one pixel of difference, since halving an odd width and taking the centre of a
    // rectangle both round to whole numbers.
    EXPECT_LE(std::abs(button.center().x() - views->window()->width() / 2), 1);
    // The button's way back reaches the call-screen bridge, which puts the call screen over the window.
    QTest::mouseClick(app->backToCallButton(), Qt::LeftButton);
    // The click alone hides the overlay; enableBackToCallViewButton(false) has not been called
    // yet.
    EXPECT_FALSE(app->backToCallOverlay()->isVisible());
    EXPECT_FALSE(log.contains("No call screen to go back to"));
    // Stops here if no screen covers the window, because the next line reads its name.
    ASSERT_NE(views->topFullScreen(), nullptr);
    EXPECT_EQ(views->topFullScreen()->accessibleName(), "Calls");
    EXPECT_EQ(app->backToCallButton()->accessibleName(), "Back To Calls");
    // The bridge outlives this window: its screen leaves with it, for the next window's calls.
    calling::SIPUIConnector::getInstance()->screen().dismiss();

    // After the click has hidden the overlay, enabling must show it again, and disabling must then
    // hide it without any click.
    app->enableBackToCallViewButton(true);
    EXPECT_TRUE(app->backToCallOverlay()->isVisible());
    app->enableBackToCallViewButton(false);
    EXPECT_FALSE(app->backToCallOverlay()->isVisible());
}

} // namespace
