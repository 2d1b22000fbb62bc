/*
 * Exercises the prompt that asks the user to rate the application. Call seconds are added to a
 * count in the user defaults, and once the count reaches a threshold the next start shows a popup
 * through the presenter. Closing the popup or rating writes further defaults that hold back later
 * prompts. Since this state lives in the defaults and not in the object, a second RateApp carries
 * on from the first, and SetUp has to clear the keys before each test.
 */
#include "WebViewControllerTestSupport.h"
#include "widgets/ShellTestSupport.h"

#include "platform/UserDefaults.h"
#include "shell/RateApp.h"
#include "shell/RateAppViewController.h"
#include "support/LoopWaits.h"
#include "widgets/PopupWrappingView.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using shell::RateApp;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

class RateAppTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        shell_testing::clearDefaults({"rateApp", "kRateAppCurrentVersion", "kRateAppFirstUseDate", "kRateAppUseCount",
                                      "kRateAppSignificantEventCount", "kRateAppRatedCurrentVersion",
                                      "kRateAppDeclinedToRate", "kRateAppReminderRequestDate"});
        shell_testing::setDefault("rateApp.enabled", true);
        host->show();
    }

    // A start of the application: the lazy start-up asks the prompt, which shows from the main queue.
    bool startPrompts(RateApp& rate)
    {
        // The prompt appears from the event loop, so the spy is attached first and the events are
        // drained before counting. Exactly one prompt counts as success; two would give false as
        // well.
        QSignalSpy shown(&rate, &RateApp::promptShown);
        rate.promptForRatingIfNeed();
        EXPECT_TRUE(testing_support::drainEvents());
        return shown.count() == 1;
    }

    QString version = QStringLiteral("100");
    // Reads the version afresh on each call, so a test that changes it makes an existing RateApp
    // see an application update.
    std::function<QString()> bundleVersion = [this] { return version; };
};

// An unset, zero or negative duration falls back to 1500, while 1 is already taken as given.
TEST_F(RateAppTest, ThresholdFromTheBuild)
{
    struct Case {
        QVariant configured;
        int expected;
    };
    const Case cases[] = {{QVariant(), 1500}, {0, 1500}, {-20, 1500}, {1, 1}, {900, 900}};
    for (const Case& c : cases) {
        shell_testing::clearDefaults({"rateApp"});
        if (c.configured.isValid())
            shell_testing::setDefault("rateApp.callsDuration", c.configured);
        EXPECT_EQ(RateApp(bundleVersion).durationToRate(), c.expected) << c.configured.toString().toStdString();
    }
}

TEST_F(RateAppTest, CallsCountAndThePromptComesAtTheNextStart)
{
    RateApp rate(bundleVersion);
    QSignalSpy shown(&rate, &RateApp::promptShown);
    // 600 + 500 + 400 is exactly the default threshold of 1500. Events are drained after each call
    // to show that reaching it does not bring up the prompt by itself.
    for (int seconds : {600, 500, 400}) {
        rate.collectTime(seconds);
        EXPECT_TRUE(testing_support::drainEvents());
    }
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(defaults().integer("kRateAppSignificantEventCount"), 1500);
    EXPECT_EQ(defaults().string("kRateAppCurrentVersion"), "100");

    // A new object over the same defaults plays the next start of the application.
    RateApp nextStart(bundleVersion);
    ASSERT_TRUE(startPrompts(nextStart));
    auto* popup = qobject_cast<widgets::PopupWrappingView*>(presenter->top());
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->findChild<shell::RateAppViewController*>(), nullptr);
    EXPECT_EQ(popup->guide().hardWidth, 280);
    EXPECT_EQ(popup->guide().hardHeight, 270);
    EXPECT_EQ(popup->guide().align, 48);
}

