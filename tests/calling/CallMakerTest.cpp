/*
 * Drives CallMaker from a number to its outcome: a status for the delegate, an alert with buttons,
 * or a call placed. The route comes from the call-through service, which the tests steer through
 * the settings and the faked network state. Calls then show up in the fake gate, dialled addresses
 * in the opened list and alerts in the recorded requests, whose tapped callback stands for the
 * user's finger. These records pile up, so a test that calls more than once clears those it
 * compares between calls.
 */
#include "calling/CallMaker.h"
#include "CallThroughFixture.h"
#include "calling/CallThroughCallMaker.h"
#include "calling/CallingAlerts.h"
#include "platform/Composer.h"
#include "sip/Keys.h"
#include "support/QtPrinters.h"

#include <QTest>

using calling::CallMaker;

namespace {

class Statuses : public calling::CallMakerDelegate {
public:
    // Keeping each status in order lets the tests compare the whole list, so a status reported
    // twice fails as well as a wrong one.
    void callStatus(int status) override { list.append(status); }
    QList<int> list;
};

} // namespace

class CallMakerTest : public CallThroughFixture {
protected:
    void SetUp() override
    {
        CallThroughFixture::SetUp();
        maker.setDelegate(&statuses);
        maker.setParentViewController(&screen);
        // The prefix 0 asks for no PIN, so a call-through can reach the URL opener without a PIN
        // being set.
        store->setValue("callThrough", QVariantMap{{"accessNumber", "0.5551"}});
    }

    // The route the call-through service answers, through its own settings.
    void route(int code)
    {
        // With telephony on and the network at 1, the service answers the wifi entry of its
        // settings, which is where the wanted code goes.
        calling::CallThroughCallMaker::setSupportsTelephony(true);
        gate->network = 1;
        // The map is read, extended and written back, because writing a new one would lose the
        // access number set in SetUp.
        QVariantMap callThrough = store->value("callThrough").toMap();
        callThrough.insert("wifi", code);
        store->setValue("callThrough", callThrough);
    }

    // Members are destroyed in reverse order, so the screen and the statuses outlive the maker
    // that points to them.
    QObject screen;
    Statuses statuses;
    CallMaker maker;
};

TEST_F(CallMakerTest, RouteVideoAndModeTable)
{
    makeDefaultAccount();
    const QStringList none;
    // Route 1 is the engine, 2 the telephone, 3 a choice of both, 4 call-through after asking, and
    // 0 ends with status 2. Where the engine is used and video is on, mode 0 or no mode means
    // video, 1 audio and 2 asks. An unknown mode or route, such as 9 or 7, leaves only Cancel.
    const struct {
        int route;
        bool video;
        QVariant mode;
        // Placed at once: the status; else the alert's buttons.
        std::optional<int> status;
        QString main;
        QStringList others;
        QString placed; // "audio", "video", "tel" or empty
    } cases[] = {
        {0, false, {}, 2, {}, {}, ""},
        {0, true, 2, 2, {}, {}, ""},
        {1, false, {}, 0, {}, {}, "audio"},
        {1, true, {}, 0, {}, {}, "video"},
        {1, true, 0, 0, {}, {}, "video"},
        {1, true, 1, 0, {}, {}, "audio"},
        {1, true, 2, std::nullopt, "Audio", {"Video", "Cancel"}, ""},
        {1, true, 9, std::nullopt, "", {"Cancel"}, ""},
        {2, false, {}, 0, {}, {}, "tel"},
        {2, true, 1, 0, {}, {}, "tel"},
        {3, false, {}, std::nullopt, "Audio", {"Callthrough", "Cancel"}, ""},
        {3, true, 0, std::nullopt, "Video", {"Callthrough", "Cancel"}, ""},
        {3, true, 1, std::nullopt, "Audio", {"Callthrough", "Cancel"}, ""},
        {3, true, 2, std::nullopt, "Audio", {"Video", "Callthrough", "Cancel"}, ""},
        {3, true, 9, std::nullopt, "", {"Cancel"}, ""},
        {4, false, {}, std::nullopt, "Callthrough", {"Cancel"}, ""},
        {4, true, 2, std::nullopt, "Callthrough", {"Cancel"}, ""},
        {7, false, {}, std::nullopt, "", {"Cancel"}, ""},
    };
    for (const auto& c : cases) {
        const std::string what = "route " + std::to_string(c.route) + " video " + std::to_string(c.video) + " mode "
            + c.mode.toString().toStdString();
        route(c.route);
        store->setValue("videoCall", c.video);
        store->setValue("videoCallOutgoingMode", c.mode);
        // The records are emptied for each row, otherwise a call placed by an earlier row would be
        // taken for this one's.
        statuses.list.clear();
        alerts.clear();
        gate->calls.clear();
        opened.clear();
        maker.setNumber("030");
        maker.call();
        if (c.status) {
            EXPECT_EQ(statuses.list, QList<int>{*c.status}) << what;
            // Only route 0 may show an alert along with its status; the other rows that place a
            // call at once must show none.
            EXPECT_TRUE(alerts.isEmpty() || c.route == 0) << what;
        } else {
            EXPECT_TRUE(statuses.list.isEmpty()) << what;
            // An assertion rather than an expectation, since first() on an empty list below would
            // be undefined.
            ASSERT_EQ(alerts.size(), 1) << what;
            EXPECT_EQ(alerts.first().mainButton, c.main) << what;
            EXPECT_EQ(alerts.first().otherButtons, c.others) << what;
            EXPECT_EQ(alerts.first().mainImage, "phone_icon_grey");
            // Cancel is the last button in each row that asks, so its icon is expected last.
            EXPECT_EQ(alerts.first().otherImages.last(), "decline_icon_grey");
            EXPECT_EQ(alerts.first().alignment, 16);
        }
        // The engine's record is looked at first; the second half of its entry tells video from
        // audio. An opened URL counts as a telephone call only if the engine got none.
        const QString placed = !gate->calls.isEmpty() ? (gate->calls.first().second ? "video" : "audio")
            : !opened.isEmpty()                       ? "tel"
                                                      : "";
        EXPECT_EQ(placed, c.placed) << what;
    }
}

