// The engine's accounts in the stack and their registration, against a real Kamailio registrar
// with digest and SIPp for the answers Kamailio does not give.
#include "sip/SIP.h"

#include "LogLines.h"
#include "accounts/FileMembersSerializer.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/NotificationCenter.h"
#include "core/Transform.h"
#include "core/WaitFor.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "sip/SubSipAccount.h"
#include "sip/SubSipAccountProtocol.h"
#include "support/EventRecorder.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using namespace sip;
using testing_support::Kamailio;
using testing_support::LogCapture;
using testing_support::Sipp;

struct State {
    QString name;
    QString category;
    QVariantMap data;
    // Milliseconds on the recorder's clock, which starts when the recorder is built; the tests use
    // only differences between two of these.
    qint64 atMs = 0;
};

// Collects the posted states and hands them out as copies made inside states.read, so a test can
// index into a result while further states still arrive.
class StateRecorder : public InfoCenterProtocol {
public:
    StateRecorder() { clock.start(); }
    void updateState(const QString& state, const QString& category, const QVariantMap& data) override
    {
        // The time is read before the state is stored, so what the storing costs does not count in
        // the gaps that expectRetrySchedule measures.
        const qint64 at = clock.elapsed();
        states.record([&](std::vector<State>& s) { s.push_back({state, category, data, at}); });
    }
    // The registration states of one account, in order: the attempts and the registrar's answers.
    // The default account's state repeated when it becomes the default carries no answer and may
    // come between them.
    QStringList namesFor(int pjIndex) const
    {
        // The contains("acc_id") test is needed because a missing value converts to 0, which would
        // count a state without an index as one of account 0.
        return states.read([&](const std::vector<State>& s) {
            QStringList names;
            for (const State& st : s)
                if (st.data.contains("acc_id") && st.data.value("acc_id").toInt() == pjIndex
                    && (st.name == "AccountStateConnecting" || st.data.contains("statusCode")))
                    names << st.name;
            return names;
        });
    }
    // The states of that name that carry the registrar's answer.
    std::vector<State> answered(const QString& name) const
    {
        std::vector<State> out;
        for (const State& st : named(name))
            if (st.data.contains("statusCode"))
                out.push_back(st);
        return out;
    }
    std::vector<State> named(const QString& name) const
    {
        return states.read([&](const std::vector<State>& s) {
            std::vector<State> out;
            for (const State& st : s)
                if (st.name == name)
                    out.push_back(st);
            return out;
        });
    }
    bool waitForCount(const QString& name, size_t count, int timeoutMs) const
    {
        // At least count, not exactly, since more states may arrive between two polls. It goes by
        // name alone, so a repeated state without an answer counts too.
        return core_tests::waitFor([&] { return named(name).size() >= count; }, timeoutMs);
    }

    testing_support::EventRecorder<std::vector<State>> states;
    QElapsedTimer clock;
};

class AlwaysOn : public QObject, public SubSipAccountProtocol {
public:
    explicit AlwaysOn(QString user)
        : user(std::move(user))
    {
    }
    bool isEnabled(const QVariantMap&) override { return true; }
    QVariantMap configForSubAccount(const QVariantMap& settings) override
    {
        // Starting from a copy keeps the main account's server, port and password, so the
        // registrar must know the second user with the same password.
        QVariantMap sub = settings;
        sub.insert("username", user);
        sub.insert("shouldRegisterSecondAcc", true);
        return sub;
    }
    QString user;
};

// Holds the first registration back, then lets it go.
class HoldingBack : public QObject, public SubSipAccountProtocol {
public:
    bool isEnabled(const QVariantMap&) override { return false; }
    QVariantMap configForSubAccount(const QVariantMap&) override { return {}; }
    std::function<bool(const SipAccount&)> registerCheckForAccount() override
    {
        // The first call raises asked to 1 and gives false, the second raises it to 2 and gives
        // true. The function captures this, so the provider must live as long as the engine may
        // call it.
        return [this](const SipAccount&) { return ++asked > 1; };
    }
    std::atomic<int> asked{0};
};

class SipAccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shipped defaults, then this machine's loopback for the engine.
        settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                   platform::Bundle::resourcesPath())
            .importIfNeeded();
        setDefault("boundAddr", "127.0.0.1");
        setDefault("useSystemDNS", true);
        setDefault("sipPort", testing_support::freeSipPort());
    }

    void TearDown() override
    {
        // The manager is still null when a test ends before followEngine, for instance after a
        // failed start. The engine is taken off as delegate while both objects exist.
        if (manager && engine)
            manager->removeDelegate(engine);
        manager.reset();
        boot.reset();
        // Comes last, after the manager and the boot object are gone, because the engine and any
        // always-on provider were registered with Askable during the test.
        core::Askable::destroy();
    }

    static void setDefault(const QString& key, const QVariant& value)
    {
        platform::UserDefaults::standard().setObject(key, value);
    }

    // Boots, starts and only then connects the recorder and the manager. Providers and settings
    // that the engine should find at its start must be in place before this call.
    void startEngine()
    {
        bootEngine();
        ASSERT_TRUE(engine->start());
        followEngine();
    }

    // Kept apart from startEngine for the test that needs start() to fail: it boots here and then
    // calls start() itself. bootSetup comes before the manager is fetched from the boot object.
    void bootEngine()
    {
        boot = std::make_unique<SipBoot>();
        boot->bootSetup(QStringLiteral("normal"));
        engine = boot->sipManager();
        core::Askable::registerConstValue(engine, sip::kSipManagerInstance.text());
    }

    // The hub's states recorded, and an accounts manager that the engine follows.
    void followEngine()
    {
        for (const QString& category :
             {kInfoCenterCategoryAccountStates, kInfoCenterCategoryDefaultAccountStates, kInfoCenterCategorySipMwi})
            engine->infoCenter().addDelegate(states, category);
        manager = std::make_shared<accounts::MembersManager>();
        // Done before a test adds its first account, so that the engine hears of it.
        manager->addDelegate(engine);
        manager->registerToInfoCenter();
    }

    // The default settings with a test account of a registrar on 127.0.0.1.
    std::shared_ptr<accounts::Member> account(int port, const QString& user, const QString& password, int expiry = 300)
    {
        auto member = accounts::Member::create(manager->nextFreeUID(), user, password, QStringLiteral("127.0.0.1"));
        QVariantMap values = platform::UserDefaults::standard().dictionaryRepresentation();
        // Only the values themselves: no descriptions, screens, conditions or rules.
        for (const QString& key : values.keys())
            if (key.contains('$') || key.startsWith('_') || key == "autoRule" || key == "MASTER_SETTINGS_VER")
                values.remove(key);
        // Later inserts win: the member's own user, password and server replace the defaults of
        // the same key, and port and expiry replace both.
        values.insert(member->dictionary());
        values.insert("port", port);
        values.insert("expiryTime", expiry);
        // dictionary() gives a reference, so this assignment replaces the member's whole content
        // with the merged map.
        member->dictionary() = values;
        return member;
    }

    // Adds first and enables second, since the enabling refers to the account by its uid. The
    // member is returned so that the test can read the status written to it.
    std::shared_ptr<accounts::Member> addEnabled(int port, const QString& user, const QString& password,
                                                 int expiry = 300)
    {
        auto member = account(port, user, password, expiry);
        manager->addAccount(member);
        manager->accountEnabledChanged(member->uid(), true);
        return member;
    }

    QString sipStatus(const std::shared_ptr<accounts::Member>& member) const
    {
        return member->valueForKey("account_sip_status").toString();
    }

    // The gaps between the first attempts (states "AccountStateConnecting") follow the retry
    // schedule: 1, 2 and 4 s.
    void expectRetrySchedule() const
    {
        const auto attempts = states->named("AccountStateConnecting");
        // Three gaps need four attempts; the check stops here because the loop reads up to
        // attempts[3].
        ASSERT_GE(attempts.size(), 4u);
        const QList<double> expected{1, 2, 4};
        for (int i = 0; i < 3; ++i) {
            const double gap = double(attempts[i + 1].atMs - attempts[i].atMs) / 1000;
            // The windows are 0.95 to 1.9 s, 1.95 to 2.9 s and 3.95 to 4.9 s. They do not overlap,
            // so a skipped or repeated step of the schedule cannot pass as the right one.
            EXPECT_GE(gap, expected[i] - 0.05) << i;
            EXPECT_LT(gap, expected[i] + 0.9) << i;
        }
    }

    static void startServer(Kamailio& server)
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }
    static void startServer(Sipp& server)
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // First of the members, so it is built before the engine and destroyed after the others, and
    // the log is captured over the whole test.
    LogCapture log;
    std::unique_ptr<SipBoot> boot;
    // A second owner beside the boot object: the engine lives on after boot.reset() in TearDown
    // until the fixture itself is destroyed.
    std::shared_ptr<SIP> engine;
    std::shared_ptr<accounts::MembersManager> manager;
    std::shared_ptr<StateRecorder> states = std::make_shared<StateRecorder>();
};

