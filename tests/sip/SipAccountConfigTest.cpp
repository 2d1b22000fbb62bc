// An account's settings turned into the stack's account configuration, on a running engine.
#include "sip/SipAccountConfig.h"

#include "LogLines.h"
#include "platform/UserDefaults.h"
#include "sip/SIP.h"
#include "sip/SipAccountTable.h"
#include "sip/SipBoot.h"
#include "sip/SipUrlTransformer.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/SipServers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using sip::SipAccountConfig;
using stack::AccountConfig;

// 32 hex digits without dashes and in mixed case, to show that the dashes are put in and the case
// is kept.
const QString kInstance = QStringLiteral("0123456789abcdef0123456789ABCDEF");

// The least an account needs here. Each test changes only the settings it is about, so whatever
// else it finds comes from these values: udp, port 5060, 600 s.
QVariantMap baseSettings()
{
    return {{"username", "1001"}, {"password", "pw-1001"},  {"server", "127.0.0.1"},
            {"port", 5060},       {"transportType", "udp"}, {"expiryTime", 600}};
}

// The map is taken by value, so the caller's stays as it was. A key that is already there is
// replaced, any other is added.
QVariantMap with(QVariantMap values, const QVariantMap& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// Gives p1 to p9, one more than the eight proxies a configuration holds.
QStringList nineProxies()
{
    QStringList list;
    for (int i = 1; i <= 9; ++i)
        list << QStringLiteral("p%1").arg(i);
    return list;
}

// One engine serves the whole suite, because building a configuration needs a running stack. The
// log capture belongs to the single test, so each starts with an empty one.
class SipAccountConfigTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto& defaults = platform::UserDefaults::standard();
        // The address and a free port are set before the engine is created, so that it starts on
        // loopback and on a port nobody else holds.
        defaults.setObject("boundAddr", "127.0.0.1");
        defaults.setObject("sipPort", testing_support::freeSipPort());
        sip::SipUrlTransformer::registerAsTransformer();
        boot = new sip::SipBoot;
        ASSERT_TRUE(boot->sipManager()->start());
    }
    static void TearDownTestSuite()
    {
        // The engine goes first, while the transformer and the account table it was started with
        // are still in place. The rest is undone because it is global and would reach later suites
        // in the same process.
        delete boot;
        boot = nullptr;
        sip::SipUrlTransformer::unregisterAsTransformer();
        sip::SipAccountTable::setEngineTable(nullptr);
        for (const char* key : {"boundAddr", "sipPort"})
            platform::UserDefaults::standard().removeObject(key);
    }

    // Checks the result against the expected one and returns the configuration in either case. It
    // starts from a default AccountConfig, so a field the settings do not touch shows the stack's
    // own default. The log is flushed here, so callers can search it at once.
    AccountConfig build(const QVariantMap& sets, bool expected = true)
    {
        AccountConfig cfg;
        EXPECT_EQ(SipAccountConfig::setupAccCfg(sets, &cfg), expected);
        core::Log::flush();
        return cfg;
    }

    // Static, because the suite's set-up and tear-down run without a test object.
    static inline sip::SipBoot* boot = nullptr;
    testing_support::LogCapture log;
};

// Changes laid over the base settings, a check of the result, and, if logLine is set, a text that
// at least one log line must contain. Without it the log is not looked at.
struct SettingsCase {
    const char* name;
    QVariantMap changes;
    std::function<void(const AccountConfig&)> check;
    const char* logLine = nullptr;
};

