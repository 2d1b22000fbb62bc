#include "LoopbackPeer.h"

#include "presence/EndpointPresencePort.h"

#include <QThread>
#include <gtest/gtest.h>

using presence_loopback::Peer;
using presence_loopback::spinUntil;

namespace {

struct Reported {
    QString address;
    int status;
};

TEST(PresenceList, AResourceListSubscriptionReportsEachListedMember)
{
    testing_support::Sipp server(QStringLiteral("rls_uas.xml"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    Peer alice(QStringLiteral("alice"));
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    QMutex lock;
    QList<Reported> reported;
    {
        presence::EndpointPresencePort port(
            [&](const std::function<void(stack::Endpoint&)>& work) { work(alice.endpoint); },
            [&](std::function<void()> work) {
                QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
            },
            [&](int account, const QString& address, int status, const QString&) {
                EXPECT_EQ(account, alice.account);
                QMutexLocker locker(&lock);
                reported.append({address, status});
            });
        port.subscribeList(alice.account, server.uri(QStringLiteral("alice-list")));
        EXPECT_TRUE(spinUntil(
            [&] {
                QMutexLocker locker(&lock);
                return reported.size() >= 2;
            },
            15000))
            << server.output().toStdString();
        port.unsubscribeList(alice.account, server.uri(QStringLiteral("alice-list")));
        EXPECT_EQ(server.waitFinished(30000), 0) << server.output().toStdString();
        QMetaObject::invokeMethod(
            &context, [] {}, Qt::BlockingQueuedConnection);
    }
    worker.quit();
    worker.wait();
    QMutexLocker locker(&lock);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0].address, QStringLiteral("bob@127.0.0.1"));
    EXPECT_EQ(reported[0].status, 4); // open, away
    EXPECT_EQ(reported[1].address, QStringLiteral("carol@127.0.0.1"));
    EXPECT_EQ(reported[1].status, 3);
}

} // namespace