// Pins the edge: 1499 seconds are too few and one more makes 1500, which is enough. Switching the
// feature off then overrides a count that has been reached.
TEST_F(RateAppTest, BelowTheThresholdOrDisabledNoPrompt)
{
    RateApp rate(bundleVersion);
    rate.collectTime(1499);
    EXPECT_FALSE(rate.ratingConditionsHaveBeenMet());
    rate.collectTime(1);
    EXPECT_TRUE(rate.ratingConditionsHaveBeenMet());
    shell_testing::setDefault("rateApp.enabled", false);
    EXPECT_FALSE(rate.ratingConditionsHaveBeenMet());
    EXPECT_FALSE(startPrompts(rate));
}

TEST_F(RateAppTest, ANewVersionStartsOver)
{
    RateApp rate(bundleVersion);
    rate.collectTime(2000);
    defaults().setObject("kRateAppDeclinedToRate", true);
    defaults().setObject("kRateAppRatedCurrentVersion", true);
    version = QStringLiteral("101");
    // The first call under version 101 resets the state kept for version 100. The count becomes 1,
    // neither 2700 nor 700, and the declined and rated marks are cleared.
    rate.collectTime(700);
    EXPECT_EQ(defaults().string("kRateAppCurrentVersion"), "101");
    EXPECT_EQ(defaults().integer("kRateAppSignificantEventCount"), 1);
    EXPECT_FALSE(defaults().boolValue("kRateAppDeclinedToRate"));
    EXPECT_FALSE(defaults().boolValue("kRateAppRatedCurrentVersion"));
    EXPECT_EQ(defaults().number("kRateAppReminderRequestDate"), 0.0);
    EXPECT_FALSE(rate.ratingConditionsHaveBeenMet());
}

TEST_F(RateAppTest, RemindMeWaitsADayAndDecliningEndsIt)
{
    RateApp rate(bundleVersion);
    rate.collectTime(1500);
    ASSERT_TRUE(startPrompts(rate));
    // Closing with the remind-me tick on: held back for a day.
    rate.onPopupWrappingViewCloseButton(presenter->top());
    EXPECT_EQ(presenter->depth(), 0);
    const double closed = defaults().number("kRateAppReminderRequestDate");
    // The date is kept in seconds since the epoch, with a minute allowed for the time the test
    // takes.
    EXPECT_NEAR(closed, QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);
    EXPECT_FALSE(startPrompts(rate));
    // A day is 86400 seconds, so this moves the closing one second beyond it instead of waiting.
    defaults().setObject("kRateAppReminderRequestDate", closed - 86401);
    ASSERT_TRUE(startPrompts(rate));

    // Unticking the remind-me button and closing never prompts again for this version.
    auto* content = presenter->top()->findChild<shell::RateAppViewController*>();
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->remindMeTicked());
    content->remindMeButtonPressed();
    EXPECT_FALSE(content->remindMeTicked());
    rate.onPopupWrappingViewCloseButton(presenter->top());
    // Clearing the date rules out the one-day wait, so only the refusal itself can hold the prompt
    // back now.
    defaults().setObject("kRateAppReminderRequestDate", 0.0);
    EXPECT_FALSE(startPrompts(rate));
}

TEST_F(RateAppTest, RatingMarksTheVersionAndOpensTheStore)
{
    QList<QUrl> opened;
    // Catches the link in a list instead of handing it to the system; returning true reports it as
    // opened.
    widgets::Environment::setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    shell_testing::setDefault("rateApp.storeHost", "store.example.org");
    shell_testing::setDefault("rateApp.iTunesAppId", "12345");
    RateApp rate(bundleVersion);
    rate.collectTime(1600);
    ASSERT_TRUE(startPrompts(rate));
    presenter->top()->findChild<shell::RateAppViewController*>()->rateAppButtonPressed();
    EXPECT_EQ(presenter->depth(), 0);
    EXPECT_TRUE(defaults().boolValue("kRateAppRatedCurrentVersion"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(),
              "https://store.example.org/WebObjects/MZStore.woa/wa/viewSoftware?id=12345&mt=8");
    // The 1600 seconds still exceed the threshold, so it is the rated mark that blocks the prompt.
    EXPECT_FALSE(rate.ratingConditionsHaveBeenMet());
}

} // namespace
