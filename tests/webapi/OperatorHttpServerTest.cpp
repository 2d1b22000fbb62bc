#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using testing_support::CannedAnswer;
using testing_support::OperatorHttpServer;
using testing_support::RecordedRequest;

namespace {

QByteArray fetch(QNetworkAccessManager& manager, const QString& url, int* status)
{
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

TEST(OperatorHttpServerTest, AnswersFromItsTableAndRecordsEveryRequest)
{
    OperatorHttpServer server;
    ASSERT_TRUE(server.start());
    server.setAnswer("/a", CannedAnswer::text("first"));
    server.setResponder("/echo",
                        [](const RecordedRequest& request) { return CannedAnswer::text(request.query.toUtf8()); });
    QNetworkAccessManager manager;

    int status = 0;
    EXPECT_EQ(fetch(manager, server.url("/a"), &status), QByteArray("first"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fetch(manager, server.url("/echo?x=1&y=a%26b"), &status), QByteArray("x=1&y=a%26b"));
    EXPECT_EQ(fetch(manager, server.url("/missing"), &status), QByteArray("404"));
    EXPECT_EQ(status, 404);

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[1].path, QStringLiteral("/echo"));
    EXPECT_EQ(server.requests()[1].query, QStringLiteral("x=1&y=a%26b"));
    EXPECT_EQ(server.requests()[1].method, QByteArray("GET"));
    EXPECT_EQ(server.requests("/a").size(), 1);
}

TEST(OperatorHttpServerTest, AMalformedRequestGets400)
{
    OperatorHttpServer server;
    ASSERT_TRUE(server.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("NONSENSE\r\nno colon here\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.contains("\r\n\r\n");
        },
        5000));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 400"));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
