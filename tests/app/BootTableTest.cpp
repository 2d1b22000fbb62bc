/*
 * Checks the boot table from two sides: which rows it puts into a loader, and what a whole launch
 * leaves behind once those rows have run. The first kind of test fills a core::BootLoader and
 * reads its nodes; the second launches the fixture's application and reads the captured log, the
 * Askable registry, the user defaults and the recorded posts. Parameterised suites repeat this for
 * each start mode, each group chat push and each age of the analytics times. Askable keys and user
 * defaults are shared state, so whatever a boot step has to find is registered or written before
 * the launch.
 */
#include "app/BootTable.h"
#include "AppTestSupport.h"
#include "app/BootSteps.h"
#include "core/Askable.h"
#include "core/BootLoader.h"
#include "core/Utils.h"
#include "platform/AppBadge.h"
#include "platform/Bundle.h"
#include "support/QtPrinters.h"

#include "app/Keys.h"
#include "calling/Keys.h"
#include "connectivity/Keys.h"
#include "contacts/Keys.h"
#include "core/Keys.h"
#include "messaging/Keys.h"
#include "shell/DorvoViews.h"
#include "shell/Keys.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "webapi/Keys.h"
#include "widgets/Keys.h"

#include <QWidget>

using namespace app_test;

namespace {

// Expected node for one table row, found through the row number in the map that BootTable::fill
// returns.
struct RowCase {
    int row;
    qint64 priority;
    std::optional<QStringList> modes;
    bool caller;
    // A value means the node must be in simple mode with exactly this phase. Without one, simple
    // mode must be off and the phase is not compared.
    std::optional<int> phase; // function steps only
};

// Keep the entries in the order in which the table adds its rows, because the test wants the ids
// to rise from one entry to the next. Rows 36 and 37 are absent: they exist only when their
// settings are enabled and have a test of their own. The numbers 4, 5 and 39 have no entry either,
// so a row added under one of them breaks the size check until it is listed here.
const std::vector<RowCase> kRows = {
    {1, 10, BootTable::everyMode(), true, {}},
    {2, 10, BootTable::everyMode(), false, {}},
    {3, 10, BootTable::everyMode(), false, {}},
    {6, 10, BootTable::everyMode(), false, {}},
    {7, 10, BootTable::everyMode(), false, {}},
    {8, 10, BootTable::everyMode(), false, {}},
    {9, 10, BootTable::everyMode(), false, {}},
    {10, 10, BootTable::everyMode(), false, {}},
    {11, 10, BootTable::everyMode(), false, {}},
    {12, 100, BootTable::fullStartOnly(), false, {}},
    {13, 10, BootTable::fullStartOnly(), true, {}},
    {14, 100, BootTable::fullStartOnly(), true, {}},
    {15, 1001, BootTable::fullStartOnly(), true, {}},
    {16, 0, BootTable::everyMode(), true, {}},
    {17, -40, BootTable::bothStarts(), true, {}},
    {18, 10, BootTable::bothStarts(), true, core::BootBind},
    {19, 110, BootTable::bothStarts(), true, {}},
    {20, 1000, BootTable::bothStarts(), true, {}},
    {21, 990, BootTable::bothStarts(), false, core::BootInit},
    {22, 100, BootTable::fullStartOnly(), true, {}},
    {23, 1000, BootTable::bothStarts(), true, {}},
    {24, 1300, BootTable::bothStarts(), true, {}},
    {25, 1200, BootTable::bothStarts(), true, core::BootBind},
    {26, 110, BootTable::bothStarts(), true, {}},
    {27, 1000, BootTable::everyMode(), true, {}},
    {28, 1000, BootTable::bothStarts(), true, {}},
    {29, 98, BootTable::bothStarts(), true, core::BootEnd},
    {30, 99, BootTable::bothStarts(), true, core::BootEnd},
    {31, 1005, BootTable::bothStarts(), true, {}},
    {32, 1005, BootTable::bothStarts(), true, {}},
    {33, 1301, BootTable::bothStarts(), true, {}},
    {34, 1031, BootTable::fullStartOnly(), true, {}},
    {35, 100, BootTable::bothStarts(), true, {}},
    {38, 0, BootTable::everyMode(), true, {}},
    {40, 1100, BootTable::everyMode(), true, core::BootEnd},
    {41, 1100, BootTable::everyMode(), true, core::BootEnd},
    {42, 1100, BootTable::pushCallOnly(), true, core::BootEnd},
    {43, 1100, BootTable::fullStartOnly(), true, core::BootEnd},
    {44, 1100, BootTable::everyMode(), true, core::BootEnd},
};

class BootTableTest : public ApplicationFixture {};

TEST_F(BootTableTest, RowsHaveTheirModesPrioritiesListsAndPhases)
{
    Application& application = makeApp();
    core::BootLoader loader;
    // Maps each row number to the id its node got in the loader, which is how a row is found again
    // below.
    const QMap<int, qint64> rows = BootTable::fill(loader, application);
    // Together with the lookup in the loop this proves an exact match: each expected row is there,
    // and an additional one would make the map larger than the list.
    EXPECT_EQ(rows.size(), int(kRows.size()));
    // The first id is compared with this start value, so it has to be above 0.
    qint64 previousId = 0;
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(rows.contains(c.row));
        const auto node = loader.node(rows.value(c.row));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->priority, c.priority);
        EXPECT_EQ(node->modes, c.modes);
        EXPECT_EQ(node->buildInCallerThread, c.caller);
        // Compared for class rows too, so a row that turns from a class entry into a function
        // step, or back, fails even if its priority stays the same.
        EXPECT_EQ(node->simpleMode, c.phase.has_value());
        if (c.phase) {
            EXPECT_EQ(node->simplePhase, *c.phase);
        }
        // Table order gives the ids.
        EXPECT_GT(rows.value(c.row), previousId);
        previousId = rows.value(c.row);
    }
}

