/*
 * Runs endpoints on the loopback address against a real Kamailio, SIPp scenarios or bare UDP
 * sockets, and checks which account a call, message or registration belongs to and which way its
 * requests leave. A test adds accounts, starts an action that returns before the network has
 * answered, then waits with a time-out on what its listener recorded. The outcome is compared with
 * the account's info, SIPp's exit code or the lines Kamailio traced. The media engine is shared by
 * the whole suite, while endpoints, listeners and servers belong to one test. Listeners are
 * declared before the endpoints that call them, so they are destroyed after them.
 */
#include "common/StackFixture.h"
#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QUdpSocket>

using namespace stack_test;
using testing_support::Kamailio;
using testing_support::Sipp;
using testing_support::waitUntil;

namespace {

// Registration answers and the incoming calls with the account each was matched to.
class CallRecorder : public Recorder {
public:
    // Keeps the call's handle beside the account it was matched to, so that a test can check the
    // match and then end the call. Nothing is answered here: a call stays pending until the test
    // hangs it up.
    void onIncomingCall(int call, const stack::CallInfo& info, const stack::IncomingRequest&) override
    {
        calls.push({call, info.account});
    }
    // First the call's handle, second the account's index.
    testing_support::EventLog<std::pair<int, int>> calls;
};

// Reads one value of a "name=value" trace line, up to the next white space; the result is empty
// when the name is absent. The word boundary keeps "port" from matching inside "sport": in
// "sport=4000 expires=0", asking for "expires" gives "0". The name goes into the pattern
// unescaped, so it has to be a plain word.
QString field(const QString& line, const QString& name)
{
    return QRegularExpression(QStringLiteral("\\b%1=(\\S*)").arg(name)).match(line).captured(1);
}

// The lines stay in the order they were traced, which the tests rely on: last() is the newest
// REGISTER, and mid(n) drops the n that were there before a change.
QStringList registersIn(const Kamailio& kamailio)
{
    return kamailio.trace().filter(QRegularExpression(QStringLiteral("^method=REGISTER ")));
}

stack::AccountConfig sippAccount(const Sipp& registrar)
{
    return account(QStringLiteral("alice"), QStringLiteral("secret"),
                   QStringLiteral("sip:127.0.0.1:%1").arg(registrar.port()));
}

// An endpoint whose one account has started registering.
struct Registering {
    // The listener is set before anything is sent, so the first answer cannot be missed. The
    // checks are EXPECT because a fatal assertion cannot be used in a constructor. Renew only
    // starts the registration; whoever creates this object waits for the result.
    explicit Registering(const stack::AccountConfig& cfg)
    {
        endpoint->setListener(&events);
        EXPECT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
        EXPECT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    }
    // Runs before any member is released, so the recorder is still there for whatever the endpoint
    // reports while it shuts down.
    ~Registering() { endpoint->destroy(stack::DestroyMode::Offline); }
    stack::AccountInfo info() const { return endpoint->accountInfo(index); }

    Recorder events; // outlives the endpoint
    std::unique_ptr<stack::Endpoint> endpoint = makeEndpoint();
    int index = -1;
};

// One media engine for all tests of the suite, and a Kamailio only for the tests that start one.
// The server is a member, so it goes after the test's own locals, the endpoints among them.
class StackAccountRouting : public ::testing::Test {
protected:
    // Made once, before the first test; audio bridges take it by reference.
    static void SetUpTestSuite() { engine = new stack::MediaEngine(); }
    static void TearDownTestSuite()
    {
        // The bridges are locals of the test bodies, so none is left to refer to the engine when
        // it goes.
        delete engine;
        engine = nullptr;
    }

    // Knows alice and bob, with the passwords the tests register with.
    void startKamailio()
    {
        kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
        QString error;
        ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    }

