// SIP over TLS through Kamailio: registration with the server's certificate checked, a MESSAGE,
// and a call between two of our own endpoints with a tone each way.
#include "CallEvents.h"
#include "common/AudioProbe.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <QTemporaryDir>

using namespace stack;
using namespace stack_test;
using testing_support::Kamailio;
using testing_support::makeTestCa;
using testing_support::makeTestClientCertificate;

namespace {

// Runs endpoints whose one transport is TLS against a Kamailio started anew for each test, and
// checks that registration, messages and calls pass when the certificates are accepted and that
// registration fails when they are not. tlsEndpoint turns a Trust into the client's certificate
// checks, and tlsAccount points both the registrar and the route at the server's TLS address. The
// outcome is read from two sides: the listener's events tell what the client was told, and
// Kamailio's trace tells which requests arrived and over which protocol. The server has to be
// running before an account is made, because the account takes its URI from it.
constexpr int kWait = kCallWaitMs;

// Both checks are on by default, so a test that names just a CA file, as in {caFile}, gets full
// verification.
struct Trust {
    QString rootCaFile;
    bool verifyServer = true;
    bool verifyHostName = true;
};

// An endpoint whose only transport is a TLS client on 127.0.0.1.
std::unique_ptr<Endpoint> tlsEndpoint(const Trust& trust, EndpointListener* listener)
{
    EndpointConfig config;
    config.timers = {500, 4000, 5000, 32000};
    auto endpoint = std::make_unique<Endpoint>(config);
    // EXPECT rather than ASSERT here and below, because gtest's fatal assertions can't be used in
    // a function that returns a value. After a failure the endpoint is still returned and the test
    // goes on.
    EXPECT_EQ(endpoint->start(), Status::Success);
    // Set before the transport and any account exist, so the listener is in place for the first
    // event. It may be null, as tlsPhone passes it.
    endpoint->setListener(listener);
    TransportConfig tls;
    tls.boundAddress = QStringLiteral("127.0.0.1");
    tls.rootCaFile = trust.rootCaFile;
    tls.verifyServer = trust.verifyServer;
    tls.verifyHostName = trust.verifyHostName;
    TransportInfo info;
    EXPECT_EQ(endpoint->createTransport(TransportType::Tls, tls, &info), Status::Success);
    EXPECT_EQ(info.type, TransportType::Tls);
    return endpoint;
}

// The proxy repeats the registrar's URI, so requests to other targets are routed through Kamailio
// over TLS too. The "lr" parameter asks for loose routing, which leaves the request URI naming the
// real target.
AccountConfig tlsAccount(const Kamailio& kamailio, const QString& user, const QString& password)
{
    AccountConfig cfg = account(user, password, kamailio.tlsUri());
    cfg.proxies = {kamailio.tlsUri() + QStringLiteral(";lr")};
    return cfg;
}

class StackTls : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        // TLS has to be switched on before start(), and the port is checked after it, once the
        // server is up.
        kamailio->enableTls();
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
        ASSERT_GT(kamailio->tlsPort(), 0);
        ASSERT_TRUE(QFile::exists(kamailio->caFile()));
    }

    // The protocol Kamailio saw each request of that method arrive on.
    QStringList protocolsOf(const QString& method)
    {
        // A line such as "method=REGISTER ... proto=tls ..." is cut after " proto=" and then at
        // the next space, giving "tls". The space matched after the method name keeps a longer
        // name with the same beginning out. Each matching line adds an entry, so repeated requests
        // count separately.
        QStringList protocols;
        for (const QString& line : kamailio->trace())
            if (line.startsWith(QStringLiteral("method=") + method + QLatin1Char(' ')))
                protocols.append(line.section(QStringLiteral(" proto="), 1).section(QLatin1Char(' '), 0, 0));
        return protocols;
    }

    QTemporaryDir dir;
    std::unique_ptr<Kamailio> kamailio;
};