TEST_F(BootTableTest, TheServerHistoryAndGroupChatAreBootedOnlyWhenEnabled)
{
    Application& application = makeApp();
    // The two rows that depend on a setting, each tried with the setting off and on, which makes
    // four rounds.
    const struct {
        const char* setting;
        int row;
        qint64 priority;
    } cases[] = {{"offlineHistory.enabled", 36, 1010}, {"groupChat.enabled", 37, 1000}};
    for (const auto& c : cases)
        for (const bool enabled : {false, true}) {
            SCOPED_TRACE(c.setting);
            SCOPED_TRACE(enabled);
            // Has to be written before fill, since the choice is made while the table is filled:
            // the map returned by it already has or lacks the row.
            core::Utils::setObjectFromUserDefaultsForPath(c.setting, enabled);
            // A new loader for each round, so that no node of the round before is left in it.
            core::BootLoader loader;
            const QMap<int, qint64> rows = BootTable::fill(loader, application);
            ASSERT_EQ(rows.contains(c.row), enabled);
            if (enabled) {
                const auto node = loader.node(rows.value(c.row));
                ASSERT_TRUE(node);
                EXPECT_EQ(node->priority, c.priority);
                EXPECT_EQ(node->modes, BootTable::bothStarts());
                EXPECT_TRUE(node->buildInCallerThread);
            }
            // Removed again so that the history setting is no longer in place when the group chat
            // row is tried.
            core::Utils::removeObjectFromUserDefaultsForPath(c.setting);
        }
}

