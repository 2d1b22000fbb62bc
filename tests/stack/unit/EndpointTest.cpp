// The endpoint's own tables and checks: transports, accounts and requests refused before
// anything goes on the wire.
#include "common/StackFixture.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace stack_test;

namespace {

// A createTransport that fails leaves no entry behind and does not stop the next one. Five calls
// are made here, two are refused, and transports() lists the three that came up.
TEST(StackTransports, EachTransportStandsAlone)
{
    auto endpoint = std::make_unique<stack::Endpoint>();
    ASSERT_EQ(endpoint->start(), stack::Status::Success);
    stack::TransportConfig local;
    local.boundAddress = QStringLiteral("127.0.0.1");
    local.dscp = 40;

    // TLS first, on an address this host does not have: it fails, UDP and TCP after it still
    // come up.
    stack::TransportConfig tls = local;
    tls.boundAddress = QStringLiteral("192.0.2.1");
    EXPECT_TRUE(tls.verifyServer);
    EXPECT_TRUE(tls.verifyHostName);
    EXPECT_NE(endpoint->createTransport(stack::TransportType::Tls, tls), stack::Status::Success);
    stack::TransportInfo udp, tcp, tlsInfo;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, local, &udp), stack::Status::Success);
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tcp, local, &tcp), stack::Status::Success);
    EXPECT_GT(udp.port, 0);
    EXPECT_GT(tcp.port, 0);
    EXPECT_EQ(udp.address, QStringLiteral("127.0.0.1"));
    stack::TransportConfig outOfRange = local;
    // Ports end at 65535. Cut to 16 bits, 70000 would become 4464 and could bind without
    // complaint, so the number has to be refused as it stands.
    outOfRange.port = 70000;
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Udp, outOfRange), stack::Status::InvalidArgument);
    // TLS on a free port works on its own as well.
    EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tls, local, &tlsInfo), stack::Status::Success);
    auto all = endpoint->transports();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, stack::TransportType::Udp);
    EXPECT_EQ(all[1].type, stack::TransportType::Tcp);
    EXPECT_EQ(all[2].type, stack::TransportType::Tls);
    endpoint->destroy();
}

// Sockets with SO_REUSEADDR, as other SIP programs on the host have them, may be handed the same
// port by the kernel when each asks for any: a SIP transport on "any port" takes one no socket
// holds, or the answers meant for it would reach the other program.
TEST(StackTransports, AnyUdpPortIsOneNoOtherSocketHolds)
{
    std::set<int> held;
    std::vector<int> sockets;
    // The sockets stay open through all the rounds below, since a closed one would give its port
    // back. The loop ends early when descriptors or ports run out; the count is checked
    // afterwards.
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            break;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
            ::close(fd);
            break;
        }
        sockets.push_back(fd);
        // A set, because with SO_REUSEADDR two sockets may get the same port, so held can be
        // smaller than sockets. The kernel reports the port in network byte order.
        held.insert(ntohs(sa.sin_port));
    }
    // With too few ports taken, a free one would be found by luck and the rounds would prove
    // little.
    ASSERT_GT(held.size(), 500u);
    stack::TransportConfig any;
    any.boundAddress = QStringLiteral("127.0.0.1");
    // One pick may miss the held ports by chance; eight new endpoints make eight picks.
    for (int round = 0; round < 8; ++round) {
        auto endpoint = std::make_unique<stack::Endpoint>();
        ASSERT_EQ(endpoint->start(), stack::Status::Success);
        stack::TransportInfo udp;
        ASSERT_EQ(endpoint->createTransport(stack::TransportType::Udp, any, &udp), stack::Status::Success);
        EXPECT_FALSE(held.count(udp.port)) << "port " << udp.port << " is another socket's";
        endpoint->destroy();
    }
    for (const int fd : sockets)
        ::close(fd);
}