TEST_F(SipAccountConfigTest, SettingsSetTheirFields)
{
    // The 32 digits of kInstance in groups of 8, 4, 4, 4 and 12, written as a URN and in quotes,
    // as it must appear in the Contact.
    const QString instanceParam = QStringLiteral(";+sip.instance=\"<urn:uuid:01234567-89ab-cdef-0123-456789ABCDEF>\"");
    // Each case must build successfully, even those with an invalid value: there the faulty part
    // is left out and logged, and the account is still configured.
    const std::vector<SettingsCase> cases{
        {"empty authname: the user name",
         {{"authname", ""}},
         [](const AccountConfig& c) { EXPECT_EQ(c.credentials.value(0).username, "1001"); }},
        {"authname used as it is",
         {{"authname", "auth-7"}},
         [](const AccountConfig& c) { EXPECT_EQ(c.credentials.value(0).username, "auth-7"); }},
        {"contact rewrite disabled",
         {{"allowContactRewrite", "disabled"}},
         [](const AccountConfig& c) {
             EXPECT_FALSE(c.allowContactRewrite);
             // The method is 1 even with rewriting off. Of the values tried here, "single
             // register" alone gives 2.
             EXPECT_EQ(c.contactRewriteMethod, 1);
         },
         "sip_connect, allow_contact_rewrite:0 allow_via_rewrite:0"},
        {"contact rewrite single register",
         {{"allowContactRewrite", "single register"}, {"allowViaRewrite", true}},
         [](const AccountConfig& c) {
             EXPECT_TRUE(c.allowContactRewrite);
             EXPECT_EQ(c.contactRewriteMethod, 2);
             EXPECT_TRUE(c.allowViaRewrite);
         },
         "sip_connect, allow_contact_rewrite:1 allow_via_rewrite:1"},
        {"contact rewrite other value",
         {{"allowContactRewrite", "always"}},
         [](const AccountConfig& c) {
             // An unknown value counts like none at all: rewriting stays on with method 1.
             EXPECT_TRUE(c.allowContactRewrite);
             EXPECT_EQ(c.contactRewriteMethod, 1);
         }},
        {"contact rewrite absent",
         {},
         [](const AccountConfig& c) {
             EXPECT_TRUE(c.allowContactRewrite);
             EXPECT_EQ(c.contactRewriteMethod, 1);
         }},
        {"proxy list with blanks and an empty piece",
         {{"proxyServer", " p1 , ,\n p2 "}, {"transportType", "tcp"}},
         [](const AccountConfig& c) {
             // The list is split at commas and trimmed, line breaks included, and the blank piece
             // is dropped. Each proxy gets port 5060 and the account's transport, here tcp instead
             // of the base's udp.
             EXPECT_EQ(c.proxies,
                       (QStringList{"sip:p1:5060;lr;transport=tcp;hide", "sip:p2:5060;lr;transport=tcp;hide"}));
         }},
        {"outbound proxy first",
         {{"proxyServer", "p1,p2"},
          {"useOutboundProxy", true},
          {"outboundProxyServer", "ob.example"},
          {"outboundProxyPort", 5070},
          {"looseRoute", true}},
         [](const AccountConfig& c) {
             // The outbound proxy goes before the listed ones, with its own port, and has no
             // "hide" unless hideRoute asks for it. Its "lr" comes from looseRoute, while the
             // listed proxies carry both in any case. In the two cases below, useOutboundInBG
             // brings the outbound proxy in over tcp but not over udp.
             EXPECT_EQ(c.proxies,
                       (QStringList{"sip:ob.example:5070;lr;transport=udp", "sip:p1:5060;lr;transport=udp;hide",
                                    "sip:p2:5060;lr;transport=udp;hide"}));
         }},
        {"outbound proxy in the background over tcp, no port",
         {{"useOutboundInBG", true},
          {"outboundProxyServer", "ob.example"},
          {"transportType", "tcp"},
          {"hideRoute", true}},
         [](const AccountConfig& c) { EXPECT_EQ(c.proxies, QStringList{"sip:ob.example;transport=tcp;hide"}); }},
        {"outbound proxy in the background over udp: none",
         {{"useOutboundInBG", true}, {"outboundProxyServer", "ob.example"}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.proxies.isEmpty()); }},
        {"nine proxies after an outbound proxy: eight in all",
         {{"proxyServer", nineProxies().join(',')}, {"useOutboundProxy", true}, {"outboundProxyServer", "ob.example"}},
         [](const AccountConfig& c) {
             // Ten are asked for: the outbound proxy and p1 to p9. It takes the first place, p1 to
             // p7 fill the other seven, and p8 and p9 are dropped with the logged error. An
             // assertion, because first() and last() need a list that is not empty.
             ASSERT_EQ(c.proxies.size(), 8);
             // No outboundProxyPort was given, so the address has none, rather than a 0 or 5060.
             EXPECT_EQ(c.proxies.first(), "sip:ob.example;transport=udp");
             EXPECT_EQ(c.proxies.last(), "sip:p7:5060;lr;transport=udp;hide");
         },
         "Error: too many proxy servers"},
        {"an invalid proxy is left out",
         {{"proxyServer", "p1,bad host,p2"}},
         [](const AccountConfig& c) { EXPECT_EQ(c.proxies.size(), 2); },
         "in proxy argument (70004)"},
        {"RFC 5626 without reg-id",
         {{"useRFC5626", true}, {"RFC5626RegId", ""}, {"RFC5626InstanceId", kInstance}},
         [=](const AccountConfig& c) { EXPECT_EQ(c.contactParams, instanceParam); }},
        {"RFC 5626 with reg-id 1",
         {{"useRFC5626", true}, {"RFC5626RegId", "1"}, {"RFC5626InstanceId", kInstance}},
         [=](const AccountConfig& c) { EXPECT_EQ(c.contactParams, ";reg-id=1" + instanceParam); }},
        {"RFC 5626 reg-id stored as the number 1",
         {{"useRFC5626", true}, {"RFC5626RegId", 1}, {"RFC5626InstanceId", kInstance}},
         [=](const AccountConfig& c) { EXPECT_EQ(c.contactParams, ";reg-id=1" + instanceParam); }},
        {"RFC 5626 reg-id a negative number",
         {{"useRFC5626", true}, {"RFC5626RegId", -1}, {"RFC5626InstanceId", kInstance}},
         [=](const AccountConfig& c) { EXPECT_EQ(c.contactParams, instanceParam); },
         "RFC5626RegId is not a number, left out"},
        {"RFC 5626 off",
         {{"RFC5626RegId", "1"}, {"RFC5626InstanceId", kInstance}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.contactParams.isEmpty()); }},
        {"RFC 5626 values that would break the Contact",
         {{"useRFC5626", true}, {"RFC5626RegId", "1;x=\"y\""}, {"RFC5626InstanceId", "\"><sip:evil>" + kInstance}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.contactParams.isEmpty()); },
         "left out"},
        {"TURN server port 0",
         {{"useTURN", true}, {"turnServer", "turnhost"}, {"turnPort", 0}},
         [](const AccountConfig& c) {
             EXPECT_TRUE(c.turn);
             // Port 0 means none is given: the name stands alone, not as "turnhost:0".
             EXPECT_EQ(c.turnServer, "turnhost");
             EXPECT_FALSE(c.turnTcp);
         }},
        {"TURN server port 3478 over tcp with static credentials",
         {{"turnServer", "turnhost"},
          {"turnPort", 3478},
          {"turnConnType", "tcp"},
          {"turnUsername", "tu"},
          {"turnPassword", "tp"},
          {"turnRealm", "tr"}},
         [](const AccountConfig& c) {
             // Without useTURN the server, transport and credentials are still filled in; only the
             // switch stays off.
             EXPECT_FALSE(c.turn);
             EXPECT_EQ(c.turnServer, "turnhost:3478");
             EXPECT_TRUE(c.turnTcp);
             EXPECT_EQ(c.turnUsername, "tu");
             EXPECT_EQ(c.turnPassword, "tp");
             EXPECT_EQ(c.turnRealm, "tr");
         }},
        {"TURN dynamic credentials set none",
         {{"turnServer", "turnhost"}, {"turnCredType", "dynamic"}, {"turnUsername", "tu"}, {"turnPassword", "tp"}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.turnUsername.isEmpty()); },
         "dynamic TURN credentials"},
        {"TURN hashed password sets none",
         {{"turnServer", "turnhost"}, {"trunPasswdDataType", "hashed"}, {"turnUsername", "tu"}, {"turnPassword", "tp"}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.turnPassword.isEmpty()); },
         "hashed TURN password"},
        {"message-waiting to the voicemail number on the account's server",
         {{"enableMwi", true}, {"vmNumber", "voicemail"}},
         [](const AccountConfig& c) {
             EXPECT_TRUE(c.mwiEnabled);
             // A bare name is completed with the account's server and port. Only a part is
             // compared, because the address may be wrapped in brackets or carry parameters. A
             // full SIP address, as in the next case, keeps its own host.
             EXPECT_TRUE(c.mwiUri.contains("sip:voicemail@127.0.0.1:5060")) << c.mwiUri.toStdString();
         },
         "message-waiting subscription to"},
        {"message-waiting to the voicemail SIP address",
         {{"enableMwi", true}, {"vmNumber", "sip:vm@vm.example"}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.mwiUri.contains("sip:vm@vm.example")) << c.mwiUri.toStdString(); }},
        {"message-waiting without a voicemail number: to the server, not the account's own address",
         {{"enableMwi", true}},
         [](const AccountConfig& c) {
             // With no number the subscription goes to the registrar's address, which has no user
             // part, so 1001 must not turn up in it.
             EXPECT_EQ(c.mwiUri, c.registrarUri);
             EXPECT_FALSE(c.mwiUri.contains("1001@"));
         }},
        {"a voicemail number that is no SIP address costs only message-waiting",
         {{"enableMwi", true}, {"vmNumber", "bad number"}},
         [](const AccountConfig& c) {
             // The number has a space and makes no valid address. Message-waiting is switched off
             // although the settings enable it, and build still expects the configuration to
             // succeed.
             EXPECT_FALSE(c.mwiEnabled);
             EXPECT_TRUE(c.mwiUri.isEmpty());
         },
         "in voicemail address argument"},
        {"no message-waiting, no mailbox",
         {{"vmNumber", "voicemail"}},
         [](const AccountConfig& c) { EXPECT_TRUE(c.mwiUri.isEmpty()); }},
        {"useStunServer NO", {{"useStunServer", false}}, [](const AccountConfig& c) { EXPECT_FALSE(c.stun); }},
        {"useStunServer YES", {{"useStunServer", "YES"}}, [](const AccountConfig& c) { EXPECT_TRUE(c.stun); }},
        {"flags and numbers",
         {{"usePrack", true},
          {"enablePresence", true},
          {"enableMwi", true},
          {"useICE", true},
          {"useSRTP", 2},
          {"keepAlive", 25},
          {"regRetryInterval", 30}},
         [](const AccountConfig& c) {
             EXPECT_EQ(c.prack, stack::PrackUse::Supported);
             EXPECT_TRUE(c.publishEnabled);
             EXPECT_TRUE(c.mwiEnabled);
             EXPECT_TRUE(c.ice);
             // The setting 2 makes SRTP mandatory; left out, as in the next case, it is disabled.
             EXPECT_EQ(c.useSrtp, stack::SrtpPolicy::Mandatory);
             EXPECT_EQ(c.keepAliveSec, 25);
             EXPECT_EQ(c.regRetryIntervalSec, 30);
         }},
        {"fixed values",
         {},
         [](const AccountConfig& c) {
             // Adding the account sends no REGISTER by itself; the registrar test below has to ask
             // for it with setRegistration.
             EXPECT_FALSE(c.registerOnAdd);
             // This and the password come from the base settings; nearly all the others here hold
             // without any setting for them.
             EXPECT_EQ(c.regTimeoutSec, 600);
             EXPECT_EQ(c.regDelayBeforeRefreshSec, 5);
             // Must hold before the entry is indexed below, so the test stops here if the list is
             // empty.
             ASSERT_EQ(c.credentials.size(), 1);
             // The asterisk stands for any realm, so the settings need not name the one the server
             // will use in its challenge.
             EXPECT_EQ(c.credentials[0].realm, "*");
             EXPECT_EQ(c.credentials[0].scheme, "Digest");
             EXPECT_EQ(c.credentials[0].password, "pw-1001");
             EXPECT_EQ(c.prack, stack::PrackUse::Off);
             EXPECT_EQ(c.useSrtp, stack::SrtpPolicy::Disabled);
             EXPECT_EQ(c.srtpSecureSignaling, stack::SecureSignalling::Any);
             EXPECT_EQ(c.iceMaxHostCandidates, 4);
             EXPECT_TRUE(c.id.contains("sip:1001@127.0.0.1"));
             EXPECT_TRUE(c.registrarUri.contains("sip:127.0.0.1"));
         },
         "lock_codec has no counterpart in this stack"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged by an earlier case could satisfy this one's logLine.
        log.clear();
        const AccountConfig cfg = build(with(baseSettings(), c.changes));
        c.check(cfg);
        if (c.logLine) {
            EXPECT_GE(sip_test::linesWith(log, c.logLine), 1);
        }
    }
}