// The avatars module as far as the call-screen bridge needs it: its service appears in SETUP.
class StandInAvatars : public QObject, public core::Bootable {
public:
    // Far from the bridge's 1200, so the two entries differ clearly in priority as well as in
    // phase.
    static qint64 bootCfgPriority() { return 110; }
    // Notes the step and then publishes a plain QObject under the avatar key. That is enough for
    // StandInBridge, which only needs the key to have an object.
    void bootSetup(const QString&) override
    {
        steps() << "avatars SETUP";
        core::Askable::registerConstValue(std::make_shared<QObject>(), contacts::kAvatarMgrInstance.text());
    }
    static QStringList& steps()
    {
        static QStringList list;
        return list;
    }
};

// Like the real bridge, its construction requires the avatar service.
class StandInBridge : public QObject {
public:
    StandInBridge()
    {
        // Stands before the note in the list, so a bridge that finds no service throws out of its
        // constructor and never counts as made.
        core::Askable::requireObject(contacts::kAvatarMgrInstance);
        StandInAvatars::steps() << "bridge made";
    }
};

TEST_F(BootTableTest, CallScreenBridgeIsMadeAfterTheAvatarsSetUp)
{
    Application& application = makeApp();
    StandInAvatars::steps().clear();
    core::BootLoader loader;
    loader.add(core::BootClass::of<StandInAvatars>("AvatarsModule"), BootTable::bothStarts());
    // Only the construction is replaced by the given factory. Priority, modes, thread and phase
    // still come from the table's own code, and those are checked next.
    const qint64 bridgeRow
        = BootTable::addCallScreenBridge(loader, application, [] { return std::make_shared<StandInBridge>(); });
    const auto node = loader.node(bridgeRow);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->priority, 1200);
    EXPECT_EQ(node->modes, BootTable::bothStarts());
    EXPECT_TRUE(node->buildInCallerThread);
    EXPECT_TRUE(node->simpleMode);
    // The bind phase is what puts the bridge behind the avatars, whose service does not exist
    // until their SETUP has run.
    EXPECT_EQ(node->simplePhase, core::BootBind);

    // The same loader boots once per mode, so the traces of the earlier boot are undone first: the
    // step list, the application's connector and the avatar key. With the key still registered, a
    // bridge made too early would find the old service and go unnoticed.
    for (const QString mode : {"normal", "push-call"}) {
        SCOPED_TRACE(mode.toStdString());
        StandInAvatars::steps().clear();
        application.setSipUiConnector({});
        core::Askable::unregisterKey(contacts::kAvatarMgrInstance);
        EXPECT_NO_THROW(loader.boot(mode));
        EXPECT_EQ(StandInAvatars::steps(), (QStringList{"avatars SETUP", "bridge made"}));
        // The factory's object must also have been handed to the application as its connector,
        // which the step list alone would not show.
        EXPECT_TRUE(std::dynamic_pointer_cast<StandInBridge>(application.sipUiConnector()));
    }

    // Built as a class entry in INIT at the same priority, the bridge comes before the service.
    core::Askable::unregisterKey(contacts::kAvatarMgrInstance);
    core::BootLoader classEntry;
    classEntry.add(core::BootClass::of<StandInAvatars>("AvatarsModule"), BootTable::bothStarts());
    classEntry.add(core::BootClass::of<StandInBridge>("SIPUIConnector"), 1200, BootTable::bothStarts(), {}, false,
                   true);
    // Priorities 110 and 1200 do not help here: the bridge is constructed before any SETUP has
    // published the service, so its constructor throws and boot passes the exception on. The order
    // proved above therefore rests on the phase.
    EXPECT_ANY_THROW(classEntry.boot("normal"));
}

