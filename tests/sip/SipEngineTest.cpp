/*
 * Runs the SIP engine over loopback through start, stop, reload and boot, and checks its ports,
 * TLS settings, log, delegates, extension modules and callback hub. The fixture first resets the
 * engine's user defaults and picks a free port; the engine itself is made by the first engine()
 * call, so a test changes settings before it starts the stack. Results are read from the engine's
 * state, from sockets that try to take the same ports, and from the captured log, which is flushed
 * before it is read. The user defaults are shared by all tests in the process.
 */
#include "sip/SIP.h"

#include "core/RunLoopingThread.h"
#include "core/WaitFor.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/PJSipExtModule.h"
#include "sip/SipBoot.h"
#include "sip/SipStartup.h"
#include "sip/SipStateDelegateProtocol.h"
#include "support/LogCapture.h"
#include "support/SipServers.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using namespace sip;
using stack::TransportType;
using testing_support::LogCapture;

// SetUp clears these keys before each test, so a test may set them and leave them. Keys outside
// the list, such as the passwords below, have to be removed by the test that sets them.
const QStringList kEngineKeys{"sipPort", "boundAddr",  "transportVerifyTLS", "useSystemDNS", "useDnsSrv",
                              "sipBoot", "logToFiles", "sndClockRate",       "enableEC"};

void setDefault(const QString& key, const QVariant& value) { platform::UserDefaults::standard().setObject(key, value); }

// The first transport of the type counts; 0 means there is none, which is how a test sees that TLS
// is missing.
int portOf(const std::vector<stack::TransportInfo>& transports, TransportType type)
{
    for (const auto& t : transports)
        if (t.type == type)
            return t.port;
    return 0;
}

// Whether something on this machine already holds the port (we cannot bind it ourselves).
bool udpTaken(int port)
{
    // The probe asks for the address unshared, so a socket already there makes the bind fail. It
    // lets go of the port on return, which leaves it free for the engine.
    QUdpSocket probe;
    return !probe.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress);
}

bool tcpTaken(int port)
{
    QTcpServer probe;
    return !probe.listen(QHostAddress::LocalHost, quint16(port));
}

class SipEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& key : kEngineKeys)
            platform::UserDefaults::standard().removeObject(key);
        setDefault("boundAddr", "127.0.0.1");
        setDefault("useSystemDNS", true);
        port = testing_support::freeSipPort();
        ASSERT_GT(port, 0);
        setDefault("sipPort", port);
    }

    // Made on first use, so a test can still change settings before the engine exists. After
    // boot.reset() another call would build a new engine.
    SIP& engine()
    {
        if (!boot)
            boot = std::make_unique<SipBoot>();
        return *boot->sipManager();
    }
    QString lastSipEvent() { return engine().bsh()->lastSipEvent(); }

    int port = 0;
    // Declared before boot and so destroyed after it: the engine's shutdown still finds the
    // capture alive.
    LogCapture log;
    std::unique_ptr<SipBoot> boot;
};

// Keeps the start, stop and reload lines without what changes from run to run: "SIP stop
// sip_cleanup OK 1 0x7f" becomes "SIP stop cleanup", "SIP start 0x7f" becomes "SIP start", and
// other lines fall out.
QStringList lifecycleLines(const QStringList& lines)
{
    QStringList out;
    static const QRegularExpression step(QStringLiteral("^SIP (start|stop|reload) (sip_cleanup OK \\d )?0x"));
    for (const QString& line : lines)
        if (const auto m = step.match(line); m.hasMatch())
            out << QStringLiteral("SIP ") + m.captured(1)
                    + (m.capturedLength(2) ? QStringLiteral(" cleanup") : QString());
    return out;
}

TEST_F(SipEngineTest, StartStopAndStopAgainInTheirOrderAndTheCompanionHearsEach)
{
    ASSERT_TRUE(engine().start());
    EXPECT_TRUE(engine().isRunning());
    EXPECT_EQ(lastSipEvent(), kSipStart);
    EXPECT_GE(engine().ringbackSlot(), 0);
    engine().stop();
    EXPECT_FALSE(engine().isRunning());
    EXPECT_EQ(lastSipEvent(), kSipStop);
    EXPECT_TRUE(engine().transports().empty());
    // A second stop destroys nothing, says so and tells the companion again.
    engine().stop2();
    core::Log::flush();
    EXPECT_EQ(lifecycleLines(log.messages()),
              (QStringList{"SIP start", "SIP stop", "SIP stop cleanup", "SIP stop", "SIP stop cleanup"}));
    EXPECT_EQ(log.count("SIP init called"), 1);
}

