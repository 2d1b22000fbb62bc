/*
 * Drives the process-wide application object through its lifecycle, background tasks, keep-alive
 * and notifications, and watches what reaches a recording delegate. Since the object outlives each
 * test, the fixture brings it to the active state before and after, and tests that change a
 * setting put it back. Work that depends on timers or the event loop is awaited with qWaitFor. The
 * launch option test stands apart and parses argument lists without the application object.
 */
#include "platform/PlatformApplication.h"
#include "platform/DesktopNotifier.h"
#include "platform/LaunchOptions.h"
#include "platform/Paths.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Keeps the lifecycle calls in one list, so their order across different methods can be compared,
// and the notifications in lists of their own.
class Recorder : public ApplicationDelegate {
public:
    void applicationWillEnterForeground() override { calls << "willEnterForeground"; }
    void applicationDidBecomeActive() override { calls << "didBecomeActive"; }
    void applicationWillResignActive() override { calls << "willResignActive"; }
    void applicationDidEnterBackground() override { calls << "didEnterBackground"; }
    void applicationWillTerminate() override { calls << "willTerminate"; }
    void didRegisterForRemoteNotifications(const QByteArray& token) override { tokens << token; }
    void didReceiveRemoteNotification(const QVariantMap& payload) override { payloads << payload; }
    void didReceiveLocalNotification(const LocalNotification& n) override { opened << n.alertBody; }
    QStringList calls;
    QList<QByteArray> tokens;
    QList<QVariantMap> payloads;
    QStringList opened;
};

class PlatformApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.setDelegate(&recorder);
        app.becomeActive();
        // Becoming active may itself call the delegate, depending on the state left before; those
        // calls are not part of the test.
        recorder.calls.clear();
    }
    void TearDown() override
    {
        app.becomeActive();
        app.clearKeepAliveTimeout();
        app.cancelAllLocalNotifications();
        // The recorder dies with the fixture while the application lives on, so the pointer must
        // be cleared. It goes last because becomeActive above may still call it.
        app.setDelegate(nullptr);
    }
    // The same instance in each test: state, timers and notifications carry over unless TearDown
    // resets them.
    PlatformApplication& app = PlatformApplication::instance();
    Recorder recorder;
};

} // namespace

TEST_F(PlatformApplicationTest, LifecycleCallsComeInThePhonesOrder)
{
    // Going to the background makes two calls, coming back two more and terminating one, which
    // gives the five names below in that order.
    app.enterBackground();
    EXPECT_EQ(app.state(), ApplicationState::Background);
    app.becomeActive();
    app.terminate();
    EXPECT_EQ(recorder.calls,
              (QStringList{"willResignActive", "didEnterBackground", "willEnterForeground", "didBecomeActive",
                           "willTerminate"}));
}

TEST_F(PlatformApplicationTest, BackgroundTaskExpiresUnlessEnded)
{
    // 20 milliseconds, so that the task left open expires during the test.
    app.setBackgroundTimeAllowed(20);
    int expired = 0;
    const qint64 ended = app.beginBackgroundTask("ended", [&] { ++expired; });
    app.beginBackgroundTask("left", [&] { ++expired; });
    // Ending a task drops it from the count without running its handler. The count then falls from
    // 1 to 0 when the other one expires, so expired ends at 1 and not 2.
    app.endBackgroundTask(ended);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.backgroundTaskCount() == 0; }, 5000));
    EXPECT_EQ(expired, 1);
    // Back to ten minutes, as the setting would otherwise hold for later tests.
    app.setBackgroundTimeAllowed(600 * 1000);
}

TEST_F(PlatformApplicationTest, KeepAliveNeedsTheMinimumPeriod)
{
    int runs = 0;
    // 599 is one below the minimum: the call is refused and no handler is kept, while 600 itself
    // is accepted.
    EXPECT_FALSE(app.setKeepAliveTimeout(599, [&] { ++runs; }));
    EXPECT_FALSE(app.hasKeepAliveHandler());
    EXPECT_TRUE(app.setKeepAliveTimeout(600, [&] { ++runs; }));
    app.fireKeepAlive();
    EXPECT_EQ(runs, 1);
    app.clearKeepAliveTimeout();
    // Firing with no handler set does nothing, so runs stays at 1.
    app.fireKeepAlive();
    EXPECT_EQ(runs, 1);
}