// An account without an expiry of its own registers for the settings' default, never for 0 s;
// without that either, for the stack's own default.
TEST_F(SipAccountConfigTest, AnAccountWithoutAnExpiryTakesTheSettingsDefault)
{
    // The account's own expiry, the default in the user settings, and the seconds that must come
    // out. An invalid settingsDefault likewise means that the key is absent.
    struct Case {
        const char* name;
        QVariant expiry; // invalid: no "expiryTime" at all
        QVariant settingsDefault;
        int expected;
    };
    const Case cases[] = {
        {"its own", 90, 420, 90},
        {"none", QVariant(), 420, 420},
        {"zero", 0, 420, 420},
        {"negative", -5, 420, 420},
        {"not a number", "soon", 420, 420},
        {"none in the settings either", QVariant(), QVariant(), stack::AccountConfig().regTimeoutSec},
    };
    auto& defaults = platform::UserDefaults::standard();
    // The defaults are shared by the whole process, so the value found here is put back at the
    // end, or the key removed if there was none.
    const QVariant saved = defaults.object("expiryTime");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap sets = baseSettings();
        // The base settings hold 600, which would hide the fallback in the case without an expiry.
        sets.remove("expiryTime");
        if (c.expiry.isValid())
            sets.insert("expiryTime", c.expiry);
        if (c.settingsDefault.isValid())
            defaults.setObject("expiryTime", c.settingsDefault);
        else
            defaults.removeObject("expiryTime");
        // Only a positive number counts as the account's own: 90 wins over 420, while 0, -5 and
        // "soon" all give 420. With both absent, the expected value is read from a default
        // AccountConfig rather than written out here.
        EXPECT_EQ(build(sets).regTimeoutSec, c.expected);
    }
    if (saved.isValid())
        defaults.setObject("expiryTime", saved);
    else
        defaults.removeObject("expiryTime");
}

