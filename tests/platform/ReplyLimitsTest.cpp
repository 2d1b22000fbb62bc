// The reply cap on a real connection on 127.0.0.1: a reply that announces its length and one that
// just keeps coming (no Content-Length, ended by closing) are both cut at the cap; one within it
// arrives whole.
#include "platform/ReplyLimits.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kCap = 1024 * 1024;

// Answers every request with the head and then the body, in pieces, until the body is out.
class RawServer : public QObject {
public:
    RawServer(QByteArray head, qint64 bodyBytes)
        : head(std::move(head))
        , bodyBytes(bodyBytes)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(this->head);
                    feed(socket, this->bodyBytes);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())); }

private:
    void feed(QTcpSocket* socket, qint64 left)
    {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (left <= 0) {
            socket->disconnectFromHost();
            return;
        }
        const qint64 piece = std::min<qint64>(left, 64 * 1024);
        socket->write(QByteArray(piece, 'x'));
        // The next piece once this one has gone, as a server that streams does.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, left, piece] {
            if (socket->bytesToWrite() > 0)
                return;
            disconnect(socket, &QTcpSocket::bytesWritten, socket, nullptr);
            feed(socket, left - piece);
        });
    }

    QTcpServer server;
    QByteArray head;
    qint64 bodyBytes;
};

TEST(ReplyLimits, RepliesOverTheCapAreCutWhetherAnnouncedOrNot)
{
    const struct {
        const char* what;
        QByteArray head;
        qint64 body;
        bool cut;
    } cases[] = {
        {"announced 10 MB", "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n", 10 * 1024 * 1024, true},
        {"unannounced 10 MB", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 10 * 1024 * 1024, true},
        {"within the cap", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kCap, false},
    };
    QNetworkAccessManager network;
    for (const auto& c : cases) {
        RawServer server(c.head, c.body);
        QNetworkRequest request(server.url());
        platform::limitRequest(request, 20000);
        EXPECT_EQ(request.transferTimeout(), 20000) << c.what;
        QNetworkReply* reply = network.get(request);
        platform::capReply(reply, kCap);
        qint64 received = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll().size(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000)) << c.what;
        received += reply->readAll().size();
        EXPECT_EQ(platform::replyOverCap(reply), c.cut) << c.what;
        if (c.cut) {
            EXPECT_NE(reply->error(), QNetworkReply::NoError) << c.what;
            EXPECT_EQ(platform::replyError(reply), QStringLiteral("reply larger than 1048576 bytes")) << c.what;
            // Cut within a piece of the cap, not after the whole body.
            EXPECT_LT(received, 2 * kCap) << c.what;
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << c.what;
            EXPECT_EQ(received, c.body) << c.what;
        }
        delete reply;
    }
}

TEST(ReplyLimits, ARequestKeepsItsOwnTimeOut)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1/")));
    request.setTransferTimeout(500);
    platform::limitRequest(request);
    EXPECT_EQ(request.transferTimeout(), 500);
    QNetworkRequest plain(QUrl(QStringLiteral("http://127.0.0.1/")));
    platform::limitRequest(plain);
    EXPECT_EQ(plain.transferTimeout(), platform::kDefaultTransferTimeoutMs);
}

} // namespace