TEST_F(SipEngineTest, ReloadStopsThenStartsAndReload2SkipsTheStopWhenStopped)
{
    // Reloads work in the background, so each is waited for before the next step; otherwise the
    // order of the log lines would not be fixed.
    engine().reload2();
    engine().waitForReloads();
    EXPECT_TRUE(engine().isRunning());
    engine().reload();
    engine().waitForReloads();
    EXPECT_TRUE(engine().isRunning());
    EXPECT_TRUE(engine().ignoresInputEvents());
    engine().stop();
    static_cast<::settings::SettingsReloadable&>(engine()).reloadSettings();
    engine().waitForReloads();
    EXPECT_TRUE(engine().isRunning());
    core::Log::flush();
    // Twelve lines: two for reload2 on the stopped engine, four for reload, two for stop and four
    // for reloadSettings, which unlike reload2 goes through a stop even when nothing runs.
    EXPECT_EQ(lifecycleLines(log.messages()),
              (QStringList{"SIP reload", "SIP start", "SIP reload", "SIP stop", "SIP stop cleanup", "SIP start",
                           "SIP stop", "SIP stop cleanup", "SIP reload", "SIP stop", "SIP stop cleanup", "SIP start"}));
}

// The threads of this process, as the kernel lists them.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST_F(SipEngineTest, EveryReloadWorkerIsGoneWhenItEndsWithoutAnyoneWaitingForIt)
{
    ASSERT_TRUE(engine().start());
    // Taken after the start, so the engine's own threads are in the number. The loop polls
    // runningReloads and does not call waitForReloads, since the workers have to vanish without
    // being waited for.
    const int before = threadCount();
    for (int i = 0; i < 3; ++i) {
        engine().reload();
        ASSERT_TRUE(core_tests::waitFor([&] { return engine().runningReloads() == 0; }, 15000)) << i;
        EXPECT_TRUE(engine().isRunning());
    }
    // Nothing holds an ended worker: no thread is left over from the three restarts.
    EXPECT_TRUE(core_tests::waitFor([&] { return threadCount() <= before; }, 5000))
        << threadCount() << " threads, " << before << " before";
}

TEST_F(SipEngineTest, ListensOnUdpAndTcpAtThePortAndTlsNextToIt)
{
    ASSERT_TRUE(engine().start());
    const auto transports = engine().transports();
    EXPECT_EQ(portOf(transports, TransportType::Udp), port);
    EXPECT_EQ(portOf(transports, TransportType::Tcp), port);
    EXPECT_EQ(portOf(transports, TransportType::Tls), port + 1);
    // The engine's own list is not the sole proof: taking the same port has to fail while the
    // engine runs.
    EXPECT_TRUE(udpTaken(port));
    EXPECT_TRUE(tcpTaken(port));
    EXPECT_TRUE(tcpTaken(port + 1));
    engine().stop();
    EXPECT_FALSE(udpTaken(port));
    EXPECT_FALSE(tcpTaken(port + 1));
}

TEST_F(SipEngineTest, DefaultPort5060GivesTls5061)
{
    if (udpTaken(5060) || tcpTaken(5060) || tcpTaken(5061))
        GTEST_SKIP() << "5060 or 5061 is in use on this machine";
    setDefault("sipPort", 5060);
    ASSERT_TRUE(engine().start());
    const auto transports = engine().transports();
    EXPECT_EQ(portOf(transports, TransportType::Udp), 5060);
    EXPECT_EQ(portOf(transports, TransportType::Tcp), 5060);
    EXPECT_EQ(portOf(transports, TransportType::Tls), 5061);
}