TEST(SipAccountRetry, BacksOffDoublingUpTo128ThenRepeatsFrom20)
{
    SipAccount account;
    QList<double> delays;
    // takeRetryDelay moves the schedule on with each call. Fourteen calls cover the first climb of
    // eight values, a full second round of four and the start of a third.
    for (int i = 0; i < 14; ++i)
        delays << account.takeRetryDelay();
    // After a delay of 128 or more the next is 20. The first climb ends on exactly 128, the second
    // goes 20, 40, 80 and ends on 160, the first value past the limit.
    EXPECT_EQ(delays, (QList<double>{1, 2, 4, 8, 16, 32, 64, 128, 20, 40, 80, 160, 20, 40}));
}

TEST_F(SipAccountsTest, AnAccountOfTheDefaultsRegistersThroughTheChallengeAndReportsEachState)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "s3cret-pw"}});
    startServer(kamailio);
    startEngine();
    // The expiry of 2 s brings a refresh within the test's time, which the later part waits for.
    auto alice = addEnabled(kamailio.port(), "alice", "s3cret-pw", 2);

    // The last of the three states of a first registration, so once it is there the two before it
    // can be compared as well.
    ASSERT_TRUE(states->waitForCount("AccountStateRegisteredOnlyOneTime", 1, 5000));
    EXPECT_EQ(states->namesFor(0).mid(0, 3),
              (QStringList{"AccountStateConnecting", "AccountStateRegistered", "AccountStateRegisteredOnlyOneTime"}));
    // Taken from the answered states, because a repeat for the default account carries no
    // statusCode and could be the first of that name.
    const State registered = states->answered("AccountStateRegistered").front();
    EXPECT_EQ(registered.category, kInfoCenterCategoryDefaultAccountStates);
    EXPECT_EQ(registered.data.value("statusCode").toInt(), 200);
    EXPECT_EQ(registered.data.value("statusDescription").toString(), "OK");
    EXPECT_TRUE(engine->isRegisterd(0));
    EXPECT_EQ(engine->findPjAccIndexFor(alice->uid()), 0);
    EXPECT_EQ(engine->getDefaultAccName(), "alice");
    EXPECT_EQ(SIP::getDefaultAccId(), 0);
    // Refreshed 5 s before the 2 s run out, at the latest after 1 s.
    EXPECT_TRUE(engine->needReRegister(0, 660));
    EXPECT_FALSE(engine->needReRegister(0, -1));
    // No account has index 5; an unknown one is reported as needing a registration.
    EXPECT_TRUE(engine->needReRegister(5, 0));
    EXPECT_EQ(engine->findPjAccountFor(0)->closeRegisterTransport(*engine), 0);
    // The manager's follower keeps the record current on the main thread. The default account's
    // repeated state, which carries no answer, may reach it just before the registrar's answer.
    ASSERT_TRUE(core_tests::waitFor(
        [&] { return sipStatus(alice) == "registered" && alice->valueForKey("account_sip_status_code").isValid(); },
        3000));
    EXPECT_EQ(alice->valueForKey("account_sip_status_code").toInt(), 200);
    // The default account's name and its message-waiting count, repeated silently.
    const auto names = states->named("AccountStateDefaultNameChanged");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back().data.value("name").toString(), "alice");
    ASSERT_TRUE(states->waitForCount("SipMwiUpdate", 1, 2000));
    EXPECT_EQ(states->named("SipMwiUpdate").back().data.value("silentMode").toInt(), 1);

    // A refresh (2 s granted) posts only "Registered".
    const int before = int(states->namesFor(0).size());
    // Both counts are taken before the wait: this one shows when the refresh was answered, the
    // other marks where the states of the first registration end.
    const size_t answers = states->answered("AccountStateRegistered").size();
    ASSERT_TRUE(core_tests::waitFor([&] { return states->answered("AccountStateRegistered").size() > answers; }, 5000));
    // Cuts off what was recorded before the refresh, so that the first registration's "Connecting"
    // and "OnlyOneTime" cannot fail the checks below.
    const QStringList later = states->namesFor(0).mid(before);
    EXPECT_TRUE(later.contains("AccountStateRegistered"));
    EXPECT_FALSE(later.contains("AccountStateRegisteredOnlyOneTime"));
    EXPECT_FALSE(later.contains("AccountStateConnecting"));

    // Disabling sends Expires 0 and the record reads "not registered".
    manager->accountEnabledChanged(alice->uid(), false);
    ASSERT_TRUE(core_tests::waitFor(
        [&] {
            // The trace is read again on each poll, as the registrar's log may lag behind the
            // engine. The space after the 0 closes the field.
            for (const QString& line : kamailio.traceOf("REGISTER"))
                if (line.contains("expires=0 "))
                    return true;
            return false;
        },
        5000))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    ASSERT_TRUE(core_tests::waitFor([&] { return sipStatus(alice) == "not registered"; }, 3000));
    EXPECT_FALSE(engine->isRegisterd(0));
    // The log is flushed before lines are counted, or a line still on its way would be missed.
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "s3cret-pw"), 0);
    // Goes with the zero above: at least one "addAccount " line proves that the capture was
    // working, so the missing password is not just an empty log.
    EXPECT_GE(sip_test::linesWith(log, "addAccount "), 1);
}

