// Inputs that once broke the incoming path (tests/stack/fuzz/regressions/, found by scripts/fuzz
// or by hand) sent to a running endpoint as datagrams, each twice, and their stream forms
// (tests/stack/fuzz/regressions-tcp/) written to a TCP connection: it survives them and still
// answers, on a stream the next message on the same connection.
#include "common/StackFixture.h"
#include "support/QtPrinters.h"
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace stack_test;

namespace {

QByteArray request(const QByteArray& transport, quint16 from, const QByteArray& callId,
                   const QByteArray& bodyHeaders = {}, const QByteArray& body = {})
{
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/"
        + transport + " 127.0.0.1:" + QByteArray::number(from) + ";branch=z9hG4bK-" + callId
        + ";rport\r\n"
          "Max-Forwards: 70\r\n"
          "From: <sip:probe@127.0.0.1>;tag=probe1\r\n"
          "To: <sip:alice@127.0.0.1>\r\n"
          "Call-ID: "
        + callId
        + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
        + bodyHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The first answer carrying callId within timeoutMs, skipping the answers to other requests.
QByteArray answerTo(QUdpSocket& socket, const QByteArray& callId, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(datagram.data(), datagram.size());
            if (datagram.contains("Call-ID: " + callId))
                return datagram;
        }
    }
    return {};
}

// The status line of the answer carrying callId on the stream, within timeoutMs.
QByteArray answerTo(QTcpSocket& socket, const QByteArray& callId, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray stream;
    while (clock.elapsed() < timeoutMs) {
        const qsizetype at = stream.indexOf("Call-ID: " + callId + "\r\n");
        if (at >= 0) {
            const qsizetype start = stream.lastIndexOf("SIP/2.0 ", at);
            return start < 0 ? QByteArray() : stream.mid(start, stream.indexOf("\r\n", start) - start);
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        stream += socket.readAll();
    }
    return {};
}

struct Endpoint {
    std::unique_ptr<stack::Endpoint> endpoint;
    int udpPort = 0;
    int tcpPort = 0;
    Endpoint()
    {
        endpoint = makeEndpoint({}, &udpPort);
        stack::TransportConfig tcp;
        tcp.boundAddress = QStringLiteral("127.0.0.1");
        stack::TransportInfo info;
        EXPECT_EQ(endpoint->createTransport(stack::TransportType::Tcp, tcp, &info), stack::Status::Success);
        tcpPort = info.port;
        addPlainAccount(*endpoint);
    }
    ~Endpoint() { endpoint->destroy(); }
    // Whatever arrived has been handled once the stack thread has gone round twice since.
    void settle()
    {
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(endpoint->loop().call([] {}), stack::Loop::Result::Done);
        ASSERT_TRUE(endpoint->isStarted());
    }
};

TEST(StackFuzzRegressions, EndpointSurvivesEveryKeptInputAndStillAnswersOptions)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/stack/fuzz/regressions"));
    ASSERT_FALSE(inputs.isEmpty());
    Endpoint ep;
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    // Each one twice, as a sender retransmits it: the second meets what the first left behind.
    for (const auto& [name, content] : inputs) {
        SCOPED_TRACE(name.toStdString());
        for (int copy = 0; copy < 2; ++copy) {
            ASSERT_GE(socket.writeDatagram(content, QHostAddress::LocalHost, quint16(ep.udpPort)), 0);
            ep.settle();
        }
    }
    const QByteArray callId = "fuzz-probe-" + QByteArray::number(ep.udpPort);
    ASSERT_GE(
        socket.writeDatagram(request("UDP", socket.localPort(), callId), QHostAddress::LocalHost, quint16(ep.udpPort)),
        0);
    const QByteArray answer = answerTo(socket, callId, 5000);
    EXPECT_TRUE(answer.startsWith("SIP/2.0 200")) << answer.toStdString();
}

// Each stream input on a connection of its own, followed on that connection by an OPTIONS: the
// connection still carries the next message.
TEST(StackFuzzRegressions, EveryKeptStreamInputLeavesItsConnectionReadingTheNextMessage)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/stack/fuzz/regressions-tcp"));
    ASSERT_FALSE(inputs.isEmpty());
    Endpoint ep;
    for (const auto& [name, content] : inputs) {
        SCOPED_TRACE(name.toStdString());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(ep.tcpPort));
        ASSERT_TRUE(socket.waitForConnected(5000));
        ASSERT_EQ(socket.write(content), content.size());
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        ep.settle();
        const QByteArray callId = "stream-probe-" + QFileInfo(name).baseName().toLatin1();
        socket.write(request("TCP", socket.localPort(), callId));
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        const QByteArray answer = answerTo(socket, callId, 5000);
        EXPECT_TRUE(answer.startsWith("SIP/2.0 200")) << answer.toStdString();
    }
}