TEST_F(StackTls, RegistersWithTheServerVerifiedAndAMessageComesBackOverTheSameConnection)
{
    Outcomes outcomes; // outlives the endpoint
    CallEvents events;
    auto endpoint = tlsEndpoint({kamailio->caFile()}, &events);
    AccountConfig cfg = tlsAccount(*kamailio, "alice", "secret");
    // Asks for a 2 s registration that is renewed 1 s before it ends, so that the second 200
    // awaited below comes from a refresh and comes soon.
    cfg.regTimeoutSec = 2;
    cfg.regDelayBeforeRefreshSec = 1;
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), Status::Success);
    // Waits for a result of whatever code and checks it afterwards, so that a refusal fails at
    // once with Kamailio's output instead of running into the timeout.
    ASSERT_TRUE(events.waitAnyRegistrations(1, 20000));
    ASSERT_EQ(events.regs().front().second.statusCode, 200) << kamailio->output().toStdString();
    EXPECT_GT(events.regs().front().second.expires, 0);
    // Refreshed over the same route.
    ASSERT_TRUE(events.waitRegistrations(200, 2, 20000));

    // Kamailio can reach the account only over the connection the account opened.
    PagerRequest message;
    // Alice writes to herself: the request goes up to Kamailio and has to come back down to the
    // same endpoint.
    message.to = kamailio->tlsUri(QStringLiteral("alice"));
    message.body = "over tls";
    ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), Status::Success);
    // The sender's outcome and the incoming message are separate events, so both are awaited
    // before either is examined.
    ASSERT_TRUE(outcomes.waitCount(1, 20000) && events.waitMessages(1, 20000)) << kamailio->output().toStdString();
    EXPECT_EQ(outcomes.at(0).delivery, Delivery::Delivered);
    EXPECT_EQ(outcomes.at(0).statusCode, 200);
    EXPECT_EQ(events.msgs().front().body, QByteArray("over tls"));

    const QStringList registers = protocolsOf(QStringLiteral("REGISTER"));
    // Needed ahead of the count: with an empty list the comparison below would be 0 == 0 and pass
    // without a single request.
    ASSERT_FALSE(registers.isEmpty());
    EXPECT_EQ(registers.count(QStringLiteral("tls")), registers.size()) << registers.join(' ').toStdString();
    EXPECT_EQ(protocolsOf(QStringLiteral("MESSAGE")).count(QStringLiteral("tls")),
              protocolsOf(QStringLiteral("MESSAGE")).size());
    endpoint->destroy();
}

struct TrustCase {
    const char* name;
    enum { FixtureCa, StrangerCa } ca;
    bool verifyServer;
    bool verifyHostName;
    const char* registrarHost; // the host the client connects to and checks the name of
    bool registers;
};

// gtest picks this up to print the parameter by its name; otherwise it would dump the bytes of the
// struct.
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class StackTlsTrust : public StackTls, public testing::WithParamInterface<TrustCase> {};

TEST_P(StackTlsTrust, RegistrationSucceedsOnlyWithATrustedServer)
{
    const TrustCase& c = GetParam();
    QString error;
    // A valid CA that did not sign Kamailio's certificate. It is made in every case, though just
    // the StrangerCa ones hand it to the endpoint.
    const QString stranger = makeTestCa(dir.path(), QStringLiteral("stranger"), &error);
    ASSERT_FALSE(stranger.isEmpty()) << error.toStdString();
    CallEvents events;
    auto endpoint = tlsEndpoint(
        {c.ca == TrustCase::FixtureCa ? kamailio->caFile() : stranger, c.verifyServer, c.verifyHostName}, &events);
    AccountConfig cfg = tlsAccount(*kamailio, "alice", "secret");
    // "localhost" still leads to the same server, so in those cases nothing but the name being
    // verified changes.
    cfg.registrarUri.replace(QStringLiteral("127.0.0.1"), QString::fromLatin1(c.registrarHost));
    cfg.proxies = {cfg.registrarUri + QStringLiteral(";lr")};
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), Status::Success);
    // A refused handshake ends in a locally made failure, not in a hang.
    ASSERT_TRUE(events.waitAnyRegistrations(1, 40000));
    const RegistrationInfo info = events.regs().front().second;
    if (c.registers) {
        EXPECT_EQ(info.statusCode, 200) << kamailio->output().toStdString();
    } else {
        // belle-sip reports a failed handshake as "503 io error".
        EXPECT_EQ(info.statusCode, 503);
        EXPECT_FALSE(info.reason.isEmpty());
        // The account's stored state has to agree with the event the listener got, and no
        // registration may be left standing.
        EXPECT_EQ(endpoint->accountInfo(index).statusCode, info.statusCode);
        EXPECT_FALSE(endpoint->accountInfo(index).hasRegistration);
        // Nothing was sent over an untrusted connection.
        EXPECT_TRUE(protocolsOf(QStringLiteral("REGISTER")).isEmpty()) << kamailio->output().toStdString();
    }
    endpoint->destroy();
}