TEST_F(SipAccountsTest, ReRegistrationsAreDroppedUntilTheFirstAccountArrivesAndAStopClearsTheStates)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "pw"}});
    startServer(kamailio);
    startEngine();
    // No account has arrived yet, so this request is dropped, leaving a single "Ignoring inputs"
    // line, and nothing is queued for later.
    engine->registerAllAccounts();
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "Ignoring inputs"), 1);
    addEnabled(kamailio.port(), "alice", "pw");
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, 5000));
    engine->stop();
    // stop() leaves the account in the table. It can still be looked up, but its registered and
    // enabled flags and its transport are cleared.
    const auto account = engine->findPjAccountFor(0);
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->registered());
    EXPECT_FALSE(account->enabled());
    EXPECT_FALSE(account->hasRegisterTransport());
}

TEST_F(SipAccountsTest, TheFromTagMarkerIsOnEveryRegisterAndNoOtherRequest)
{
    setDefault("enableQuendelAtaga", true);
    // A single digit is written with two places: version 7 must show up as "ataga07" at the end of
    // the From tag.
    setDefault("quendelAtagaVersion", 7);
    Kamailio kamailio({{"alice", "pw"}, {"bob", "pw"}});
    startServer(kamailio);
    startEngine();
    addEnabled(kamailio.port(), "alice", "pw", 2);
    ASSERT_TRUE(states->waitForCount("AccountStateRegistered", 2, 5000));
    // A MESSAGE from the same account, to have a request that is not a REGISTER in the registrar's
    // log.
    stack::PagerRequest message;
    message.account = 0;
    message.to = kamailio.uri("bob");
    message.body = "hi";
    // The outcome callback writes to this local by reference, so the test has to wait for it
    // before leaving the scope.
    std::atomic<bool> done{false};
    ASSERT_EQ(*engine->withEndpoint([&](stack::Endpoint& ep) {
        return ep.sendRequest(message, [&](const stack::PagerOutcome&) { done = true; });
    }),
              stack::Status::Success);
    ASSERT_TRUE(core_tests::waitFor([&] { return done.load(); }, 5000));
    // The challenged first REGISTER, its answer with credentials and at least one refresh; the
    // second registered state alone does not prove the refresh reached the server's log yet.
    ASSERT_TRUE(core_tests::waitFor([&] { return kamailio.traceOf("REGISTER").size() >= 3; }, 5000))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    const QStringList registers = kamailio.traceOf("REGISTER");
    // \S* keeps the match inside the ftag field, and the space after 07 requires the marker to be
    // the tag's last characters.
    for (const QString& line : registers)
        EXPECT_TRUE(line.contains(QRegularExpression("ftag=\\S*ataga07 "))) << line.toStdString();
    const QStringList messages = kamailio.traceOf("MESSAGE");
    // Without this an empty trace would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_FALSE(messages.empty());
    for (const QString& line : messages)
        EXPECT_FALSE(line.contains("ataga")) << line.toStdString();
}

