/*
 * Checks the engine's small helpers and its log files without any network. Most tests run a static
 * function over a table of inputs: random ranges, SIP URI options, name servers, clock rates,
 * ports and log file names. The log engine is different, as it keeps its open file in static state
 * and reads its switches from the shared user defaults. There the order of init, rotate and
 * cleanup matters, and the log must be flushed before its lines are counted.
 */
#include "sip/NameServers.h"
#include "sip/SIP.h"
#include "sip/SipStartup.h"
#include "sip/StackLogEngine.h"

#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace sip;

// The upper bound is excluded, so 13222 gives at most 13221. The bounds may come in either order:
// rnd(10, 3) yields 3 to 9. Equal bounds return that number although the range is empty.
TEST(SipHelpers, RndStaysInItsHalfOpenRange)
{
    for (int i = 0; i < 200; ++i) {
        const int v = SIP::rnd(5001, 13222);
        EXPECT_GE(v, 5001);
        EXPECT_LE(v, 13221);
        const int w = SIP::rnd(10, 3);
        EXPECT_GE(w, 3);
        EXPECT_LT(w, 10);
    }
    EXPECT_EQ(SIP::rnd(7, 7), 7);
}

TEST(SipHelpers, OptionStringAndTransportCheck)
{
    struct Case {
        QVariantMap settings;
        QString suffix;
        bool tcpOrTls;
    };
    // The options come out in the fixed order lr, transport, hide, and "YES" and "NO" are read as
    // booleans. A transport that is not a string is ignored. The transport check fails only for
    // "udp"; a missing transport passes.
    const std::vector<Case> cases = {
        {{}, "", true},
        {{{"looseRoute", true}, {"transportType", "tcp"}, {"hideRoute", false}}, ";lr;transport=tcp", true},
        {{{"transportType", "tls"}, {"hideRoute", "YES"}}, ";transport=tls;hide", true},
        {{{"transportType", "udp"}, {"looseRoute", "NO"}}, ";transport=udp", false},
        {{{"transportType", 5}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix.toStdString());
        EXPECT_EQ(SIP::getOptionString(c.settings), c.suffix);
        EXPECT_EQ(SIP::checkTransportTcpOrTls(c.settings), c.tcpOrTls);
    }
}

TEST(SipHelpers, UniqueStringsDiffer)
{
    const QString a = SIP::fetchUniqueString();
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, SIP::fetchUniqueString());
}