TEST_F(PlatformApplicationTest, RemoteNotificationsGiveAStableTokenAndDeliverPayloads)
{
    app.registerForRemoteNotifications(7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.tokens.isEmpty(); }, 5000));
    EXPECT_EQ(recorder.tokens.first().size(), 32);
    EXPECT_EQ(app.deviceToken(), recorder.tokens.first());
    // The token is stored in a file that neither the group nor others may read.
    EXPECT_EQ(QFile(Paths::library() + "/push-token").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    app.deliverRemoteNotification({{"aps", QVariantMap{{"alert", QVariantMap{{"loc-key", "mc"}}}}}});
    ASSERT_EQ(recorder.payloads.size(), 1);
}

TEST_F(PlatformApplicationTest, LocalNotificationsArePresentedScheduledAndOpened)
{
    LocalNotification now;
    now.alertBody = "hello";
    app.presentLocalNotificationNow(now);
    ASSERT_EQ(app.presentedNotifications().size(), 1);
    LocalNotification later;
    later.alertBody = "later";
    later.fireDate = QDateTime::currentDateTime().addMSecs(10);
    app.scheduleLocalNotification(later);
    EXPECT_EQ(app.scheduledNotifications().size(), 1);
    // The scheduled notification joins the one presented at once when its 10 milliseconds are
    // over, which makes two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.presentedNotifications().size() == 2; }, 5000));
    // Opening is what reaches the delegate; presenting alone has left recorder.opened empty, so
    // just "hello" is in it.
    app.openLocalNotification(now);
    EXPECT_EQ(recorder.opened, QStringList{"hello"});
    app.cancelAllLocalNotifications();
    EXPECT_TRUE(app.presentedNotifications().isEmpty());
}

TEST_F(PlatformApplicationTest, ANotificationNoServiceShowsIsToldAsUnanswered)
{
    if (DesktopNotifier().available())
        GTEST_SKIP() << "a desktop notification service runs here";
    QStringList unanswered;
    QObject::connect(&app, &PlatformApplication::notificationUnanswered, &app,
                     [&](const LocalNotification& n) { unanswered << n.alertBody; });
    LocalNotification notice;
    notice.alertBody = "not saved";
    app.presentLocalNotificationNow(notice);
    // There is no wait before this check, so the signal has to come from within the present call.
    // The notification still counts as presented.
    EXPECT_EQ(unanswered, QStringList{"not saved"});
    EXPECT_EQ(app.presentedNotifications().size(), 1);
}

TEST(LaunchOptions, PushFileMakesAPushLaunch)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("ic.json");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"aps":{"alert":{"loc-key":"ic"}},"cl":"9999"})");
    f.close();
    const QString bad = dir.filePath("bad.json");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("[1,2");
    b.close();

    auto plain = LaunchOptions::fromArguments({"softphone"});
    EXPECT_FALSE(plain.launchedByPush());
    auto push = LaunchOptions::fromArguments({"softphone", "--push", good});
    ASSERT_TRUE(push.launchedByPush());
    EXPECT_EQ(push.remoteNotification().value("cl").toString(), "9999");
    EXPECT_TRUE(push.toMap().contains("remoteNotification"));
    // Malformed JSON, an option without its file name and a file that does not exist: each falls
    // back to an ordinary launch and leaves an error text.
    for (const QStringList& args : {QStringList{"softphone", "--push", bad}, QStringList{"softphone", "--push"},
                                    QStringList{"softphone", "--push", dir.filePath("missing.json")}}) {
        auto failed = LaunchOptions::fromArguments(args);
        EXPECT_FALSE(failed.launchedByPush());
        EXPECT_FALSE(failed.error().isEmpty());
    }
}