// A registrar's scenario and the code of the answer that leaves the account unregistered.
struct RegistrarAnswer {
    const char* scenario;
    // Can be 200: an OK that grants no time also leaves the account unregistered, and then the
    // offline state carries that 200.
    int code;
};

// Found by GoogleTest through the argument's type, so a failing case is shown by its scenario name
// and not as raw bytes.
void PrintTo(const RegistrarAnswer& answer, std::ostream* out) { *out << answer.scenario; }

class SipUnregisteredAnswerTest : public SipAccountsTest, public ::testing::WithParamInterface<RegistrarAnswer> {};

// A registrar that refuses every REGISTER, or grants none any time: each new attempt comes on
// the retry schedule, after 1, 2 and 4 s, never at once.
TEST_P(SipUnregisteredAnswerTest, IsAskedAgainAfterOneTwoAndFourSeconds)
{
    const RegistrarAnswer answer = GetParam();
    // -m 4 lets SIPp finish after four calls, one for each attempt the schedule check needs;
    // -deadcall_wait 0 makes it forget a finished call at once.
    Sipp registrar(QString::fromLatin1(answer.scenario),
                   {QStringLiteral("-m"), QStringLiteral("4"), QStringLiteral("-deadcall_wait"), QStringLiteral("0")});
    startServer(registrar);
    startEngine();
    addEnabled(registrar.port(), "alice", "pw");
    // The fourth attempt is due after 1 + 2 + 4 = 7 s, so 12 s leaves room for the tolerance on
    // the gaps.
    ASSERT_TRUE(states->waitForCount("AccountStateConnecting", 4, 12000)) << registrar.output().toStdString();
    expectRetrySchedule();
    const auto offline = states->named("AccountStateOffline");
    ASSERT_FALSE(offline.empty());
    // One match is enough, because an offline state may also be posted without an answer and would
    // then read as code 0.
    EXPECT_TRUE(std::any_of(offline.begin(), offline.end(),
                            [&](const State& s) { return s.data.value("statusCode").toInt() == answer.code; }));
    EXPECT_FALSE(engine->isRegisterd(0));
    EXPECT_EQ(registrar.waitFinished(5000), 0) << registrar.output().toStdString();
}

// The code is the case's name, giving Code403 and Code200. GoogleTest needs distinct names, so two
// scenarios with the same code could not share this list.
INSTANTIATE_TEST_SUITE_P(Answers, SipUnregisteredAnswerTest,
                         ::testing::Values(RegistrarAnswer{"register_403.xml", 403},
                                           RegistrarAnswer{"register_expiry0.xml", 200}),
                         [](const auto& info) { return std::string("Code") + std::to_string(info.param.code); });