TEST(SipStartupConfig, NameServersByTheTwoSwitches)
{
    const QString primary = QLatin1String(kPrimaryNameServer), secondary = QLatin1String(kSecondaryNameServer);
    const QStringList system = SipStartup::systemNameServers(
        "# resolv\nnameserver 0.0.0.0\nnameserver 10.0.0.1\n  nameserver   10.0.0.2\nnameserver 10.0.0.3\n");
    EXPECT_EQ(system, (QStringList{"0.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    struct Case {
        bool useSystem, useSrv, resolvesItself;
        QStringList servers;
    };
    for (const Case& c : {Case{true, false, true, {}}, Case{true, true, false, {primary, secondary}},
                          Case{false, false, false, {primary, secondary, "10.0.0.1", "10.0.0.2"}},
                          Case{false, true, false, {primary, secondary, "10.0.0.1", "10.0.0.2"}}}) {
        SCOPED_TRACE(testing::Message() << c.useSystem << c.useSrv);
        const auto dns = SipStartup::nameServers({{"useSystemDNS", c.useSystem}, {"useDnsSrv", c.useSrv}}, system);
        EXPECT_EQ(dns.useSystem, c.resolvesItself);
        EXPECT_EQ(dns.servers, c.servers);
    }
}

TEST(SipStartupConfig, ClockRates)
{
    struct Case {
        qint64 setting;
        bool slow;
        int rate;
    };
    // Only 8000 and 16000 are taken as set; 44100 and 0 become 48000. The slow flag overrides the
    // setting, so 16000 turns into 8000.
    for (const Case& c : {Case{16000, false, 16000}, Case{8000, false, 8000}, Case{44100, false, 48000},
                          Case{0, false, 48000}, Case{16000, true, 8000}}) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(SipStartup::clockRateFor(c.setting, c.slow), c.rate);
    }
}

TEST(SipStartupConfig, PortsPerTransport)
{
    struct Case {
        QVariant sipPort;
        int udp, tls;
    };
    // TLS uses the port after the plain one, so 5060 gives 5061, and a port stored as text works
    // too. Zero or an unset port stays 0 for TLS as well and does not become 1.
    for (const Case& c : {Case{5060, 5060, 5061}, Case{0, 0, 0}, Case{QVariant(), 0, 0}, Case{"5070", 5070, 5071}}) {
        SCOPED_TRACE(c.sipPort.toString().toStdString());
        const QVariantMap values{{"sipPort", c.sipPort}};
        EXPECT_EQ(SipStartup::sipTransportConfig(values, stack::TransportType::Udp).port, c.udp);
        EXPECT_EQ(SipStartup::sipTransportConfig(values, stack::TransportType::Tcp).port, c.udp);
        EXPECT_EQ(SipStartup::sipTransportConfig(values, stack::TransportType::Tls).port, c.tls);
        EXPECT_EQ(SipStartup::sipTransportConfig(values, stack::TransportType::Tls).dscp, 40);
    }
}

TEST(StackLogEngine, FileNameIsASafeTokenWithTheLocalTime)
{
    const QDateTime monday(QDate(2014, 3, 3), QTime(9, 5, 7));
    struct Case {
        QString name, file;
    };
    // After the name come weekday, day, month, year and time without leading zeros: Monday 3 March
    // 2014, 9:05:07 gives 1-3-3-2014-9-5-7. Only the last path part of the name is used, a blank
    // becomes an underscore and a leading dot goes. If nothing is left, the file name is empty.
    for (const Case& c :
         {Case{"abc", "abc_1-3-3-2014-9-5-7.txt"}, Case{"../../etc/passwd", "passwd_1-3-3-2014-9-5-7.txt"},
          Case{"My Phone", "My_Phone_1-3-3-2014-9-5-7.txt"}, Case{"..", ""}, Case{"", ""},
          Case{".hidden", "hidden_1-3-3-2014-9-5-7.txt"}}) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(StackLogEngine::fileNameFor(c.name, monday), c.file);
    }
    // Sunday counts as 0 here, whereas Qt's own dayOfWeek() gives 7. The 9 before the 3 also shows
    // that the day precedes the month.
    EXPECT_EQ(StackLogEngine::fileNameFor("abc", QDateTime(QDate(2014, 3, 9), QTime(23, 0, 0))),
              "abc_0-9-3-2014-23-0-0.txt");
}

TEST(StackLogEngine, FilesOnlyWhenSwitchedOnAndClosedOnce)
{
    auto& defaults = platform::UserDefaults::standard();
    testing_support::LogCapture log;
    defaults.setObject("Name", "Tester");
    defaults.setObject("logToFiles", "0");
    StackLogEngine::init(5);
    EXPECT_TRUE(StackLogEngine::currentFile().isEmpty());
    StackLogEngine::cleanup();

    defaults.setObject("logToFiles", "1");
    // Rotating reads the switch again, so the file opens now without a second init.
    StackLogEngine::rotate();
    const QString path = StackLogEngine::currentFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Tester_"));
    LOGI("a line for the file");
    StackLogEngine::cleanup();
    StackLogEngine::cleanup();
    core::Log::flush();
    // cleanup runs three times but only one call finds an open file. The buffer line below is
    // logged by each call, hence at least 3.
    EXPECT_EQ(log.count("Internal log file closed"), 1);
    EXPECT_GE(log.count("Internal log buffer cleanup"), 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("a line for the file"));
    defaults.removeObject("logToFiles");
}

// The last argument limits how much text is used, so "hello world" with 5 logs "hello". A zero
// length or a null text gives no line at all, even when the other argument looks usable.
TEST(StackLogEngine, EmptyStackLineWritesNothing)
{
    testing_support::LogCapture log;
    StackLogEngine::write(3, "abc", 0);
    StackLogEngine::write(3, nullptr, 5);
    StackLogEngine::write(4, "hello world", 5);
    core::Log::flush();
    EXPECT_TRUE(log.contains("L:4 hello"));
    EXPECT_FALSE(log.contains("L:3 "));
}

} // namespace