// A multipart body whose Content-Type gives belle-sip no ";boundary=" to split it by, and a body
// whose Content-Encoding has no value, are refused with 400 over either transport; one that names
// its boundary is read.
TEST(StackFuzzRegressions, BodyBelleSipCannotSetUpIsAnsweredBadRequest)
{
    struct Case {
        const char* name;
        QByteArray contentType;
        const char* status;
    };
    const QByteArray body = "--b1\r\nContent-Type: text/plain\r\n\r\nx\r\n--b1--\r\n";
    const std::vector<Case> cases = {
        {"no parameter", "Content-Type: multipart/mixed\r\n", "SIP/2.0 400"},
        {"a parameter list belle-sip cannot read", "Content-Type: multipart/related;type=\"x\"b;u=\"b1\"\r\n",
         "SIP/2.0 400"},
        {"the parameter name in capitals", "Content-Type: multipart/mixed;Boundary=b1\r\n", "SIP/2.0 400"},
        {"compact header", "c: multipart/mixed\r\n", "SIP/2.0 400"},
        {"an encoded body", "Content-Type: multipart/mixed\r\nContent-Encoding: gzip\r\n", "SIP/2.0 400"},
        {"another parameter only", "Content-Type: multipart/related;type=\"application/rlmi+xml\"\r\n", "SIP/2.0 400"},
        {"with its boundary", "Content-Type: multipart/mixed; boundary=b1\r\n", "SIP/2.0 200"},
        {"quoted boundary", "Content-Type: multipart/mixed;boundary=\"b1\"\r\n", "SIP/2.0 200"},
        {"not multipart", "Content-Type: text/plain\r\n", "SIP/2.0 200"},
        {"Content-Encoding without a value", "Content-Type: text/plain\r\nContent-Encoding:\r\n", "SIP/2.0 400"},
        {"compact encoding without a colon", "c: text/plain\r\ne\r\n", "SIP/2.0 400"},
        {"two compact encodings without a colon", "c: text/plain\r\ne\r\ne\r\n", "SIP/2.0 400"},
        {"a second Content-Encoding without a value", "Content-Encoding: identity\r\nContent-Encoding: \r\n",
         "SIP/2.0 400"},
    };
    Endpoint ep;
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, quint16(ep.tcpPort));
    ASSERT_TRUE(tcp.waitForConnected(5000));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray udpCall = "mp-udp-" + QByteArray::number(++n);
        udp.writeDatagram(request("UDP", udp.localPort(), udpCall, c.contentType, body), QHostAddress::LocalHost,
                          quint16(ep.udpPort));
        EXPECT_TRUE(answerTo(udp, udpCall, 5000).startsWith(c.status));
        const QByteArray tcpCall = "mp-tcp-" + QByteArray::number(n);
        tcp.write(request("TCP", tcp.localPort(), tcpCall, c.contentType, body));
        EXPECT_TRUE(answerTo(tcp, tcpCall, 5000).startsWith(c.status));
    }
}

// The length a datagram announces, in each form a sender may write it: a whole datagram is
// answered; one whose body is shorter than announced is dropped, and the next one is still read.
TEST(StackFuzzRegressions, DatagramLengthInEveryFormIsReadAsTheParserReadsIt)
{
    struct Case {
        const char* name;
        QByteArray lengthLines;
        bool answered;
    };
    const QByteArray body = "hello";
    const std::vector<Case> cases = {
        {"long name", "Content-Length: 5\r\n", true},
        {"compact name", "l: 5\r\n", true},
        {"letter case and spaces", "content-LENGTH  :   5 \r\n", true},
        {"no length at all", "", true},
        {"folded value", "Content-Length:\r\n 5\r\n", true},
        {"longer than the body", "Content-Length: 50\r\n", false},
        {"compact, longer than the body", "l: 6\r\n", false},
        {"folded, longer than the body", "Content-Length:\r\n 60\r\n", false},
        {"twice, the first longer", "Content-Length: 50\r\nContent-Length: 5\r\n", false},
    };
    Endpoint ep;
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray call = "length-" + QByteArray::number(++n);
        QByteArray datagram = request("UDP", udp.localPort(), call, "Content-Type: text/plain\r\n", body);
        // The fixture's own Content-Length line gives way to the case's.
        const qsizetype at = datagram.indexOf("Content-Length: ");
        datagram = datagram.left(at) + c.lengthLines + "\r\n" + body;
        udp.writeDatagram(datagram, QHostAddress::LocalHost, quint16(ep.udpPort));
        const QByteArray probe = "length-probe-" + QByteArray::number(n);
        udp.writeDatagram(request("UDP", udp.localPort(), probe), QHostAddress::LocalHost, quint16(ep.udpPort));
        // Both in the order sent: the case's answer, if any, comes before the probe's.
        bool caseAnswered = false;
        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        while (clock.elapsed() < 5000 && !got.contains("Call-ID: " + probe)) {
            if (!udp.hasPendingDatagrams() && !udp.waitForReadyRead(int(5000 - clock.elapsed())))
                break;
            got = QByteArray(int(udp.pendingDatagramSize()), '\0');
            udp.readDatagram(got.data(), got.size());
            caseAnswered = caseAnswered || got.contains("Call-ID: " + call + "\r\n");
        }
        EXPECT_TRUE(got.contains("Call-ID: " + probe)) << "the next datagram was not read";
        EXPECT_EQ(caseAnswered, c.answered);
    }
}

} // namespace