// The wrong password, which Kamailio challenges again: the reason is on the account, each attempt
// is one challenged REGISTER and its answer, on the retry schedule, and the process idles between.
TEST_F(SipAccountsTest, AWrongPasswordShowsItsReasonAndIsRetriedOnTheScheduleOnly)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "right"}});
    startServer(kamailio);
    startEngine();
    rusage before{};
    // Counts the processor time of the whole process, the stack's threads included. The wall clock
    // starts right after it, so both cover the same attempts.
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    auto alice = addEnabled(kamailio.port(), "alice", "wrong");
    ASSERT_TRUE(states->waitForCount("AccountStateConnecting", 4, 12000)) << kamailio.output().toStdString();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMs = [](const rusage& r) {
        // User and system time together in milliseconds: 1 s and 250000 µs make 1000 + 250 = 1250.
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    // Over the roughly 7 s of four attempts this allows about 2.1 s of processor time; a loop that
    // retries or polls without pause would use far more.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 0.3 * double(wall.elapsed()));
    expectRetrySchedule();
    const int attempts = int(states->named("AccountStateConnecting").size());
    // A challenged REGISTER and its answer make two lines, so four attempts allow eight. The next
    // attempt is due only 8 s after the fourth and does not disturb the count.
    EXPECT_LE(kamailio.traceOf("REGISTER").size(), 2 * attempts)
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    ASSERT_TRUE(
        core_tests::waitFor([&] { return alice->valueForKey("account_sip_status_code").toInt() == 401; }, 3000));
    EXPECT_EQ(alice->valueForKey("account_sip_status_description").toString(), "Unauthorized");
    EXPECT_NE(sipStatus(alice), "registered");
    EXPECT_FALSE(engine->isRegisterd(0));
}

// No expiry of its own: the account registers for the settings' default, never for 0 s.
TEST_F(SipAccountsTest, AnAccountWithoutAnExpiryRegistersForTheSettingsDefault)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "pw"}});
    startServer(kamailio);
    startEngine();
    auto alice = account(kamailio.port(), "alice", "pw");
    // account() always puts an expiry in, so it is taken out again before the manager and the
    // engine see the account.
    alice->dictionary().remove("expiryTime");
    const QVariant shipped = platform::UserDefaults::standard().object("expiryTime");
    // Set after account() has copied the defaults and after the engine has started, so 240 can
    // reach the REGISTER only if the setting is read when the account is set up.
    setDefault("expiryTime", 240);
    manager->addAccount(alice);
    manager->accountEnabledChanged(alice->uid(), true);
    ASSERT_TRUE(core_tests::waitFor([&] { return sipStatus(alice) == "registered"; }, 5000))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    const QStringList registers = kamailio.traceOf("REGISTER");
    ASSERT_FALSE(registers.isEmpty());
    for (const QString& line : registers)
        EXPECT_TRUE(line.contains("expires=240 ")) << line.toStdString();
    EXPECT_EQ(engine->findPjAccountFor(0)->config().regTimeoutSec, 240);
    // The defaults are shared by the whole process, so the shipped value is put back for later
    // tests.
    setDefault("expiryTime", shipped);
}

// A start that failed (its SIP ports taken) leaves no stack behind: with the ports free again,
// reload2 starts the stack and the accounts register.
TEST_F(SipAccountsTest, AfterAFailedStartReload2StartsTheStackAndTheAccountsRegister)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "pw"}});
    startServer(kamailio);
    const auto port = quint16(platform::UserDefaults::standard().integer("sipPort"));
    auto udp = std::make_unique<QUdpSocket>();
    auto tcp = std::make_unique<QTcpServer>();
    auto tls = std::make_unique<QTcpServer>();
    ASSERT_TRUE(udp->bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
    ASSERT_TRUE(tcp->listen(QHostAddress::LocalHost, port));
    // The engine's ports are the UDP and TCP port from the settings and the next one up for TLS;
    // all are held so that no listener can start.
    ASSERT_TRUE(tls->listen(QHostAddress::LocalHost, port + 1));
    bootEngine();
    EXPECT_FALSE(engine->start());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->endpoint(), nullptr);
    // Not done by startEngine here, since that would have stopped at the failed start; the
    // recorder and the manager are connected by hand.
    followEngine();
    // The reload hands over the accounts again from their store.
    auto store = std::make_shared<accounts::FileMembersSerializer>(
        QStringLiteral("accounts-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Tells the store how to make members, and has to be known before the manager gets the store
    // and loads from it.
    store->setAccountImplementationClass(&accounts::Member::create);
    manager->addSerializer(store, QStringLiteral("files"));
    // Only the uid is kept, because the reload builds members anew from the store and a pointer
    // from before would not show the new status.
    const int uid = addEnabled(kamailio.port(), "alice", "pw")->uid();
    // The sockets are closed before reload2, which needs the same ports for its start.
    udp.reset();
    tcp.reset();
    tls.reset();
    engine->reload2();
    // The reload does not finish within reload2, so the running state is read only after this
    // wait.
    engine->waitForReloads();
    EXPECT_TRUE(engine->isRunning());
    ASSERT_TRUE(core_tests::waitFor(
        [&] {
            const auto alice = manager->accountByUID(uid);
            // The lookup is repeated on each poll and may give null while the accounts are being
            // handed over.
            return alice && sipStatus(alice) == "registered";
        },
        8000))
        << kamailio.traceOf("REGISTER").join('\n').toStdString();
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "already running"), 0);
}