    static stack::MediaEngine* engine;
    std::unique_ptr<Kamailio> kamailio;
};

stack::MediaEngine* StackAccountRouting::engine = nullptr;

// Both accounts have the same user, password and registrar, so neither the user name nor the
// server can tell their calls apart. The contact tokens have to differ, and that is checked before
// anything is sent.
TEST_F(StackAccountRouting, TwoRegistrationsOfOneUserEachGetTheirOwnCall)
{
    startKamailio();
    CallRecorder events;
    auto endpoint = makeEndpoint();
    stack::AudioBridge bridge(*engine, 16000);
    endpoint->setAudioBridge(&bridge);
    endpoint->setListener(&events);
    int first = -1, second = -1;
    ASSERT_EQ(endpoint->addAccount(account("alice", "secret", kamailio->uri()), true, &first), stack::Status::Success);
    ASSERT_EQ(endpoint->addAccount(account("alice", "secret", kamailio->uri()), false, &second),
              stack::Status::Success);
    EXPECT_NE(endpoint->accountInfo(first).contactToken, endpoint->accountInfo(second).contactToken);
    ASSERT_EQ(endpoint->setRegistration(first, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(second, stack::RegistrationAction::Renew), stack::Status::Success);
    // Both bindings must be in place before the call is made: with only one, Kamailio would have a
    // single Contact to send it to and the second call would never come.
    ASSERT_TRUE(events.waitRegistrations(200, 2, 20000)) << kamailio->output().toStdString();

    // Kamailio forks the call to both Contacts of alice.
    Sipp caller(QStringLiteral("invite_auth_uac.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("-key"), QStringLiteral("caller"),
                 QStringLiteral("bob"), QStringLiteral("-au"), QStringLiteral("bob"), QStringLiteral("-ap"),
                 QStringLiteral("bobpass"), QStringLiteral("127.0.0.1:%1").arg(kamailio->port())});
    QString error;
    ASSERT_TRUE(caller.start(&error)) << error.toStdString();
    ASSERT_TRUE(events.calls.waitForCount(2, 20000)) << caller.output().toStdString();
    auto calls = events.calls.snapshot();
    // The two branches may arrive in either order, so the accounts are compared as a set. Two
    // calls matched to the same account would collapse into one element and fail the comparison.
    std::set<int> accounts;
    for (const auto& [call, index] : calls) {
        accounts.insert(index);
        // Each branch has to be refused: a forking proxy holds back a 486 while another branch is
        // still open, and the caller would not finish.
        EXPECT_EQ(endpoint->hangupCall(call, 486), stack::Status::Success);
    }
    EXPECT_EQ(accounts, (std::set<int>{first, second}));
    EXPECT_EQ(caller.waitFinished(20000), 0) << caller.output().toStdString();
    endpoint->destroy(stack::DestroyMode::Offline);
}

// Without proxies of its own an account sends through its registrar: a MESSAGE and a call to
// sip:bob@127.0.0.1, an address without a port, reach bob through Kamailio on its own port (not
// port 5060 of the host); a proxy the account names still comes first.
TEST_F(StackAccountRouting, RequestsWithoutAProxyGoThroughTheRegistrar)
{
    // Built here and not by startKamailio(), because the portless domain is set up between
    // construction and start.
    kamailio = std::make_unique<Kamailio>(QList<Kamailio::User>{{"alice", "secret"}, {"bob", "bobpass"}});
    kamailio->servePortlessDomain();
    QString error;
    ASSERT_TRUE(kamailio->start(&error)) << error.toStdString();
    // On port 5060 the portless address would lead to Kamailio by itself, and the test would pass
    // without the registrar being used as the next hop.
    ASSERT_NE(kamailio->port(), 5060);
    Outcomes outcomes;
    CallRecorder aliceEvents, bobEvents;
    stack::AudioBridge aliceBridge(*engine, 16000), bobBridge(*engine, 16000); // outlive the endpoints
    auto alice = makeEndpoint();
    auto bob = makeEndpoint();
    alice->setAudioBridge(&aliceBridge);
    bob->setAudioBridge(&bobBridge);
    alice->setListener(&aliceEvents);
    bob->setListener(&bobEvents);
    registeredAccount(*alice, aliceEvents, account("alice", "secret", kamailio->uri()));
    registeredAccount(*bob, bobEvents, account("bob", "bobpass", kamailio->uri()));
    // A fatal assertion inside a helper leaves only the helper, so the test asks here whether one
    // of the registrations failed.
    ASSERT_FALSE(HasFailure()) << kamailio->output().toStdString();
    const QString bobAddress = QStringLiteral("sip:bob@127.0.0.1");

    stack::PagerRequest message;
    message.to = bobAddress;
    message.body = "through the registrar";
    // The message names no account, so it goes out from alice's default one, which has no proxies.
    ASSERT_EQ(alice->sendRequest(message, outcomes.sink()), stack::Status::Success);
    ASSERT_TRUE(outcomes.waitCount(1, 20000)) << kamailio->output().toStdString();
    EXPECT_EQ(outcomes.at(0).statusCode, 200);
    // The 200 alone says only that somebody answered; that bob's endpoint recorded the text shows
    // who it reached.
    ASSERT_TRUE(bobEvents.waitMessages(1, 20000)) << kamailio->output().toStdString();
    EXPECT_EQ(bobEvents.msgs().front().body, QByteArray("through the registrar"));

    stack::CallConfig call;
    call.to = bobAddress;
    int out = -1;
    ASSERT_EQ(alice->makeCall(call, &out), stack::Status::Success);
    ASSERT_TRUE(bobEvents.calls.waitForCount(1, 20000)) << kamailio->output().toStdString();
    // Bob refuses the call, so no media has to be set up; the test is only about the way the
    // INVITE took.
    EXPECT_EQ(bob->hangupCall(bobEvents.calls.snapshot().front().first, 486), stack::Status::Success);
    // That there are lines at all shows the requests passed through Kamailio. The Request-URI must
    // still be the address as dialled: the registrar decides where the request is sent, but is not
    // written into its target.
    for (const QString& method : {QStringLiteral("MESSAGE"), QStringLiteral("INVITE")}) {
        const QStringList lines = kamailio->traceOf(method);
        ASSERT_FALSE(lines.isEmpty()) << method.toStdString();
        for (const QString& line : lines)
            EXPECT_EQ(field(line, QStringLiteral("ruri")), bobAddress) << line.toStdString();
    }

    // Stands in as the proxy: it takes one MESSAGE and answers 200.
    Sipp proxy(QStringLiteral("message_200.xml"));
    ASSERT_TRUE(proxy.start(&error)) << error.toStdString();
    auto proxied = account("alice", "secret", kamailio->uri());
    // The lr parameter marks a loose router, so the proxy is a hop on the way and the Request-URI
    // keeps naming bob.
    proxied.proxies = {QStringLiteral("sip:127.0.0.1:%1;lr").arg(proxy.port())};
    // Counted before the second message, so that an unchanged count afterwards shows it went round
    // the registrar.
    const auto messagesBefore = kamailio->traceOf(QStringLiteral("MESSAGE")).size();
    // The new account's index is written straight into the message, so the same request is sent
    // again, this time from the account with a proxy.
    ASSERT_EQ(alice->addAccount(proxied, false, &message.account), stack::Status::Success);
    ASSERT_EQ(alice->sendRequest(message, outcomes.sink()), stack::Status::Success);
    ASSERT_TRUE(outcomes.waitCount(2, 20000));
    // Entry 0 is the answer to the first message, entry 1 the one that came by way of the proxy.
    EXPECT_EQ(outcomes.at(1).statusCode, 200);
    EXPECT_EQ(proxy.waitFinished(20000), 0) << proxy.output().toStdString();
    EXPECT_EQ(kamailio->traceOf(QStringLiteral("MESSAGE")).size(), messagesBefore);
    alice->destroy(stack::DestroyMode::Offline);
    bob->destroy(stack::DestroyMode::Offline);
}

// A request's source is the socket address it came from, and it is the account's server only
// when that is the registrar's: a datagram written with the registrar's Via and From from
// another port is not.
TEST_F(StackAccountRouting, ARequestComesFromTheServerOnlyWhenItCameFromItsAddress)
{
    startKamailio();
    Recorder aliceEvents, bobEvents;
    Outcomes outcomes; // outlive the endpoints
    auto alice = makeEndpoint();
    int bobPort = 0;
    // Bob's port is needed because the datagram below goes straight to his socket and not through
    // Kamailio.
    auto bob = makeEndpoint({}, &bobPort);
    alice->setListener(&aliceEvents);
    bob->setListener(&bobEvents);
    registeredAccount(*alice, aliceEvents, account("alice", "secret", kamailio->uri()));
    registeredAccount(*bob, bobEvents, account("bob", "bobpass", kamailio->uri()));
    ASSERT_FALSE(HasFailure()) << kamailio->output().toStdString();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(kamailio->port());

    stack::PagerRequest message;
    message.to = QStringLiteral("sip:bob@%1").arg(server);
    message.body = "relayed";
    ASSERT_EQ(alice->sendRequest(message, outcomes.sink()), stack::Status::Success);
    // Waiting for the relayed message before the other one is sent fixes their order, so
    // messages[0] and messages[1] can be told apart by position.
    ASSERT_TRUE(bobEvents.waitMessages(1, 20000)) << kamailio->output().toStdString();
    ASSERT_TRUE(outcomes.waitCount(1, 20000));

    QUdpSocket forger;
    // Port 0 lets the system pick a free port, which cannot be the one Kamailio is bound to.
    ASSERT_TRUE(forger.bind(QHostAddress::LocalHost, 0));
    const QByteArray body = "forged";
    // The Via names the registrar's address and the From alice, so only the socket address differs
    // from a relayed request. The empty rport asks for the answer at the real source port, and the
    // branch starts with the z9hG4bK that marks an RFC 3261 transaction. Content-Length is taken
    // from the body, so the two cannot disagree.
    forger.writeDatagram("MESSAGE sip:bob@127.0.0.1:" + QByteArray::number(bobPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP "
                             + server.toLatin1()
                             + ";rport;branch=z9hG4bKforged1\r\nFrom: <sip:alice@127.0.0.1>;tag=f1\r\n"
                               "To: <sip:bob@127.0.0.1>\r\nCall-ID: forged-1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 69\r\n"
                               "Content-Type: text/plain\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                         QHostAddress::LocalHost, quint16(bobPort));
    ASSERT_TRUE(bobEvents.waitMessages(2, 10000));
    const auto messages = bobEvents.msgs();
    EXPECT_EQ(messages[0].body, QByteArray("relayed"));
    EXPECT_EQ(messages[0].source, server);
    EXPECT_TRUE(messages[0].fromAccountServer);
    EXPECT_EQ(messages[1].body, body);
    // The source is the sender's own port, not the server address its Via claims.
    EXPECT_EQ(messages[1].source, QStringLiteral("127.0.0.1:%1").arg(forger.localPort()));
    EXPECT_FALSE(messages[1].fromAccountServer);
    // rport took the answer to where the datagram came from.
    EXPECT_TRUE(forger.waitForReadyRead(5000));
    alice->destroy(stack::DestroyMode::Offline);
    bob->destroy(stack::DestroyMode::Offline);
}

// Only the engine's own setting sends a stranger's call to the default account.
TEST_F(StackAccountRouting, CallForAStrangerIsRefusedUnlessTheDefaultAccountTakesIt)
{
    // Both values run the same steps with a fresh endpoint and caller; only who ends the call
    // differs. With false the endpoint refuses it itself, with true the test does, through the
    // account that took it.
    for (const bool toDefault : {false, true}) {
        SCOPED_TRACE(toDefault);
        stack::EndpointConfig config;
        config.incomingToDefaultAccount = toDefault;
        CallRecorder events;
        int port = 0;
        auto endpoint = makeEndpoint(config, &port);
        stack::AudioBridge bridge(*engine, 16000);
        endpoint->setAudioBridge(&bridge);
        endpoint->setListener(&events);
        const int index = addPlainAccount(*endpoint);
        // Asks for the match without any traffic: -1 means that no account takes the address.
        EXPECT_EQ(endpoint->accountForIncoming(QStringLiteral("sip:stranger@127.0.0.1")), toDefault ? index : -1);

        Sipp caller(QStringLiteral("invite_uac.xml"),
                    {QStringLiteral("-s"), QStringLiteral("stranger"), QStringLiteral("127.0.0.1:%1").arg(port)});
        QString error;
        ASSERT_TRUE(caller.start(&error)) << error.toStdString();
        if (toDefault) {
            ASSERT_TRUE(events.calls.waitForCount(1, 20000)) << caller.output().toStdString();
            EXPECT_EQ(events.calls.snapshot().front().second, index);
            EXPECT_EQ(endpoint->hangupCall(events.calls.snapshot().front().first, 486), stack::Status::Success);
        }
        // The scenario has to end well with either refusal, the endpoint's 404 or the test's 486;
        // the next line tells which one it was.
        EXPECT_EQ(caller.waitFinished(20000), 0) << caller.output().toStdString();
        EXPECT_EQ(caller.output().contains(QStringLiteral("SIP/2.0 404")), !toDefault);
        // Counted only after the caller has its final answer, so a call reported beside the 404
        // would show up here.
        EXPECT_EQ(events.calls.size(), toDefault ? 1u : 0u);
        endpoint->destroy(stack::DestroyMode::Offline);
    }
}

// The registrar's 200 says our REGISTER came from 192.0.2.7:4242; both ways of moving the
// Contact there, each checked by its scenario.
TEST_F(StackAccountRouting, ContactFollowsTheAddressTheRegistrarReports)
{
    // Pairs a value of contactRewriteMethod with the scenario that checks the REGISTERs it leads
    // to.
    struct Case {
        const char* scenario;
        int method;
    };
    for (const Case& c : {Case{"register_nat_refresh.xml", 2}, Case{"register_nat_move.xml", 1}}) {
        SCOPED_TRACE(c.scenario);
        Sipp registrar(QString::fromLatin1(c.scenario));
        QString error;
        ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
        auto cfg = sippAccount(registrar);
        cfg.contactRewriteMethod = c.method;
        Registering alice(cfg);
        EXPECT_EQ(registrar.waitFinished(20000), 0) << registrar.output().toStdString();
        // SIPp may be done before the endpoint has handled the last 200, so the status is polled
        // and not read at once.
        ASSERT_TRUE(waitUntil([&] { return alice.info().statusCode == 200; }, 5000));
        // Both methods have to end in the same state: the reported address in the Contact and a
        // live registration.
        EXPECT_EQ(alice.info().contactAddress, QStringLiteral("192.0.2.7:4242"));
        EXPECT_TRUE(alice.info().hasRegistration);
    }
}

TEST_F(StackAccountRouting, ConfiguredPublicAddressIsInTheContact)
{
    Sipp registrar(QStringLiteral("register_public.xml"));
    QString error;
    ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
    Recorder events;
    stack::EndpointConfig config;
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    ASSERT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    udp.publicAddress = QStringLiteral("192.0.2.9");
    stack::TransportInfo info;
    ASSERT_EQ(endpoint->createTransport(stack::TransportType::Udp, udp, &info), stack::Status::Success);
    // The transport reports the configured address back; what really goes into the REGISTER is
    // checked by the scenario.
    EXPECT_EQ(info.publicAddress, QStringLiteral("192.0.2.9"));
    endpoint->setListener(&events);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(sippAccount(registrar), true, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    EXPECT_EQ(registrar.waitFinished(20000), 0) << registrar.output().toStdString();
    // SIPp can finish once its 200 is sent, so the endpoint gets a little longer to receive and
    // report it.
    EXPECT_TRUE(events.waitRegistrations(200, 1, 5000));
    endpoint->destroy(stack::DestroyMode::Offline);
}

// A TCP connection is recognised by the source port Kamailio saw: a REGISTER on the old connection
// would show the same port again, while a new one comes from another.
TEST_F(StackAccountRouting, ClosedRegistrationConnectionIsReplacedByANewOne)
{
    startKamailio();
    Recorder events;
    auto endpoint = makeEndpoint();
    stack::TransportConfig local;
    local.boundAddress = QStringLiteral("127.0.0.1");
    ASSERT_EQ(endpoint->createTransport(stack::TransportType::Tcp, local), stack::Status::Success);
    endpoint->setListener(&events);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(account("bob", "bobpass", kamailio->uri() + QStringLiteral(";transport=tcp")), true,
                                   &index),
              stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(events.waitRegistrations(200, 1, 20000)) << kamailio->output().toStdString();
    // The last line is taken because a challenged registration leaves more than one REGISTER in
    // the trace.
    const QString before = field(registersIn(*kamailio).last(), QStringLiteral("sport"));

    ASSERT_EQ(endpoint->closeRegistrationConnection(index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    // The count runs from the start of the test, so 2 means the first registration and the one
    // after the close.
    ASSERT_TRUE(events.waitRegistrations(200, 2, 20000)) << kamailio->output().toStdString();
    const QStringList registers = registersIn(*kamailio);
    EXPECT_EQ(field(registers.last(), QStringLiteral("proto")), QStringLiteral("tcp"));
    EXPECT_NE(field(registers.last(), QStringLiteral("sport")), before) << registers.join('\n').toStdString();
    endpoint->destroy();
}

// Live changes keep the binding; a changed binding leaves the registrar before the new one
// comes.
TEST_F(StackAccountRouting, ModifyKeepsOrMovesTheBinding)
{
    startKamailio();
    Recorder events;
    Outcomes outcomes;
    auto endpoint = makeEndpoint();
    endpoint->setListener(&events);
    auto cfg = account("alice", "secret", kamailio->uri());
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &index), stack::Status::Success);
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(events.waitRegistrations(200, 1, 20000)) << kamailio->output().toStdString();
    // Everything traced up to here belongs to the first registration; the checks below look only
    // at what is added to it.
    const int registersBefore = int(registersIn(*kamailio).size());

    // None of these three settings changes the Contact, so the binding at the registrar stays
    // valid and no REGISTER may be sent.
    cfg.regRetryIntervalSec = 30;
    cfg.publishEnabled = true;
    cfg.keepAliveSec = 20;
    ASSERT_EQ(endpoint->modifyAccount(index, cfg), stack::Status::Success);
    // A MESSAGE to ourselves through Kamailio: anything sent before it was traced before it.
    stack::PagerRequest message;
    message.to = kamailio->uri(QStringLiteral("alice"));
    message.body = "barrier";
    ASSERT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    ASSERT_TRUE(outcomes.waitCount(1, 20000));
    EXPECT_EQ(registersIn(*kamailio).size(), registersBefore) << kamailio->output().toStdString();
    EXPECT_TRUE(endpoint->accountInfo(index).hasRegistration);
    EXPECT_EQ(endpoint->accountInfo(index).statusCode, 200);

    // A parameter of the Contact changes the binding itself, so the old one has to be removed and
    // a new one made.
    cfg.contactParams = QStringLiteral(";+sip.test");
    ASSERT_EQ(endpoint->modifyAccount(index, cfg), stack::Status::Success);
    ASSERT_TRUE(events.waitRegistrations(200, 2, 20000)) << kamailio->output().toStdString();
    // Leaves out the first registration's lines. At least two must remain: the removal, with
    // expires=0, comes first, and the new binding, with a non-zero expiry, comes last.
    const QStringList after = registersIn(*kamailio).mid(registersBefore);
    ASSERT_GE(after.size(), 2) << kamailio->output().toStdString();
    EXPECT_EQ(field(after.first(), QStringLiteral("expires")), QStringLiteral("0"));
    EXPECT_NE(field(after.last(), QStringLiteral("expires")), QStringLiteral("0"));
    EXPECT_TRUE(endpoint->accountInfo(index).hasRegistration);
    endpoint->destroy();
}

// The registrar challenges the REGISTER that removes the binding, at a time when the account has
// already been removed. The scenario completes only if that challenge is still answered, so the
// credentials have to outlast the account.
TEST_F(StackAccountRouting, RemovedAccountAnswersTheChallengeToItsUnregistration)
{
    Sipp registrar(QStringLiteral("register_unregister_challenge.xml"),
                   {QStringLiteral("-key"), QStringLiteral("realm"), QStringLiteral("127.0.0.1")});
    QString error;
    ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
    Registering alice(sippAccount(registrar));
    ASSERT_TRUE(alice.events.waitRegistrations(200, 1, 20000)) << registrar.output().toStdString();
    // Returns before the exchange with the registrar is over; the endpoint stays alive while SIPp
    // is waited for.
    ASSERT_EQ(alice.endpoint->removeAccount(alice.index), stack::Status::Success);
    EXPECT_EQ(registrar.waitFinished(20000), 0) << registrar.output().toStdString();
}

// The password goes only to the realms the account trusts; the log never shows it.
TEST_F(StackAccountRouting, ChallengeIsAnsweredOnlyForATrustedRealm)
{
    // The realm the registrar challenges with, the realms the account lists, and the status its
    // registration has to end with.
    struct Case {
        const char* realm;
        QStringList authRealms;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, 200},
        {"foreign.example", {}, 401},
        {"foreign.example", {QStringLiteral("foreign.example")}, 200},
        {"127.0.0.1", {QStringLiteral("foreign.example")}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.realm) + " " + c.authRealms.join(',').toStdString());
        testing_support::LogCapture log;
        Sipp registrar(QStringLiteral("register_challenge.xml"),
                       {QStringLiteral("-key"), QStringLiteral("realm"), QString::fromLatin1(c.realm)});
        QString error;
        ASSERT_TRUE(registrar.start(&error)) << error.toStdString();
        {
            // In a scope of its own, so that the endpoint is gone before the log is read and the
            // lines of its shutdown are searched too.
            auto cfg = sippAccount(registrar);
            cfg.authRealms = c.authRealms;
            Registering alice(cfg);
            ASSERT_TRUE(alice.events.waitAnyRegistrations(1, 20000)) << registrar.output().toStdString();
            // The first result reported is already the final one: a challenge that gets answered
            // is not reported as a 401 of its own.
            EXPECT_EQ(alice.events.regs().front().second.statusCode, c.status) << registrar.output().toStdString();
            // Only an answered challenge brings the scenario to its end. For the other cases the
            // messages SIPp printed are searched for credentials instead.
            if (c.status == 200)
                EXPECT_EQ(registrar.waitFinished(20000), 0) << registrar.output().toStdString();
            else
                EXPECT_FALSE(registrar.output().contains(QStringLiteral("Authorization:")));
        }
        // A refusal to answer must leave a line in the log, and an answered challenge must leave
        // none.
        EXPECT_EQ(log.messages().filter(QStringLiteral("not answered")).isEmpty(), c.status == 200);
        for (const QString& line : log.messages())
            EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
}

// A REGISTER nobody answers ends with our own time-out, long before belle-sip's 32 s.
TEST_F(StackAccountRouting, UnansweredRegisterTimesOutOnOurTimer)
{
    // Bound but never read: the REGISTER is accepted by a real port and lost there, where a closed
    // port could be reported back as an error at once.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    stack::EndpointConfig config;
    config.timers.transactionTimeoutMs = 1500;
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    ASSERT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    ASSERT_EQ(endpoint->createTransport(stack::TransportType::Udp, udp), stack::Status::Success);
    Recorder events;
    endpoint->setListener(&events);
    int index = -1;
    ASSERT_EQ(endpoint->addAccount(
                  account("alice", "secret", QStringLiteral("sip:127.0.0.1:%1").arg(silent.localPort())), true, &index),
              stack::Status::Success);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(endpoint->setRegistration(index, stack::RegistrationAction::Renew), stack::Status::Success);
    ASSERT_TRUE(events.waitAnyRegistrations(1, 10000));
    // No answer ever came, so this 408 was made by the endpoint itself.
    EXPECT_EQ(events.regs().front().second.statusCode, 408);
    // Far above the 1.5 s set, to allow for a slow machine, and still far below 32 s.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(endpoint->accountInfo(index).hasRegistration);
    endpoint->destroy(stack::DestroyMode::Offline);
}

// Each listening point keeps alive at the smallest non-zero interval of the accounts on it.
TEST_F(StackAccountRouting, KeepAliveFollowsTheAccountsOfEachTransport)
{
    auto endpoint = makeEndpoint();
    stack::TransportConfig local;
    local.boundAddress = QStringLiteral("127.0.0.1");
    ASSERT_EQ(endpoint->createTransport(stack::TransportType::Tcp, local), stack::Status::Success);
    // Gives -1 when there is no transport of that type, which keeps it apart from 0, a transport
    // that sends no keep-alives.
    auto keepAlive = [&](stack::TransportType type) {
        for (const auto& t : endpoint->transports())
            if (t.type == type)
                return t.keepAliveSec;
        return -1;
    };
    // Nothing has to listen on this port, since no registration is started; only the settings are
    // looked at.
    auto cfg = account("alice", "secret", QStringLiteral("sip:127.0.0.1:5060"));
    int a = -1, b = -1, c = -1;
    cfg.keepAliveSec = 30;
    ASSERT_EQ(endpoint->addAccount(cfg, true, &a), stack::Status::Success);
    cfg.keepAliveSec = 10;
    ASSERT_EQ(endpoint->addAccount(cfg, false, &b), stack::Status::Success);
    cfg.keepAliveSec = 0;
    ASSERT_EQ(endpoint->addAccount(cfg, false, &c), stack::Status::Success);
    // All three accounts use UDP, with 30, 10 and 0: zero means none and is left out, so the
    // smallest is 10. No account is on TCP, which therefore stays at 0.
    EXPECT_EQ(keepAlive(stack::TransportType::Udp), 10);
    EXPECT_EQ(keepAlive(stack::TransportType::Tcp), 0);
    cfg.keepAliveSec = 25;
    cfg.registrarUri = QStringLiteral("sip:127.0.0.1:5060;transport=tcp");
    // The transport parameter of the registrar moves the third account to TCP, where its 25 is the
    // only interval.
    ASSERT_EQ(endpoint->modifyAccount(c, cfg), stack::Status::Success);
    EXPECT_EQ(keepAlive(stack::TransportType::Tcp), 25);
    ASSERT_EQ(endpoint->removeAccount(b), stack::Status::Success);
    // With the 10 gone and the third account on TCP, only the 30 of the first is left on UDP.
    EXPECT_EQ(keepAlive(stack::TransportType::Udp), 30);
    endpoint->destroy(stack::DestroyMode::Offline);
}

} // namespace