TEST_F(SipEngineTest, PortOutOfRangeDrawsARandomPortPerTransport)
{
    for (const int configured : {70000, -1}) {
        SCOPED_TRACE(configured);
        setDefault("sipPort", configured);
        ASSERT_TRUE(engine().start());
        for (const auto& t : engine().transports()) {
            EXPECT_GE(t.port, 5001);
            EXPECT_LE(t.port, 13221);
        }
        // Also guards the loop above, which would check nothing if the list were empty.
        EXPECT_EQ(engine().transports().size(), 3u);
        engine().stop();
    }
    core::Log::flush();
    // Three transports complain once in each of the two starts, which makes six.
    EXPECT_GE(log.count("Error: local-port argument value (expecting 0-65535)"), 6);
}

TEST_F(SipEngineTest, TlsThatCannotBeMadeLeavesUdpAndTcp)
{
    // Holds the TLS port until the test ends, so that transport alone fails; start still reports
    // success with the other two.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(port + 1)));
    ASSERT_TRUE(engine().start());
    const auto transports = engine().transports();
    EXPECT_EQ(transports.size(), 2u);
    EXPECT_EQ(portOf(transports, TransportType::Udp), port);
    EXPECT_EQ(portOf(transports, TransportType::Tcp), port);
    EXPECT_EQ(portOf(transports, TransportType::Tls), 0);
    core::Log::flush();
    EXPECT_TRUE(log.contains("failed to create transport TLS"));
}

TEST_F(SipEngineTest, StartWithoutAnyTransportFailsAndPostsNoStart)
{
    QUdpSocket udp;
    // With the sockets below on all three ports, nothing is left to listen on. They are locals of
    // the whole test because they must outlive the start.
    QTcpServer tcp, tls;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress));
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, quint16(port)));
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, quint16(port + 1)));
    EXPECT_FALSE(engine().start());
    EXPECT_FALSE(engine().isRunning());
    EXPECT_TRUE(lastSipEvent().isEmpty());
    // The next stop cleans up what the failed start made.
    engine().stop();
    EXPECT_EQ(lastSipEvent(), kSipStop);
}

TEST_F(SipEngineTest, TheUserDefaultsInTheLogShowNoSecret)
{
    setDefault("password", "s3cret-Value");
    setDefault("turnPassword", "other-S3cret");
    ASSERT_TRUE(engine().start());
    core::Log::flush();
    const QString all = log.messages().join('\n');
    // Shows that the dump was written at all; without it the two checks for missing secrets would
    // pass on an empty log.
    EXPECT_TRUE(all.contains("User defaults:"));
    EXPECT_FALSE(all.contains("s3cret-Value"));
    EXPECT_FALSE(all.contains("other-S3cret"));
    platform::UserDefaults::standard().removeObject("password");
    platform::UserDefaults::standard().removeObject("turnPassword");
}

TEST_F(SipEngineTest, TlsVerifiesTheServerUnlessTurnedOffExplicitly)
{
    struct Case {
        QVariant setting;
        bool verify;
    };
    // In these cases only a clear no, false or "NO", switches verification off. A missing setting
    // and an unreadable text leave it on.
    for (const Case& c :
         {Case{QVariant(), true}, Case{true, true}, Case{"garbage", true}, Case{false, false}, Case{"NO", false}}) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        QVariantMap values;
        // An invalid QVariant stands for a key that is not there, so it stays out of the map.
        if (c.setting.isValid())
            values.insert("transportVerifyTLS", c.setting);
        EXPECT_EQ(SipStartup::sipTransportConfig(values, TransportType::Tls).verifyServer, c.verify);
    }
}

