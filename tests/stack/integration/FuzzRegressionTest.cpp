// Inputs that once broke the incoming path (tests/stack/fuzz/regressions/, found by scripts/fuzz
// or by hand) sent to a running endpoint as datagrams: it survives them and still answers.
#include "common/StackFixture.h"
#include "support/QtPrinters.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUdpSocket>

using namespace stack_test;

namespace {

QByteArray options(quint16 from, const QByteArray& callId)
{
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:"
        + QByteArray::number(from) + ";branch=z9hG4bK-" + callId
        + ";rport\r\n"
          "Max-Forwards: 70\r\n"
          "From: <sip:probe@127.0.0.1>;tag=probe1\r\n"
          "To: <sip:alice@127.0.0.1>\r\n"
          "Call-ID: "
        + callId
        + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Content-Length: 0\r\n\r\n";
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

TEST(StackFuzzRegressions, EndpointSurvivesEveryKeptInputAndStillAnswersOptions)
{
    const QDir dir(testing_support::sourcePath(QStringLiteral("tests/stack/fuzz/regressions")));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    int port = 0;
    auto endpoint = makeEndpoint({}, &port);
    addPlainAccount(*endpoint);
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_GE(socket.writeDatagram(file.readAll(), QHostAddress::LocalHost, quint16(port)), 0);
        // Handled once the stack thread has gone round twice since it arrived.
        for (int round = 0; round < 2; ++round)
            ASSERT_EQ(endpoint->loop().call([] {}), stack::Loop::Result::Done);
        ASSERT_TRUE(endpoint->isStarted());
    }
    const QByteArray callId = "fuzz-probe-" + QByteArray::number(port);
    ASSERT_GE(socket.writeDatagram(options(socket.localPort(), callId), QHostAddress::LocalHost, quint16(port)), 0);
    const QByteArray answer = answerTo(socket, callId, 5000);
    EXPECT_TRUE(answer.startsWith("SIP/2.0 200")) << answer.toStdString();
    endpoint->destroy();
}

} // namespace