// Each refusal has a twin that differs in one switch and must register: StrangerCa with
// verifyServer off, OtherHostName with verifyHostName off. This shows that the check in question
// caused the refusal, and that turning it off works.
INSTANTIATE_TEST_SUITE_P(
    Cases, StackTlsTrust,
    testing::Values(TrustCase{"FixtureCa", TrustCase::FixtureCa, true, true, "127.0.0.1", true},
                    TrustCase{"StrangerCa", TrustCase::StrangerCa, true, true, "127.0.0.1", false},
                    TrustCase{"StrangerCaUnchecked", TrustCase::StrangerCa, false, true, "127.0.0.1", true},
                    TrustCase{"OtherHostName", TrustCase::FixtureCa, true, true, "localhost", false},
                    TrustCase{"OtherHostNameUnchecked", TrustCase::FixtureCa, true, false, "localhost", true}),
    [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// The signer doubles as the name of the CA that makeTestClientCertificate looks up in the test's
// directory.
struct ClientCertCase {
    const char* name;
    const char* signer; // "" for no certificate
    bool registers;
};

void PrintTo(const ClientCertCase& c, std::ostream* os) { *os << c.name; }

// Kamailio asks every TLS client for a certificate signed by the "clients" CA.
class StackTlsClientCert : public testing::TestWithParam<ClientCertCase> {
protected:
    // Stands apart from StackTls because that fixture's SetUp already starts the server, and the
    // demand for a certificate has to be made before start(). Both CAs are created, but Kamailio
    // is given just "clients", so a certificate from "stranger" is well formed and still
    // unacceptable.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        for (const QString& ca : {QStringLiteral("clients"), QStringLiteral("stranger")})
            ASSERT_FALSE(makeTestCa(dir.path(), ca, &error).isEmpty()) << error.toStdString();
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}});
        kamailio->enableTls();
        kamailio->requireClientCertificate(dir.filePath(QStringLiteral("clients.pem")));
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<Kamailio> kamailio;
};

TEST_P(StackTlsClientCert, ServerThatRequiresACertificateAcceptsOnlyOursSignedByItsCa)
{
    const ClientCertCase& c = GetParam();
    CallEvents events;
    // The server's own certificate is trusted in all the cases, so the client's certificate is the
    // one thing that varies.
    auto endpoint = tlsEndpoint({kamailio->caFile()}, &events);
    AccountConfig cfg = tlsAccount(*kamailio, "alice", "secret");
    // Looks at the first character: for "" it is the terminating null, so the account is left
    // without certificate and key.
    if (*c.signer) {
        QString error;
        cfg.tlsCertificateFile
            = makeTestClientCertificate(dir.path(), QString::fromLatin1(c.signer), QStringLiteral("alice"), &error);
        ASSERT_FALSE(cfg.tlsCertificateFile.isEmpty()) << error.toStdString();
        // The helper returns the path of the certificate, and the key is taken from the same
        // directory under the name passed to it, "alice". The two names have to change together.
        cfg.tlsKeyFile = dir.filePath(QStringLiteral("alice.key"));
    }
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), Status::Success);
    ASSERT_TRUE(events.waitAnyRegistrations(1, 40000)) << kamailio->output().toStdString();
    const RegistrationInfo info = events.regs().front().second;
    if (c.registers) {
        EXPECT_EQ(info.statusCode, 200) << kamailio->output().toStdString();
        EXPECT_TRUE(endpoint->accountInfo(index).hasRegistration);
    } else {
        // Accepts any failure code, whereas StackTlsTrust expects exactly 503.
        EXPECT_GE(info.statusCode, 400) << kamailio->output().toStdString();
        EXPECT_FALSE(endpoint->accountInfo(index).hasRegistration);
        // The password is right, and no REGISTER reached the server's script, so the refusal came
        // from the TLS layer and not from SIP authentication.
        EXPECT_TRUE(kamailio->traceOf(QStringLiteral("REGISTER")).isEmpty()) << kamailio->output().toStdString();
    }
    endpoint->destroy();
}