class SipFirstAnswerTest : public SipAccountsTest, public ::testing::WithParamInterface<RegistrarAnswer> {};

// A registrar that is briefly unavailable, times out or ends the registration: only that account
// registers again, the stack is not restarted.
TEST_P(SipFirstAnswerTest, TheAccountRegistersAgainWithoutAStackReload)
{
    const RegistrarAnswer answer = GetParam();
    // Two calls only: the first gets the answer under test, the second is the new registration
    // that succeeds.
    Sipp registrar(QString::fromLatin1(answer.scenario),
                   {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-deadcall_wait"), QStringLiteral("0")});
    startServer(registrar);
    std::atomic<int> billing{0};
    QObject observer;
    // Observing begins before the engine starts, so the notification from the first answer cannot
    // be missed.
    core::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kPortaBilling"), &observer, [&](const core::Notification& n) {
            // Counts only if both the billing text and index 0 arrive; a total of 1 then means one
            // notification for the two answers together.
            if (n.userInfo.value("PortaBilling").toString() == "balance=12.50" && n.userInfo.value("PJIndex") == 0)
                ++billing;
        });
    startEngine();
    // Kept for comparison: the same endpoint pointer after the second registration shows that the
    // stack went on running.
    stack::Endpoint* running = engine->endpoint();
    addEnabled(registrar.port(), "alice", "pw");
    ASSERT_TRUE(states->waitForCount("AccountStateRegisteredOnlyOneTime", 1, 5000)) << registrar.output().toStdString();
    const auto offline = states->named("AccountStateOffline");
    // Offline states without an answer are skipped; the code is checked on the first one that
    // carries the registrar's reply.
    const auto answered
        = std::find_if(offline.begin(), offline.end(), [](const State& s) { return s.data.contains("statusCode"); });
    ASSERT_NE(answered, offline.end());
    EXPECT_EQ(answered->data.value("statusCode").toInt(), answer.code);
    EXPECT_TRUE(engine->isRegisterd(0));
    EXPECT_EQ(engine->endpoint(), running);
    EXPECT_EQ(billing.load(), 1);
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "SIP reload"), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, SipFirstAnswerTest,
                         ::testing::Values(RegistrarAnswer{"register_503_then_200.xml", 503},
                                           RegistrarAnswer{"register_408_then_200.xml", 408},
                                           RegistrarAnswer{"register_expiry0_then_200.xml", 200}),
                         [](const auto& info) { return std::string("Code") + std::to_string(info.param.code); });

TEST_F(SipAccountsTest, AnAlwaysOnProviderAddsASecondRegistration)
{
    Kamailio kamailio({{"alice", "pw"}, {"alice-push", "pw"}});
    startServer(kamailio);
    auto provider = std::make_shared<AlwaysOn>("alice-push");
    // Registered before the engine starts. The cast selects the QObject base, since the provider
    // has two bases and a shared pointer to the class itself would be a different type.
    core::Askable::registerConstValue(std::static_pointer_cast<QObject>(provider), sip::kAlwaysOnSubaccount.text());
    startEngine();
    auto alice = addEnabled(kamailio.port(), "alice", "pw");
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0) && engine->isRegisterd(1); }, 5000));
    EXPECT_EQ(engine->accountsIdList(false), (QList<int>{0}));
    QList<int> both = engine->accountsIdList(true);
    // Sorted first, so the test does not depend on the order in which the table lists its indices.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (QList<int>{0, 1}));
    EXPECT_EQ(core::Transform::transform(alice->uid(), "sipCore.uid.subpjindex").toInt(), 1);
    // Index 1 gives no uid through the table; the way back from the second registration to its
    // main account is kept in the SubSipAccount itself, checked below.
    EXPECT_EQ(engine->findAccountUIDFor(1), -1);
    const auto sub = std::dynamic_pointer_cast<SubSipAccount>(engine->findPjAccountFor(1));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->mainAccountUid(), alice->uid());
    EXPECT_EQ(sub->mainAccountPjsipAccIndex(), 0);
    // Removing the account takes both registrations out.
    manager->removeAccountWithUID(alice->uid());
    // An empty key list covers both, as the second registration has a "pj_accid" key of its own
    // that would remain if only the main account were removed.
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->accountTable()->keys().isEmpty(); }, 3000));
}

