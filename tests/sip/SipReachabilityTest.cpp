// The engine and the network: a link change re-registers through Kamailio (which challenges
// every REGISTER), refreshes a live call, wakes cellular data when the link is gone, and a
// watcher that is not the engine's takes no registration down.
#include "sip/SIP.h"

#include "DefaultMember.h"
#include "EngineCalls.h"
#include "core/Askable.h"
#include "core/WaitFor.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/NetworkReachability.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/ReachabilityService.h"
#include "sip/SipAccount.h"
#include "sip/SipBoot.h"
#include "sip/WWAN.h"
#include "support/LogCapture.h"
#include "support/OperatorHttpServer.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using platform::LinkState;
using platform::NetworkReachability;
using testing_support::Kamailio;

// Feeds simulated link states to an engine and watches what comes out: account states from the
// info center, REGISTERs in Kamailio's trace, wake-up requests at a local HTTP server, and log
// lines. Reactions run on the engine's core thread, so a test notes a count, causes the change,
// then waits for growth or drains that thread before it asserts that nothing happened. The
// simulated link, the user defaults and the device's cellular flag are shared by the whole process
// and outlast a fixture unless they are put back. The re-INVITE test uses the EngineCalls fixture,
// because it needs a second phone that sees the request.
constexpr LinkState kWifi{true, false, false};
// The three flags, as the table of cases further down uses them, are: link up, cellular,
// connection needed.
constexpr LinkState kGone{false, false, false};

// Info-center delegate that logs the state names of account 0. The log is not cleared between
// steps, so a test compares a count with one it took earlier.
class AccountStates : public sip::InfoCenterProtocol, public testing_support::EventLog<QString> {
public:
    void updateState(const QString& state, const QString&, const QVariantMap& data) override
    {
        // The default of -1 matters: toInt() on a missing acc_id would give 0, and the update
        // would pass for alice's.
        if (data.value("acc_id", -1).toInt() == 0)
            push(state);
    }
    int count(const QString& state) const
    {
        int n = 0;
        // The loop walks a snapshot, so a state pushed meanwhile does not disturb it and shows up
        // in the next count.
        for (const QString& s : snapshot())
            n += s == state ? 1 : 0;
        return n;
    }
};

// Kamailio knows a binding by its Call-ID and CSeq: every REGISTER carries the first one's
// Call-ID and the CSeq after the one before it.
void expectOneBinding(const QStringList& registers)
{
    // first() below needs a non-empty list. The ASSERT leaves only this helper; the calling test
    // goes on, marked as failed.
    ASSERT_FALSE(registers.isEmpty());
    // Takes the text after "name=" up to the next blank: "cseq=12 callid=ab" gives "12" for cseq.
    // A missing field gives an empty string, which toInt() turns into 0.
    const auto field = [](const QString& line, const char* name) {
        return QRegularExpression(QStringLiteral("\\b%1=(\\S*)").arg(QLatin1String(name))).match(line).captured(1);
    };
    const QString callId = field(registers.first(), "callid");
    int cseq = field(registers.first(), "cseq").toInt();
    for (const QString& line : registers.mid(1)) {
        EXPECT_EQ(field(line, "callid"), callId) << line.toStdString();
        // The expected number goes up by one per line whether or not the line matched. After a
        // first CSeq of 10 the next lines must carry 11 and 12, so both a gap and a repeat fail.
        EXPECT_EQ(field(line, "cseq").toInt(), ++cseq) << line.toStdString();
    }
}

class SipReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Imported before the test's own values are set, so that those go on top of the shipped
        // settings.
        settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                   platform::Bundle::resourcesPath())
            .importIfNeeded();
        auto& defaults = platform::UserDefaults::standard();
        defaults.setObject("boundAddr", "127.0.0.1");
        defaults.setObject("useSystemDNS", true);
        defaults.setObject("sipPort", testing_support::freeSipPort());
        // The reactions under test are a phone's: it has a cellular interface to wake.
        platform::Device::current().setCellularInterface(true);
        // Started before url() is asked for below, since the engine gets its wake-up address from
        // this server.
        ASSERT_TRUE(http.start());
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        boot = std::make_unique<sip::SipBoot>();
        boot->bootSetup(QStringLiteral("normal"));
        engine = boot->sipManager();
        core::Askable::registerConstValue(engine, sip::kSipManagerInstance.text());
        // Set before start(), so that even an early wake-up lands at the test's server, where it
        // can be counted.
        engine->wwan().setUrl(QUrl(http.url("/wake")));
        ASSERT_TRUE(engine->start());
        // One delegate listens in both categories, and a state posted in both would be logged
        // twice. The tests therefore rely on a count growing or standing still, not on exact
        // numbers.
        for (const QString& category :
             {sip::kInfoCenterCategoryAccountStates, sip::kInfoCenterCategoryDefaultAccountStates})
            engine->infoCenter().addDelegate(states, category);
        // The engine is the manager's delegate: a member added to the manager becomes an account
        // in the engine, and a removed one leaves it.
        manager = std::make_shared<accounts::MembersManager>();
        manager->addDelegate(engine);
        manager->registerToInfoCenter();
    }
    void TearDown() override
    {
        platform::Device::current().setCellularInterface(false);
        NetworkReachability::endSimulation();
        // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so either pointer may
        // still be null here.
        if (manager && engine)
            manager->removeDelegate(engine);
        // The delegate link is already cut. The test now lets go of manager, engine and boot in
        // that order, and Askable, which was given the engine in SetUp, is cleared last.
        manager.reset();
        engine.reset();
        boot.reset();
        core::Askable::destroy();
    }

    // alice, enabled and the default, registered and under watch (its watcher starts 5 s later).
    void aliceRegisteredAndWatched()
    {
        sip_test::addDefaultMember(*manager, "alice", "pw", QStringLiteral("127.0.0.1"), kamailio.port());
        ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, 5000));
        // The service may not exist yet, so it is asked for anew on each poll. The 9 s limit
        // leaves room for the watcher's 5 s delay.
        ASSERT_TRUE(core_tests::waitFor(
            [&] {
                const auto service = engine->reachabilityService();
                return service && service->notifying("0");
            },
            9000));
    }
    // Everything queued on "SipCoreThread" so far has run.
    void drainCoreThread()
    {
        // An empty call is queued behind the waiting work, and the blocking connection returns
        // once it has run. Work queued later is not covered. Called from the core thread itself,
        // this would deadlock.
        QMetaObject::invokeMethod(
            engine->sipCoreThread()->context(), [] {}, Qt::BlockingQueuedConnection);
    }

    // Members are destroyed in reverse order, so the log and both servers outlive boot, engine and
    // manager even if TearDown did not release them.
    testing_support::LogCapture log;
    testing_support::OperatorHttpServer http;
    // The registrar knows alice only with this password; the test that gives "wrong" gets its
    // registration refused.
    Kamailio kamailio{QList<Kamailio::User>{{"alice", "pw"}}};
    std::unique_ptr<sip::SipBoot> boot;
    std::shared_ptr<sip::SIP> engine;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<AccountStates> states = std::make_shared<AccountStates>();
};

TEST_F(SipReachabilityTest, ALinkChangeReRegistersAndALostLinkWakesCellularData)
{
    aliceRegisteredAndWatched();
    EXPECT_TRUE(engine->SIPReachabilityCheck());
    const int registers = int(kamailio.traceOf("REGISTER").size());
    const int registered = states->count("AccountStateRegistered");

    NetworkReachability::simulateLinkState(kWifi);
    ASSERT_TRUE(core_tests::waitFor([&] { return states->count("AccountStateRegistered") > registered; }, 8000));
    EXPECT_GT(int(kamailio.traceOf("REGISTER").size()), registers);
    // A change to a working link also takes the registration down first, so an Offline comes
    // before the new Registered.
    EXPECT_GE(states->count("AccountStateOffline"), 1);
    EXPECT_TRUE(engine->isRegisterd(0));
    expectOneBinding(kamailio.traceOf("REGISTER"));

    // No link: the registration is dropped, nothing is sent, and the wake-up request goes out.
    const int offline = states->count("AccountStateOffline");
    NetworkReachability::simulateLinkState(kGone);
    ASSERT_TRUE(http.waitForRequests(1, 5000));
    // The request alone does not show that the whole reaction is over; the checks below need the
    // rest of the queued work done.
    drainCoreThread();
    EXPECT_GT(states->count("AccountStateOffline"), offline);
    EXPECT_FALSE(engine->isRegisterd(0));
    EXPECT_FALSE(engine->SIPReachabilityCheck());
    EXPECT_EQ(http.requests().front().path, "/wake");
}