INSTANTIATE_TEST_SUITE_P(Cases, StackTlsClientCert,
                         testing::Values(ClientCertCase{"SignedByTheServersCa", "clients", true},
                                         ClientCertCase{"NoCertificate", "", false},
                                         ClientCertCase{"SignedByAStranger", "stranger", false}),
                         [](const testing::TestParamInfo<ClientCertCase>& info) {
                             return std::string(info.param.name);
                         });

// A phone registered over TLS through Kamailio.
std::unique_ptr<Phone> tlsPhone(MediaEngine& engine, const Kamailio& kamailio, const QString& dir, const QString& user,
                                const QString& password, int frequency, SrtpPolicy useSrtp)
{
    // Both phones of a call get the same SRTP policy through this account setting. The endpoint
    // starts without a listener, and the test follows the call through the phone's own events.
    AccountConfig cfg = tlsAccount(kamailio, user, password);
    cfg.useSrtp = useSrtp;
    return std::make_unique<Phone>(engine, dir, frequency, tlsEndpoint({kamailio.caFile()}, nullptr), cfg);
}

// SDES policy of both accounts (keys may travel: the signalling is TLS).
class StackTlsCall : public StackTls, public testing::WithParamInterface<SrtpPolicy> {};

TEST_P(StackTlsCall, CallBetweenTwoTlsAccountsCarriesBothTones)
{
    const SrtpPolicy srtp = GetParam();
    MediaEngine engine;
    auto alice = tlsPhone(engine, *kamailio, dir.path(), "alice", "secret", 440, srtp);
    auto bob = tlsPhone(engine, *kamailio, dir.path(), "bob", "bobpass", 1000, srtp);

    CallConfig config;
    config.to = kamailio->tlsUri(QStringLiteral("bob"));
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming()) << kamailio->output().toStdString();
    const int b = bob->events.firstIncoming();
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    // The two ends reach Confirmed separately, so both are awaited before the media is given its
    // two seconds.
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed) && bob->events.waitReached(b, CallState::Confirmed))
        << kamailio->output().toStdString();
    runFor(2000, {});
    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.lastStatusCode, 200);
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    // Mandatory must give an encrypted stream and Disabled a plain one, and each end is asked for
    // itself.
    EXPECT_EQ(alice->endpoint->callStatistics(a).srtp, srtp != SrtpPolicy::Disabled);
    EXPECT_EQ(bob->endpoint->callStatistics(b).srtp, srtp != SrtpPolicy::Disabled);

    // The callee hangs up: its BYE and the caller's answer cross Kamailio over TLS as well.
    ASSERT_EQ(bob->endpoint->hangupCall(b), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected)
                && bob->events.waitReached(b, CallState::Disconnected))
        << kamailio->output().toStdString();
    // These three methods cover setting up, confirming and ending the call. Each must have been
    // seen at least once, and each time over TLS.
    for (const QString& method : {QStringLiteral("INVITE"), QStringLiteral("ACK"), QStringLiteral("BYE")}) {
        const QStringList protocols = protocolsOf(method);
        EXPECT_FALSE(protocols.isEmpty()) << method.toStdString();
        EXPECT_EQ(protocols.count(QStringLiteral("tls")), protocols.size()) << method.toStdString();
    }

    // Comes after both sides have disconnected, when the two seconds of sound are complete.
    expectBothTones(*alice, *bob);
}

INSTANTIATE_TEST_SUITE_P(Srtp, StackTlsCall, testing::Values(SrtpPolicy::Disabled, SrtpPolicy::Mandatory),
                         [](const testing::TestParamInfo<SrtpPolicy>& info) {
                             return info.param == SrtpPolicy::Disabled ? std::string("PlainRtp")
                                                                       : std::string("MandatorySdes");
                         });

} // namespace