TEST_F(SipAccountsTest, AnAlwaysOnCheckThatSaysNoDelaysTheRegistration)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "pw"}});
    startServer(kamailio);
    auto provider = std::make_shared<HoldingBack>();
    core::Askable::registerConstValue(std::static_pointer_cast<QObject>(provider), sip::kAlwaysOnSubaccount.text());
    startEngine();
    QElapsedTimer clock;
    // Started before the account is added, so the time measured contains the whole delay caused by
    // the refused first check.
    clock.start();
    addEnabled(kamailio.port(), "alice", "pw");
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, 8000));
    // The refusal puts the next check about a second off; 900 ms leaves a small margin for the
    // timer. Two questions in all mean that nothing is asked again after the yes.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(provider->asked.load(), 2);
    EXPECT_EQ(engine->findPjAccountFor(0)->backgroundCurrentState(), "");
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "Rescheduled chck"), 1);
    EXPECT_EQ(sip_test::linesWith(log, "Success in chck."), 1);
}

TEST_F(SipAccountsTest, AReloadAddsTheAccountAnewAndAnEmptyOneRemovesIt)
{
    Kamailio kamailio(QList<Kamailio::User>{{"alice", "pw"}});
    startServer(kamailio);
    startEngine();
    auto alice = addEnabled(kamailio.port(), "alice", "pw");
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->isRegisterd(0); }, 5000));
    // Holding the old account keeps its memory in use, so the new one cannot get the same address
    // and the pointer comparison below is reliable.
    const auto before = engine->findAccountFor(alice->uid());
    QVariantMap changed = alice->dictionary();
    changed.insert("expiryTime", 120);
    engine->accountReloadedWithUIDData(alice->uid(), changed);
    // A stack account made anew, enabled and registered again, and still the stack's default.
    ASSERT_TRUE(core_tests::waitFor(
        [&] {
            const auto now = engine->findAccountFor(alice->uid());
            // Null is possible between the removal and the new adding, and the old account may
            // still be found at first, so both are ruled out before the state is read.
            return now && now != before && now->registered();
        },
        5000));
    const auto after = engine->findAccountFor(alice->uid());
    EXPECT_TRUE(after->enabled());
    EXPECT_EQ(after->config().regTimeoutSec, 120);
    // The replaced account has lost its stack index; whoever still holds it can see from -1 that
    // it is no longer in the stack.
    EXPECT_EQ(before->pjsipAccIndex(), -1);
    // Waited for, because the default may be set only after the new account has registered.
    EXPECT_TRUE(core_tests::waitFor([&] { return SIP::getDefaultAccId() == after->pjsipAccIndex(); }, 3000));
    QVariantMap empty;
    engine->accountReloadedWithUIDData(alice->uid(), empty);
    ASSERT_TRUE(core_tests::waitFor([&] { return engine->accountTable()->keys().isEmpty(); }, 3000));
    // An account whose settings build no configuration is not added.
    auto broken = account(kamailio.port(), "", "pw");
    // User and server are both empty now, which leaves nothing to build an account address from.
    broken->dictionary().insert("server", "");
    manager->addAccount(broken);
    // The refusal shows only as a log line, so the log is flushed and searched on each poll until
    // that line is there.
    ASSERT_TRUE(core_tests::waitFor(
        [&] {
            core::Log::flush();
            return sip_test::linesWith(log, "failed to setupAccCfg") == 1;
        },
        3000));
    // The table was empty before the broken account was added, so a key found here could only be
    // its own.
    EXPECT_TRUE(engine->accountTable()->keys().isEmpty());
}

} // namespace