// One launch payload with the start mode and the rows it should lead to.
struct ModeCase {
    const char* name;
    // An empty map stands for a start without a push.
    QVariantMap push;
    QString mode;
    // Expected value of the receive-push flag, and also whether the step that hands over the
    // launch push runs.
    bool receivePush;
    bool fullStartRows; // web API client, analytics, analytics counts
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class BootModeTest : public ApplicationFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(BootModeTest, BuildsTheRowsOfItsMode)
{
    const ModeCase& c = GetParam();
    Application& application = launch(c.push);
    EXPECT_EQ(application.startMode(), c.mode);
    // The fallback is the opposite of the expected value, so a key that nobody registered fails
    // the check instead of passing through its default.
    EXPECT_EQ(core::Askable::askForBool(connectivity::kApplicationReceivePush, !c.receivePush), c.receivePush);
    EXPECT_TRUE(log.contains(QStringLiteral("Booting in mode %1").arg(c.mode)));

    // Every mode: appearance object and badges manager, bound and published.
    EXPECT_TRUE(application.guiCustomizer());
    // Compares object identity: what is published under the key must be the very object the
    // application holds, not a second one.
    EXPECT_EQ(core::objectOf(core::Askable::askForObject(widgets::kGuiCustomizerObj)), application.guiCustomizer());
    EXPECT_TRUE(application.badgesManager());
    EXPECT_EQ(core::objectOf(core::Askable::askForObject(core::kBadgesManagerInstance)), application.badgesManager());
    // Both starts: the instance id and the parking steps.
    EXPECT_FALSE(platform::UserDefaults::standard().string("RFC5626InstanceId").isEmpty());
    // Counted rather than searched for, so a step that runs twice in one boot fails as well.
    EXPECT_EQ(log.count("Boot END step afterCallToParkingStartupFirst"), 1);
    EXPECT_EQ(log.count("Boot END step afterCallToParkingStartup"), 1);
    EXPECT_EQ(log.count("Boot END step launchFinished"), 1);
    // The full start only.
    EXPECT_EQ(bool(application.mainWebApi()), c.fullStartRows);
    EXPECT_EQ(core::Askable::keyRegistered(app::kAnalyticsMgr), c.fullStartRows);
    EXPECT_EQ(core::Askable::keyRegistered(calling::kBalanceMgrInstance), c.fullStartRows);
    EXPECT_EQ(core::Askable::keyRegistered(calling::kCallRatesMgrInstance), c.fullStartRows);
    EXPECT_EQ(log.count("Boot END step analyticsCounts"), c.fullStartRows ? 1 : 0);
    // The counts step stores this time, so a valid date has to go together with the step's log
    // line.
    EXPECT_EQ(platform::UserDefaults::standard().date("analyticsDailySyncTime").isValid(), c.fullStartRows);
    // The push-call start only.
    EXPECT_EQ(log.count("Boot END step launchPushHandOver"), c.receivePush ? 1 : 0);
    EXPECT_TRUE(hooks->postsCopy().contains(Post{kAppDidFinishLaunching, AppStateDelivery::CoreThread}));
}

// Of these payloads only the one with the loc-key "ic" gives the push-call start. Other loc-keys,
// a missing push and an alert that is plain text instead of a map all end in the normal start.
INSTANTIATE_TEST_SUITE_P(
    Modes, BootModeTest,
    ::testing::Values(ModeCase{"noPush", {}, "normal", false, true},
                      ModeCase{"incomingCall", pushWithLocKey("ic", {{"ci", "call-1"}}), "push-call", true, false},
                      ModeCase{"otherLocKey", pushWithLocKey("mc"), "normal", false, true},
                      ModeCase{"groupChat", pushWithLocKey("gc_gm", {{"gid", 42}}), "normal", false, true},
                      ModeCase{"alertIsText", {{"aps", QVariantMap{{"alert", "hello"}}}}, "normal", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Launched with a call push because launchPushHandOver runs in that mode only. The six steps are
// rows 29 and 30 with priorities 98 and 99, and rows 40, 41, 42 and 44, which share 1100. Row 43
// belongs to the full start and stays out.
TEST_F(BootTableTest, EndStepsRunParkingFirstThenTheWiringSteps)
{
    launch(pushWithLocKey("ic"));
    const QStringList steps = log.messages().filter("Boot END step ");
    // Protects the indexed reads below. A step too many passes here and is caught by the
    // comparison of the whole remaining list.
    ASSERT_GE(steps.size(), 6) << steps.join('\n').toStdString();
    EXPECT_EQ(steps.at(0), "Boot END step afterCallToParkingStartupFirst");
    EXPECT_EQ(steps.at(1), "Boot END step afterCallToParkingStartup");
    // Equal priorities have no order among themselves.
    QStringList rest = steps.mid(2);
    // The expected list must therefore be kept in alphabetical order.
    rest.sort();
    EXPECT_EQ(rest,
              QStringList({"Boot END step groupChatWiring", "Boot END step launchFinished",
                           "Boot END step launchPushHandOver", "Boot END step offlineHistoryHelper"}));
}

TEST_F(BootTableTest, LaunchPublishesFlagsServicesAndVersions)
{
    launch();
    // Here too each fallback contradicts the expected value, so an unregistered flag cannot pass.
    EXPECT_FALSE(core::Askable::askForBool(contacts::kAppIsTolvEx, true));
    EXPECT_FALSE(core::Askable::askForBool(webapi::kAppIsTolvPbx, true));
    EXPECT_TRUE(core::Askable::askForBool(app::kAppIsTargetGenerator, false));
    // Two requests must give the same object. A registration that made a new queue for each
    // request would fail.
    EXPECT_EQ(core::Askable::askForObject(app::kNetQueue), core::Askable::askForObject(app::kNetQueue));
    EXPECT_FALSE(core::isEmptyValue(core::Askable::askForObject(core::kCommonRep)));
    EXPECT_EQ(core::Askable::askForObject(core::kCommonRep), core::Askable::askForObject(core::kCommonRep));
    // The SIP engine is bound in its boot module's place and runs after FINALIZE.
    const auto engine = core::Askable::askFor(sip::kSipManagerInstance);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine.get(), sip::SIP::getInstance());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(core::objectOf(core::Askable::askForObject(sip::kSipManagerInstance)), app->sipManager());
    EXPECT_TRUE(core::Askable::askFor(shell::kDorvoViewsInstance));
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.string("kCFBundleShortVersionString"), platform::Bundle::shortVersion());
    EXPECT_EQ(defaults.string("kCFBundleVersionString"), platform::Bundle::buildVersion());
    EXPECT_EQ(app->resourceDevicePath(), "iPhone");
    // The device folder checked just before is inserted between the given folder and the file
    // name.
    EXPECT_EQ(app->getPath("Res/Settings", "top_cell.png"), "Res/Settings/iPhone/top_cell.png");
    // The welcome sound's completion goes to the engine's companion only.
    EXPECT_TRUE(hooks->postsCopy().contains(Post{kAppDidFinishPlayingWelcomeSound, AppStateDelivery::CompanionOnly}));
    // The first parking step's work ran on the main thread after the boot.
    ASSERT_TRUE(app->backgroundView());
    // Needs the view to exist already, hence the ASSERT before it. The colour is read back from
    // the palette to show that the call reaches that view.
    app->setBackgroundColor(18, 110, 181);
    EXPECT_EQ(app->backgroundView()->palette().color(QPalette::Window), QColor(18, 110, 181));
}

TEST_F(BootTableTest, GroupChatWiringHandsTheManagerWebApiProviderAndUrl)
{
    // The URL and the group chat manager are both in place before the launch, because the wiring
    // step picks them up during the boot.
    core::Utils::setObjectFromUserDefaultsForPath("groupChat.webApiUrl", "https://gc.example.test/api");
    auto groupChat = std::make_shared<FakeGroupChat>();
    core::Askable::registerConstValue(groupChat, messaging::kGroupChatMgr.text());
    Application& application = launch();
    EXPECT_EQ(core::objectOf(groupChat->webApi), application.mainWebApi());
    EXPECT_TRUE(groupChat->provider_);
    EXPECT_EQ(groupChat->webApiUrl, "https://gc.example.test/api");
}

// The web API client is built in the full start only. The wiring step runs in the push-call start
// as well, so it has no client to pass on but still sets the provider.
TEST_F(BootTableTest, PushCallStartHandsAnEmptyWebApiToGroupChat)
{
    auto groupChat = std::make_shared<FakeGroupChat>();
    core::Askable::registerConstValue(groupChat, messaging::kGroupChatMgr.text());
    launch(pushWithLocKey("ic"));
    EXPECT_TRUE(core::isEmptyValue(groupChat->webApi));
    EXPECT_TRUE(groupChat->provider_);
}

TEST_F(BootTableTest, LaunchPushIsHandedToTheAlwaysOnReceiverAndThePushService)
{
    const QVariantMap push = pushWithLocKey("ic", {{"ci", "call-7"}});
    launch(push);
    // The boot table's own receiver and push service had it, in that order (no account: ignored).
    const QStringList lines = log.messages();
    // Index of the first log line holding the text, or -1. Since the receiver's index is asserted
    // to be at least 0, a missing "Push ignored" line gives -1 and fails the comparison, so it
    // needs no check of its own.
    const auto firstWith = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(text))
                return int(i);
        return -1;
    };
    const int received = firstWith("AlwaysOn receiver got push ic");
    ASSERT_GE(received, 0);
    EXPECT_GT(firstWith("Push ignored"), received);
    // The device token answer reached the push service as bare hexadecimal, and no log line holds it.
    QVariant token;
    // The token may arrive only after the launch has returned, so this waits until the key has a
    // value, which askFor also writes into the variable.
    ASSERT_TRUE(waitUntil([&] { return core::Askable::askFor(connectivity::kApnsTokenToSend, &token); }));
    EXPECT_EQ(token.toString(), QString::fromLatin1(platform::PlatformApplication::instance().deviceToken().toHex()));
    // Reads the log afresh, because the earlier copy was taken before the wait for the token and
    // would miss lines written since.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(token.toString())) << line.toStdString();
}