// A refused registration wakes cellular data only on a device that has a cellular interface: a
// desktop sends no request to the wake-up address.
TEST_F(SipReachabilityTest, AFailedRegistrationWakesCellularDataOnlyWhereThereIsACellularInterface)
{
    // The case without cellular must come first: its check that no request arrived would fail once
    // the other pass had left one in the server's list.
    for (const bool cellular : {false, true}) {
        SCOPED_TRACE(cellular);
        platform::Device::current().setCellularInterface(cellular);
        // The log is searched for a line of this pass only.
        log.clear();
        const auto alice
            = sip_test::addDefaultMember(*manager, "alice", "wrong", QStringLiteral("127.0.0.1"), kamailio.port());
        if (cellular) {
            ASSERT_TRUE(http.waitForRequests(1, 8000));
            EXPECT_EQ(http.requests().front().path, "/wake");
        } else {
            // The log line marks the moment the engine decides against waking. Waiting for it
            // makes the empty request list below mean something without a fixed delay.
            ASSERT_TRUE(core_tests::waitFor(
                [&] { return log.count("activateWWAN: no cellular data interface to wake, no request") > 0; }, 8000));
            EXPECT_TRUE(http.requests().isEmpty());
        }
        // The removal reaches the engine's account table later, so the next pass waits until the
        // table is empty before it adds alice again.
        manager->removeAccountWithUID(alice->uid());
        ASSERT_TRUE(core_tests::waitFor([&] { return engine->accountTable()->keys().isEmpty(); }, 3000));
    }
}

TEST_F(SipReachabilityTest, AWatcherThatIsNotTheEnginesTakesNoRegistrationDown)
{
    aliceRegisteredAndWatched();
    const int offline = states->count("AccountStateOffline");
    // Another component's watchers: one without a key (once read as index 0), one reusing "0".
    NetworkReachability keyless(QStringLiteral("127.0.0.1"), 5060);
    NetworkReachability foreign(QStringLiteral("127.0.0.1"), 5060);
    // It shares alice's key but is a different object, so a match on the key alone would wrongly
    // take her registration down.
    foreign.setKey(QStringLiteral("0"));
    engine->reachabilityChanged(keyless);
    engine->reachabilityChanged(foreign);
    // Without this, the unchanged count below could just mean that the reaction had not run yet.
    drainCoreThread();
    EXPECT_EQ(states->count("AccountStateOffline"), offline);
    EXPECT_TRUE(engine->isRegisterd(0));
    EXPECT_EQ(log.count("Ignoring reachability change of a watcher that is not the engine's"), 2);
}

TEST_F(SipReachabilityTest, TheLinkAndTheSettingsDecideBetweenRegisteringWakingAndWaiting)
{
    aliceRegisteredAndWatched();
    const auto monitor = engine->reachabilityService()->monitor("0");
    // Driven by hand from here: one reaction per case.
    monitor->stopNotifier();
    auto& defaults = platform::UserDefaults::standard();
    struct Case {
        const char* what;
        LinkState link;
        bool allowWifi;
        bool useMobileData;
        bool registers;
        bool wakes;
    };
    // Wi-Fi registers only with allowWifi, and useMobileData does not make up for it, as the first
    // case shows. Cellular needs useMobileData. With no link, only the case without a needed
    // connection sends the wake-up.
    const std::vector<Case> cases{
        {"Wi-Fi not allowed", kWifi, false, true, false, false},
        {"Wi-Fi allowed", kWifi, true, false, true, false},
        {"cellular without mobile data", {true, true, false}, true, false, false, false},
        {"cellular with mobile data", {true, true, false}, true, true, true, false},
        {"no link, a connection needed, no telephony", {false, false, true}, true, true, false, false},
        {"no link", kGone, true, false, false, true},
    };
    for (const Case& c : cases) {
        defaults.setObject("allowWifi", c.allowWifi);
        defaults.setObject("useMobileData", c.useMobileData);
        NetworkReachability::simulateLinkState(c.link);
        // The counts are read again for each case, because the states and requests of the earlier
        // ones stay in their logs.
        const int connecting = states->count("AccountStateConnecting");
        const int offline = states->count("AccountStateOffline");
        const int wakes = int(http.requests().size());
        engine->reachabilityChanged(*monitor);
        drainCoreThread();
        // The hub hands the states on from "SipCoreThread" after the work that posted them.
        EXPECT_TRUE(core_tests::waitFor([&] { return states->count("AccountStateOffline") > offline; }, 3000))
            << c.what;
        // The result of the wait is itself compared: a case that registers has up to 3 s to show
        // Connecting, while one that does not must stay quiet for 300 ms.
        EXPECT_EQ(core_tests::waitFor([&] { return states->count("AccountStateConnecting") > connecting; },
                                      c.registers ? 3000 : 300),
                  c.registers)
            << c.what;
        // Asks for one request more than before this case. The first five wait 300 ms for a first
        // request that must not come; the last waits up to 5 s for it.
        EXPECT_EQ(http.waitForRequests(wakes + 1, c.wakes ? 5000 : 300), c.wakes) << c.what;
    }
}