TEST_F(SipEngineTest, OptionsFromAPeerAreAnsweredAfterStart)
{
    ASSERT_TRUE(engine().start());
    // SIPp plays the peer: -s gives the user part of the request URI, and exit code 0 below means
    // that its calls completed as the scenario asks.
    testing_support::Sipp peer(
        QStringLiteral("options_uac.xml"),
        {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QString error;
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    EXPECT_EQ(peer.waitFinished(20000), 0) << peer.output().toStdString();
}

TEST_F(SipEngineTest, DisabledAutostartLeavesTheStackDownUntilAStart)
{
    setDefault("sipBoot", QVariantMap{{"disableAutostart", true}});
    engine();
    // The boot steps run in their order. With autostart off, the engine object and its message
    // layer are there afterwards, but the stack is down.
    boot->bootSetup("normal");
    boot->bootBind("normal");
    boot->bootFinalize("normal");
    EXPECT_FALSE(engine().isRunning());
    EXPECT_TRUE(engine().sipMessagesIOLayer());
    EXPECT_EQ(SIP::getInstance(), &engine());

    setDefault("sipBoot", QVariantMap{{"disableAutostart", false}});
    // Finalize follows the setting as it is now, so a second run after the change starts the
    // stack.
    boot->bootFinalize("normal");
    EXPECT_TRUE(engine().isRunning());
}

TEST_F(SipEngineTest, EngineThreadsAreNamedAndTheSingletonEndsWithTheEngine)
{
    EXPECT_EQ(engine().sipCoreThread()->objectName(), "SipCoreThread");
    EXPECT_EQ(engine().sipUserThread()->objectName(), "SipUserThread");
    EXPECT_EQ(engine().sipSoundThread()->objectName(), "SoundThread");
    EXPECT_TRUE(engine().sipCoreThread()->isRunning());
    // The next check must not go through engine(), which would make a new engine and with it a new
    // singleton.
    boot.reset();
    EXPECT_EQ(SIP::getInstance(), nullptr);
}

TEST_F(SipEngineTest, DelegatesAreHeldOnceAndNotOwned)
{
    class Delegate : public SipStateDelegateProtocol {
    public:
        void handleSIPEvent(const QVariantMap&, int type) override { types << type; }
        QList<int> types;
    };
    auto delegate = std::make_shared<Delegate>();
    engine().addDelegate(delegate);
    // The repeated delegate and the null one add nothing: the one event below arrives once, as the
    // single 2 in types.
    engine().addDelegate(delegate);
    engine().addDelegate(nullptr);
    engine().forEachDelegate([](SipStateDelegateProtocol& d) { d.handleSIPEvent({}, 2); });
    EXPECT_EQ(delegate->types, QList<int>{2});
    engine().removeDelegate(delegate);
    engine().forEachDelegate([](SipStateDelegateProtocol& d) { d.handleSIPEvent({}, 2); });
    EXPECT_EQ(delegate->types.size(), 1);
    // Not owned: a delegate that went is skipped.
    auto gone = std::make_shared<Delegate>();
    // The engine holds no share in it, so the reset destroys the delegate without a
    // removeDelegate, and the walk has to pass over it.
    engine().addDelegate(gone);
    gone.reset();
    int calls = 0;
    engine().forEachDelegate([&](SipStateDelegateProtocol&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

class Extension : public PJSipExtModule {
public:
    void onPJSuaInitConfig(stack::EndpointConfig& config) override
    {
        steps << "config";
        config.userAgent = "Extended";
    }
    void doRegister(stack::Endpoint&) override { steps << "register"; }
    void doUnregister(stack::Endpoint&) override { steps << "unregister"; }
    QStringList steps;
};

TEST_F(SipEngineTest, ExtensionsSeeTheConfigurationRegisterAndUnregister)
{
    auto extension = std::make_shared<Extension>();
    // Appended before the start, because the configuration step belongs to it. The user agent set
    // there must be found in stackConfig afterwards.
    engine().extModules().append(extension);
    ASSERT_TRUE(engine().start());
    EXPECT_EQ(engine().stackConfig().userAgent, "Extended");
    engine().stop();
    EXPECT_EQ(extension->steps, (QStringList{"config", "register", "unregister"}));
}

TEST_F(SipEngineTest, StackCallbacksAreBracketedOnTheHub)
{
    class Trace : public InfoCenterProtocol {
    public:
        void updateState(const QString& state, const QString&, const QVariantMap& data) override
        {
            states << state;
            EXPECT_FALSE(data.contains("rdata_ptr"));
        }
        QStringList states;
    };
    auto trace = std::make_shared<Trace>();
    engine().infoCenter().addDelegate(trace, kInfoCenterCategoryRawSIP);
    // The callback is called directly, on an engine that was not started. Delivery need not be
    // done when it returns, so the test waits for both states: the entry and, with "_leave" added
    // to the name, the exit.
    engine().onRegistrationState(0, stack::RegistrationInfo{200, "OK", 300, 1, {}});
    ASSERT_TRUE(core_tests::waitFor([&] { return trace->states.size() == 2; }, 5000));
    EXPECT_EQ(trace->states, (QStringList{"RawSIP_on_reg_state2", "RawSIP_on_reg_state2_leave"}));
}

} // namespace