// An account's index is its slot in a table of eight. It stays the same while others come and go,
// and a freed slot is given out again.
TEST(StackAccounts, TableHoldsEightAccountsWithSmallIndices)
{
    auto endpoint = makeEndpoint();
    std::vector<int> indices;
    for (int i = 0; i < 8; ++i)
        indices.push_back(addPlainAccount(*endpoint, QStringLiteral("user%1").arg(i)));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    stack::AccountConfig ninth;
    ninth.id = QStringLiteral("sip:nine@127.0.0.1");
    int index = -1;
    EXPECT_EQ(endpoint->addAccount(ninth, false, &index), stack::Status::TooMany);
    // Slot 3 is the only free one after this, so the account just refused gets 3.
    EXPECT_EQ(endpoint->removeAccount(3), stack::Status::Success);
    EXPECT_FALSE(endpoint->isValidAccount(3));
    EXPECT_EQ(endpoint->addAccount(ninth, false, &index), stack::Status::Success);
    EXPECT_EQ(index, 3);
    stack::AccountConfig bad;
    bad.id = QStringLiteral("no uri");
    // Frees a slot first, so the refusals that follow come from the config and not from a full
    // table.
    EXPECT_EQ(endpoint->removeAccount(7), stack::Status::Success);
    EXPECT_EQ(endpoint->addAccount(bad, false, &index), stack::Status::InvalidArgument);
    bad.id = QStringLiteral("sip:ok@127.0.0.1");
    // The id is good now, so the registrar is what fails, and it has a status of its own, apart
    // from the one for a bad id.
    bad.registrarUri = QStringLiteral("::not a registrar");
    EXPECT_EQ(endpoint->addAccount(bad, false, &index), stack::Status::InvalidRequestUri);
    EXPECT_EQ(endpoint->setDefaultAccount(5), stack::Status::Success);
    EXPECT_EQ(endpoint->defaultAccount(), 5);
    // The same unknown index 9 gives InvalidArgument here but InvalidOperation from
    // setRegistration; callers can see the difference, so both are pinned.
    EXPECT_EQ(endpoint->setDefaultAccount(9), stack::Status::InvalidArgument);
    EXPECT_EQ(endpoint->setRegistration(9, stack::RegistrationAction::Renew), stack::Status::InvalidOperation);
    EXPECT_EQ(endpoint->setRegistration(0, stack::RegistrationAction::Renew),
              stack::Status::InvalidOperation); // no registrar
    // Account 6 is found by its address, in angle brackets as a header carries it. The default is
    // 5 at this point, so it cannot be the source of the answer.
    EXPECT_EQ(endpoint->accountForIncoming(QStringLiteral("<sip:user6@127.0.0.1>")), 6);
    // Nobody of ours, whatever the default account.
    EXPECT_EQ(endpoint->accountForIncoming(QStringLiteral("sip:stranger@127.0.0.1")), -1);
    endpoint->destroy();
}

// Codes cast from numbers outside their enumerations are refused, not guessed at, and so is a
// registration without an expiry, which would remove the binding it is meant to make.
TEST(StackAccounts, OutOfRangeCodesAndARegistrationWithoutExpiryAreRefused)
{
    struct Case {
        const char* name;
        void (*spoil)(stack::AccountConfig&);
    };
    const Case cases[] = {
        {"prack", [](stack::AccountConfig& c) { c.prack = stack::PrackUse(3); }},
        {"srtp", [](stack::AccountConfig& c) { c.useSrtp = stack::SrtpPolicy(-1); }},
        {"secure signalling", [](stack::AccountConfig& c) { c.srtpSecureSignaling = stack::SecureSignalling(7); }},
        {"expiry",
         [](stack::AccountConfig& c) {
             // The zero expiry is set together with a registrar, so that the config does ask for a
             // registration.
             c.registrarUri = QStringLiteral("sip:127.0.0.1");
             c.regTimeoutSec = 0;
         }},
    };
    auto endpoint = makeEndpoint();
    const int index = addPlainAccount(*endpoint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new config for each case, so what an earlier case spoiled does not carry over.
        stack::AccountConfig cfg = account("bob", "pw", {});
        c.spoil(cfg);
        int added = -1;
        EXPECT_EQ(endpoint->addAccount(cfg, false, &added), stack::Status::InvalidArgument);
        EXPECT_EQ(added, -1);
        // Changing an account must refuse the same values as adding one, or a bad value could
        // still get in this way.
        EXPECT_EQ(endpoint->modifyAccount(index, cfg), stack::Status::InvalidArgument);
    }
    EXPECT_EQ(endpoint->accounts(), (std::vector<int>{index}));
    endpoint->destroy();
}