TEST_F(SipAccountConfigTest, EachConfigurationDrawsItsOwnEvenRtpPort)
{
    QList<int> ports;
    // The 4000 is the lower end of the range to draw from, not the port itself.
    for (int i = 0; i < 4; ++i)
        ports << build(with(baseSettings(), {{"rtpPort", 4000}})).rtpPort;
    for (const int port : ports) {
        EXPECT_GE(port, 4000);
        // The highest even port, which leaves 65535 for the RTCP port that by custom follows an
        // RTP port. From 4000 up there are 30768 even ports.
        EXPECT_LE(port, 65534);
        EXPECT_EQ(port % 2, 0);
    }
    // Four equal draws out of about 30000 ports do not happen by chance.
    EXPECT_GT(QSet<int>(ports.begin(), ports.end()).size(), 1);
}

TEST_F(SipAccountConfigTest, OverlongTextsAreRefusedNotCut)
{
    // One character over the limit of 255.
    const QString longText(256, QLatin1Char('a'));
    // One overlong text per round, so that a refusal can only come from that one. The TURN
    // password is tried together with a server and a user name, so that static credentials are
    // really being set.
    for (const QVariantMap& changes :
         {QVariantMap{{"password", longText}}, QVariantMap{{"username", longText}}, QVariantMap{{"authname", longText}},
          QVariantMap{{"server", longText}}, QVariantMap{{"proxyServer", longText}},
          QVariantMap{{"turnServer", "turnhost"}, {"turnPassword", longText}, {"turnUsername", "u"}}}) {
        // The map is sorted by key, so the TURN round is traced as turnPassword, the text that is
        // too long.
        SCOPED_TRACE(changes.firstKey().toStdString());
        log.clear();
        build(with(baseSettings(), changes), false);
        EXPECT_GE(sip_test::linesWith(log, "more than 255: the account is not configured"), 1);
        // Applies to the password round alone: not even the first 200 characters of a refused
        // password may be logged. The other texts are no secret there and are not checked.
        EXPECT_FALSE(log.messages().join('\n').contains(longText.left(200)) && changes.contains("password"));
    }
    // 255 characters still fit.
    build(with(baseSettings(), {{"password", QString(255, QLatin1Char('b'))}}), true);
}