struct GroupChatPushCase {
    const char* name;
    bool groupChatEnabled;
    // Whether the fake manager has an owner for group 42, the gid carried by the push.
    bool ownerKnown;
    int shown;
};

void PrintTo(const GroupChatPushCase& c, std::ostream* os) { *os << c.name; }

class GroupChatPushTest : public ApplicationFixture, public ::testing::WithParamInterface<GroupChatPushCase> {};

TEST_P(GroupChatPushTest, OpensTheGroupChatAfterTheBoot)
{
    const auto& c = GetParam();
    auto navigation = std::make_shared<FakeNavigation>();
    auto groupChat = std::make_shared<FakeGroupChat>();
    if (c.ownerKnown)
        groupChat->owners.insert(42, "owner-42");
    if (c.groupChatEnabled)
        core::Askable::registerConstValue(groupChat, messaging::kGroupChatMgr.text());
    // Installed before the launch, so that the navigation caused by the push lands in the
    // recording fake.
    ShellNavigation::setForTesting(navigation);
    makeApp();
    launch(pushWithLocKey("gc_gm", {{"gid", 42}}));
    EXPECT_EQ(app->startMode(), "normal");
    // The page is opened exactly once in all three cases, even with group chat disabled or the
    // group unknown. Only showing a chat on it depends on those two.
    EXPECT_EQ(navigation->pages, QList<int>{3});
    EXPECT_EQ(navigation->shown.size(), c.shown);
    if (c.shown) {
        // What is shown is the owner found for gid 42, not the gid itself.
        EXPECT_EQ(navigation->shown.at(0), QVariant("owner-42"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupChatPushTest,
                         ::testing::Values(GroupChatPushCase{"enabled", true, true, 1},
                                           GroupChatPushCase{"unknownGroup", true, false, 0},
                                           GroupChatPushCase{"disabled", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
    const char* name;
    std::optional<qint64> dailyAgeSecs; // none: never synced
    std::optional<qint64> monthlyAgeSecs;
    // False leaves the contacts key unregistered, so the step finds nothing to count.
    bool contactStore;
    QStringList sent;
    // Whether each sync time is expected to change, which is not the same as something having been
    // sent: see monthWithoutContacts.
    bool dailyStored, monthlyStored;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class AnalyticsWindowTest : public ApplicationFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AnalyticsWindowTest, SendsEachCountOncePerWindow)
{
    const auto& c = GetParam();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto& defaults = platform::UserDefaults::standard();
    // An age becomes a time in the past: 25 hours, for example, is stored as now minus 90000
    // seconds.
    if (c.dailyAgeSecs)
        defaults.setObject("analyticsDailySyncTime", now.addSecs(-*c.dailyAgeSecs));
    if (c.monthlyAgeSecs)
        defaults.setObject("analyticsMonthlySyncTime", now.addSecs(-*c.monthlyAgeSecs));
    // Read back from the defaults, so that the comparison at the end sets two values of the same
    // origin against each other, also when nothing was stored.
    const QDateTime dailyBefore = defaults.date("analyticsDailySyncTime");
    const QDateTime monthlyBefore = defaults.date("analyticsMonthlySyncTime");

    auto analytics = std::make_shared<RecordingAnalytics>();
    core::Askable::registerConstValue(analytics, app::kAnalyticsMgr.text());
    auto contacts = std::make_shared<ContactStore>();
    // Three contacts, two of them with a SIP address, give the 3 and 2 expected below. Cid's SIP
    // address comes second, after a phone number, and still has to count.
    contacts->contacts = {contact("Ann", {"sip:ann@example.test"}), contact("Bob", {"+4912345"}),
                          contact("Cid", {"+4911", "sip:cid@example.test"}, 0)};
    if (c.contactStore)
        core::Askable::registerConstValue(contacts, contacts::kCtxCoreInstance.text());

    // Called directly, without a launch, and with the same time the ages were computed from, so
    // the step sees exactly the ages of the case however long the setup took.
    BootSteps::analyticsCounts(now);

    QStringList sent = analytics->sources.keys();
    sent.sort();
    EXPECT_EQ(sent, c.sent);
    if (analytics->sources.contains("Contacts")) {
        EXPECT_EQ(analytics->sources.value("Contacts"), 3);
        EXPECT_EQ(analytics->sources.value("SipContacts"), 2);
    }
    EXPECT_EQ(defaults.date("analyticsDailySyncTime") != dailyBefore, c.dailyStored);
    EXPECT_EQ(defaults.date("analyticsMonthlySyncTime") != monthlyBefore, c.monthlyStored);
}

const QStringList kDaily{"Messages", "RecentCalls", "Voicemails"};
// The daily names plus the two contact counts, which belong to the monthly window. Both lists are
// alphabetical to match the sorted keys.
const QStringList kAll{"Contacts", "Messages", "RecentCalls", "SipContacts", "Voicemails"};
const qint64 kHour = 3600, kDay = 86400;

// One hour lies inside both windows, 25 hours is past the daily one only, and 31 days is past
// both. In the last case the monthly time is stored although there were no contacts to send.
INSTANTIATE_TEST_SUITE_P(Windows, AnalyticsWindowTest,
                         ::testing::Values(WindowCase{"firstStart", {}, {}, true, kAll, true, true},
                                           WindowCase{"withinADay", kHour, kHour, true, {}, false, false},
                                           WindowCase{"dayLater", 25 * kHour, 25 * kHour, true, kDaily, true, false},
                                           WindowCase{"monthLater", 31 * kDay, 31 * kDay, true, kAll, true, true},
                                           WindowCase{
                                               "monthWithoutContacts", kHour, 31 * kDay, false, {}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