// A request refused at once is reported by the return value alone. Its sink is not called, so a
// caller must not wait for an outcome.
TEST(StackPager, RequestsThatCannotBeBuiltAreRefused)
{
    auto endpoint = makeEndpoint();
    Outcomes outcomes;
    stack::PagerRequest message;
    message.to = QStringLiteral("sip:bob@127.0.0.1:5");
    // No account at all, then an empty destination.
    EXPECT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::InvalidOperation);
    addPlainAccount(*endpoint);
    message.to.clear();
    EXPECT_EQ(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Unknown);
    message.to = QStringLiteral("not a uri");
    EXPECT_NE(endpoint->sendRequest(message, outcomes.sink()), stack::Status::Success);
    endpoint->destroy();
    // Counted after destroy, so an outcome delivered during the shutdown would show up too.
    EXPECT_EQ(outcomes.size(), 0u);
}

} // namespace

// Anything read from the wire may be absent or of another scheme: one datagram must never end
// the process, and each gets an answer.
TEST(StackIncoming, RequestsWithOtherUriSchemesAreAnswered)
{
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    addPlainAccount(*endpoint, QStringLiteral("alice"));
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    // The foreign scheme stands in both the request URI and To, then in To alone. The last case is
    // plain SIP and shows that the exchange works at all.
    const struct {
        const char* method;
        const char* requestUri;
        const char* to;
    } cases[] = {
        {"OPTIONS", "tel:+4930123456", "<tel:+4930123456>"},
        {"MESSAGE", "tel:+4930123456", "<tel:+4930123456>"},
        {"OPTIONS", "urn:service:sos", "<urn:service:sos>"},
        {"OPTIONS", "sip:alice@127.0.0.1", "tel:+4930123456"},
        {"OPTIONS", "sip:alice@127.0.0.1", "<sip:alice@127.0.0.1>"},
    };
    // The number goes into the branch, the From tag and the Call-ID: z9hG4bK-scheme1, p1 and
    // scheme-1 for the first case. Were they the same each time, the stack could take the second
    // request for a repeat of the first.
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        const QByteArray request = QByteArray(c.method) + ' ' + c.requestUri
            + " SIP/2.0\r\n"
              "Via: SIP/2.0/UDP 127.0.0.1:"
            + QByteArray::number(peer.localPort()) + ";branch=z9hG4bK-scheme" + QByteArray::number(n)
            + ";rport\r\n"
              "Max-Forwards: 70\r\n"
              "From: <sip:peer@127.0.0.1>;tag=p"
            + QByteArray::number(n) + "\r\nTo: " + c.to + "\r\nCall-ID: scheme-" + QByteArray::number(n)
            + "@127.0.0.1\r\nCSeq: 1 " + c.method + "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi";
        ASSERT_EQ(peer.writeDatagram(request, QHostAddress::LocalHost, quint16(port)), request.size());
        QByteArray answer;
        // Waits up to 50 times 100 ms, five seconds in all, and passes over datagrams that are not
        // responses. Any status code counts as an answer, even a refusal.
        for (int i = 0; i < 50 && !answer.startsWith("SIP/2.0 "); ++i) {
            if (peer.waitForReadyRead(100))
                answer = peer.receiveDatagram().data();
        }
        EXPECT_TRUE(answer.startsWith("SIP/2.0 ")) << c.method << ' ' << c.requestUri << " got: " << answer.constData();
    }
    endpoint->destroy();
}