TEST_F(SipAccountConfigTest, TheLoggedSettingsShowNoSecret)
{
    build(with(baseSettings(), {{"password", "Secret-One"}, {"turnPassword", "Secret-Two"}}));
    const QString all = log.messages().join('\n');
    // Proves that the settings were logged at all; without it the two checks below would also pass
    // on an empty log.
    EXPECT_TRUE(all.contains("setupAccCfg "));
    EXPECT_FALSE(all.contains("Secret-One"));
    EXPECT_FALSE(all.contains("Secret-Two"));
}

TEST_F(SipAccountConfigTest, AnInvalidIdentityOrRegistrarFailsTheConfiguration)
{
    // The server names both the identity's domain and the registrar.
    build(with(baseSettings(), {{"server", "bad host"}}), false);
    // The configuration stops at the identity and does not get as far as the registrar. That is
    // why setupRegUri is called by itself below, and why its error is then counted exactly once in
    // a log that was not cleared.
    EXPECT_EQ(sip_test::linesWith(log, "in local id argument"), 1);
    AccountConfig cfg;
    EXPECT_FALSE(SipAccountConfig::setupRegUri(&cfg, with(baseSettings(), {{"server", "bad host"}})));
    // A failed call must leave the address empty, not half written.
    EXPECT_TRUE(cfg.registrarUri.isEmpty());
    // This call did not go through build, which would have flushed the log.
    core::Log::flush();
    EXPECT_EQ(sip_test::linesWith(log, "in registrar argument"), 1);
    EXPECT_TRUE(SipAccountConfig::setupRegUri(&cfg, baseSettings()));
    // The base's port 5060 is not written out here, though it is in the proxy addresses; the
    // transport is given even for udp.
    EXPECT_EQ(cfg.registrarUri, "<sip:127.0.0.1;transport=udp>");
}