TEST_F(SipReachabilityTest, TheServiceWatchesWithoutBlockingAndReplacesAKeysWatcher)
{
    sip::ReachabilityService service;
    // Port 0 stands for the SIP default, so the watcher reports 5060. A numeric host is its own
    // address and needs no lookup.
    EXPECT_EQ(service.addIpForMonitring("10.0.0.5", 0, "3", 0), QString("10.0.0.5"));
    ASSERT_TRUE(service.monitor("3"));
    EXPECT_EQ(service.monitor("3")->port(), 5060);
    EXPECT_EQ(service.monitor("3")->address(), "10.0.0.5");
    // A name: answered at once, its address comes later on this thread's loop.
    EXPECT_EQ(service.addIpForMonitring("localhost", 5070, "3", 0), QString("localhost"));
    // The same key now gives the watcher for localhost, no longer the one for 10.0.0.5.
    const auto named = service.monitor("3");
    EXPECT_EQ(named->host(), "localhost");
    // This holds because the loop has not run since the call; the lookup's answer can only arrive
    // in the wait below.
    EXPECT_TRUE(named->address().isEmpty());
    ASSERT_TRUE(core_tests::waitFor([&] { return !named->address().isEmpty(); }, 5000));
    EXPECT_EQ(named->address(), "127.0.0.1");
    // An empty host yields an empty result instead of an address.
    EXPECT_FALSE(service.addIpForMonitring("", 5060, "4", 0));
    // Removing a key that was not added must simply return; the removal of "3" after it is the one
    // that is checked.
    service.remFromMonitroing("nothing");
    service.remFromMonitroing("3");
    EXPECT_FALSE(service.monitor("3"));
}

class SipReachabilityCallTest : public sip_test::EngineCalls {};

TEST_F(SipReachabilityCallTest, ALinkChangeWithACallUpRefreshesTheCallWithAReInvite)
{
    startWithAccount({{"server", "127.0.0.1"}});
    auto& bob = phone("bob", 1000);
    const int id = callAnswered(bob);
    ASSERT_GE(id, 0);
    // Counts the INVITEs bob's side received and answered with 200. The call's own INVITE is one
    // of them, so a refresh shows as one more than before.
    const auto invitesSeen = [&] {
        return bob.events.read([](const stack_test::CallSeen& s) {
            return std::count_if(s.transactions.begin(), s.transactions.end(), [](const stack::TransactionEvent& t) {
                return !t.client && t.method == "INVITE" && t.statusCode == 200;
            });
        });
    };
    const auto before = invitesSeen();
    // The watcher is added by hand under "0", the key of the account's index, before the link
    // changes, so that the change has a watcher to report it.
    ASSERT_TRUE(engine().reachabilityService()->addIpForMonitring("127.0.0.1", port, "0", 0));
    NetworkReachability::simulateLinkState(kWifi);
    ASSERT_TRUE(core_tests::waitFor([&] { return invitesSeen() > before; }, kWaitMs));
    // The re-INVITE must leave the call with working media, not just be answered.
    EXPECT_TRUE(waitMedia(id, stack::MediaStatus::Active));
    // The stack lets the re-INVITE's transactions run out before the call goes with the test.
    stack_test::runFor(1000, {});
    // The TearDown that ends the simulation belongs to the other fixture, so this test ends it
    // itself.
    NetworkReachability::endSimulation();
}

} // namespace