TEST_F(CallMakerTest, AlertButtonsPlaceTheChosenCallOrCancel)
{
    makeDefaultAccount();
    route(3);
    store->setValue("videoCall", true);
    store->setValue("videoCallOutgoingMode", 2);
    // Indexes count the main button first and then the others: 0 Audio, 1 Video, 2 Callthrough, 3
    // Cancel. So index 2 opens a tel address with status 0, while Cancel places nothing and
    // reports 4.
    const struct {
        int index;
        int status;
        QString placed;
    } cases[] = {{0, 0, "audio"}, {1, 0, "video"}, {2, 0, "tel"}, {3, 4, ""}};
    for (const auto& c : cases) {
        statuses.list.clear();
        alerts.clear();
        gate->calls.clear();
        opened.clear();
        maker.setNumber("030");
        maker.call();
        ASSERT_EQ(alerts.size(), 1);
        alerts.first().tapped(c.index);
        EXPECT_EQ(statuses.list, QList<int>{c.status}) << c.index;
        const QString placed = !gate->calls.isEmpty() ? (gate->calls.first().second ? "video" : "audio")
            : !opened.isEmpty()                       ? "tel"
                                                      : "";
        EXPECT_EQ(placed, c.placed) << c.index;
    }
}

TEST_F(CallMakerTest, AnAlertOutlivingItsCallMakerDoesNothing)
{
    makeDefaultAccount();
    route(4);
    {
        // The inner scope ends the maker while its alert is still on record. On route 4 button 0
        // is Callthrough, which would dial if the callback still reached a maker.
        CallMaker shortLived;
        shortLived.setParentViewController(&screen);
        shortLived.setDelegate(&statuses);
        shortLived.setNumber("030");
        shortLived.call();
    }
    ASSERT_EQ(alerts.size(), 1);
    alerts.first().tapped(0);
    EXPECT_TRUE(statuses.list.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CallMakerTest, ChecksBeforeTheRoute)
{
    // No parent screen: no status at all.
    maker.setParentViewController(nullptr);
    // Without a parent screen the call ends before the number and account checks, so not even the
    // missing account is reported.
    maker.setNumber("030");
    maker.call();
    EXPECT_TRUE(statuses.list.isEmpty());
    maker.setParentViewController(&screen);

    maker.setNumber("");
    maker.call();
    // No account exists yet either, so status 1 shows that the empty number is checked before the
    // account.
    EXPECT_EQ(statuses.list, QList<int>{1});

    statuses.list.clear();
    maker.setNumber("030");
    maker.call();
    EXPECT_EQ(statuses.list, QList<int>{3});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, "Account error");
    EXPECT_EQ(alerts.first().message, "Please configure account first");

    // A tunnel that has not established its route stops the call too.
    makeDefaultAccount();
    auto tunnel = std::make_shared<QObject>();
    // The property is looked up by its name, so this spelling must stay the same on both sides.
    tunnel->setProperty("etablished", false);
    core::Askable::registerConstValue(tunnel, sip::kSipManagerNetCtrl.text());
    statuses.list.clear();
    alerts.clear();
    maker.call();
    EXPECT_EQ(statuses.list, QList<int>{3});
    EXPECT_EQ(alerts.value(0).message, "Please wait until route is established");
    // The tunnel stays registered, so it has to report its route before the registration check
    // below can be reached.
    tunnel->setProperty("etablished", true);

    // Not registered: status 5, the alert after the current work.
    route(1);
    gate->registered = false;
    statuses.list.clear();
    alerts.clear();
    maker.call();
    EXPECT_EQ(statuses.list, QList<int>{5});
    // The status arrives inside call(), the alert only once the event loop runs. An alert shown at
    // once would fail here.
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts.first().title, "Error");
    EXPECT_TRUE(gate->calls.isEmpty());
}

TEST_F(CallMakerTest, CallThroughNumbersAreCheckedFirst)
{
    makeDefaultAccount();
    route(2);
    // A leading plus, digits, star and hash pass. Letters, a space and a semicolon give status 7
    // with an alert, before anything is dialled.
    const struct {
        QString number;
        int status;
    } cases[] = {{"+49*30#1", 0}, {"alice", 7}, {"03 0", 7}, {"030;x", 7}};
    for (const auto& c : cases) {
        statuses.list.clear();
        alerts.clear();
        maker.setNumber(c.number);
        maker.call();
        EXPECT_EQ(statuses.list, QList<int>{c.status}) << c.number.toStdString();
        if (c.status == 7) {
            EXPECT_EQ(alerts.value(0).title, "Invalid number");
        }
    }
    // The opened list is not cleared between rows, so one entry for the whole table shows that the
    // three refused numbers opened nothing.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(CallMakerTest, TheServiceCodeIsOffUnlessTheBuildSetsIt)
{
    // An empty code must match no number, so the text below takes the ordinary path and ends with
    // route 0's status 2.
    EXPECT_TRUE(CallMaker::debugScreenDialCode().isEmpty());
    makeDefaultAccount();
    route(0);
    maker.setNumber("##*#71956#*##");
    maker.call();
    EXPECT_EQ(statuses.list, QList<int>{2}) << "dialled as any number";
}