TEST_F(SipAccountConfigTest, TheBuiltConfigurationRegistersWithDigestAtARealRegistrar)
{
    testing_support::Kamailio registrar(QList<testing_support::Kamailio::User>{{"alice", "alice-pw"}});
    QString error;
    ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
    // The settings are those of a real account: the registrar's own port replaces 5060, and the
    // reg-id is given as a number, not a text.
    const AccountConfig cfg = build(with(baseSettings(),
                                         {{"username", "alice"},
                                          {"password", "alice-pw"},
                                          {"port", registrar.port()},
                                          {"expiryTime", 120},
                                          {"useRFC5626", true},
                                          {"RFC5626RegId", 1},
                                          {"RFC5626InstanceId", kInstance}}));
    stack::Endpoint* endpoint = boot->sipManager()->endpoint();
    int index = -1;
    // The index is filled in by the call and names the account in every step below, so there is no
    // point in going on if it fails.
    ASSERT_EQ(endpoint->addAccount(cfg, false, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // Registration runs in the background, so its status is polled for up to 15 s. On failure the
    // registrar's own output is shown.
    EXPECT_TRUE(testing_support::waitUntil([&] { return endpoint->accountInfo(index).statusCode == 200; }, 15000))
        << registrar.output().toStdString();
    // Answered with the configured credentials after the challenge.
    const QStringList registers = registrar.traceOf("REGISTER");
    // One such line is enough: the first REGISTER goes out without credentials, and its trace
    // carries auth=0/0.
    EXPECT_TRUE(std::any_of(registers.begin(), registers.end(), [](const QString& line) {
        return !line.contains("auth=0/0");
    })) << registers.join('\n').toStdString();
    // The reg-id the accounts manager stores as a number reaches the registrar in every Contact.
    ASSERT_FALSE(registers.isEmpty());
    // The pattern wants a semicolon or the end after the 1, so that reg-id=10 does not pass, and
    // no space before it, so that it is found within the contact field.
    for (const QString& line : registers)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("contact=\\S*;reg-id=1(;|$)"))))
            << line.toStdString();
    // The engine is shared by the suite, so the account must not be left in it for other tests.
    EXPECT_EQ(endpoint->removeAccount(index), stack::Status::Success);
}

// A plain TEST, because the fixture above would start an engine for it.
TEST(SipAccountConfigWithoutStack, NoRunningStackFailsWithNoPool)
{
    testing_support::LogCapture log;
    AccountConfig cfg;
    EXPECT_FALSE(SipAccountConfig::setupAccCfg(baseSettings(), &cfg));
    // First there is no engine object at all, then one that exists but was not started. Both must
    // fail the same way, each with one "No pool" line, which makes the 2 below.
    sip::SipBoot stopped;
    EXPECT_FALSE(SipAccountConfig::setupAccCfg(baseSettings(), &cfg));
    core::Log::flush();
    EXPECT_EQ(log.count("No pool"), 2);
}

} // namespace
