/*
 * Subscribes to lists of contacts through EndpointPresencePort, first against a scripted SIPp
 * server, then against Kamailio with real phones, and checks that each member's status is
 * reported. The port is given three callables: one runs work on the stack endpoint, one queues
 * work to a worker thread, one receives the reports. The main thread spins its events meanwhile,
 * so what is reported is read and written under a mutex. Before the port goes, the worker's queue
 * is flushed; only then is the thread stopped.
 */
#include "LoopbackPeer.h"
#include "PresencePhone.h"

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
    // Queued calls run in the thread their target object lives in, so moving this empty object
    // sends the port's work to the worker.
    context.moveToThread(&worker);
    worker.start();
    QMutex lock;
    QList<Reported> reported;
    {
        presence::EndpointPresencePort port(
            [&](const std::function<void(stack::Endpoint&)>& work) { work(alice.endpoint); },
            [&](std::function<void()> work) {
                // Queued, so the caller returns at once and the work runs later, in the order it
                // was posted.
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
                // At least two, so that a surplus report cannot make the wait time out; the exact
                // number is checked after the worker has ended.
                return reported.size() >= 2;
            },
            15000))
            << server.output().toStdString();
        port.unsubscribeList(alice.account, server.uri(QStringLiteral("alice-list")));
        EXPECT_EQ(server.waitFinished(30000), 0) << server.output().toStdString();
        // An empty call that blocks until the worker reaches it, and so until everything posted
        // earlier has run. It has to come while the port still exists, because that work may use
        // it.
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

TEST(PresenceList, KamailiosListServerReportsTheMembersPresence)
{
    testing_support::Kamailio kamailio({{QStringLiteral("alice"), QStringLiteral("alice-pw")},
                                        {QStringLiteral("bob"), QStringLiteral("bob-pw")},
                                        {QStringLiteral("carol"), QStringLiteral("carol-pw")}});
    kamailio.enablePresence();
    kamailio.addResourceList(QStringLiteral("alice"), QStringLiteral("sip:alice-list@127.0.0.1"),
                             {QStringLiteral("sip:bob@127.0.0.1"), QStringLiteral("sip:carol@127.0.0.1")});
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    presence_test::Phone alice(kamailio, QStringLiteral("alice"), 1);
    presence_test::Phone bob(kamailio, QStringLiteral("bob"), 2);
    presence_test::Phone carol(kamailio, QStringLiteral("carol"), 3);
    // The statuses are published and the list is subscribed only once all three phones are
    // registered.
    ASSERT_TRUE(alice.registered() && bob.registered() && carol.registered());
    bob.presence().publishStatus(5, QStringLiteral("meeting"), bob.account());
    carol.presence().publishStatus(2, {}, carol.account());

    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    QMutex lock;
    // Keeps the last status for each address, since the server may send any number of
    // notifications on the way.
    QHash<QString, int> latest;
    {
        presence::EndpointPresencePort port(
            [&](const std::function<void(stack::Endpoint&)>& work) { work(alice.sipEndpoint()); },
            [&](std::function<void()> work) {
                QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
            },
            [&](int, const QString& address, int status, const QString&) {
                QMutexLocker locker(&lock);
                latest.insert(address, status);
            });
        port.subscribeList(alice.stackIndex(), QStringLiteral("sip:alice-list@127.0.0.1"));
        const auto both = [&] {
            QMutexLocker locker(&lock);
            // An address not reported yet reads as 0, which matches neither 5 nor 2, so both
            // members must really have been heard.
            return latest.value(QStringLiteral("bob@127.0.0.1")) == 5
                && latest.value(QStringLiteral("carol@127.0.0.1")) == 2;
        };
        EXPECT_TRUE(spinUntil(both, 20000)) << kamailio.output().right(4000).toStdString();
        // Changes a member's status during the subscription. It goes from 5 to 4, so the earlier
        // report cannot satisfy the wait.
        bob.presence().publishStatus(4, QStringLiteral("away"), bob.account());
        EXPECT_TRUE(spinUntil(
            [&] {
                QMutexLocker locker(&lock);
                return latest.value(QStringLiteral("bob@127.0.0.1")) == 4;
            },
            20000));
        port.unsubscribeList(alice.stackIndex(), QStringLiteral("sip:alice-list@127.0.0.1"));
        // Flushes the worker as in the first test, before the port and then the captured hash go
        // away.
        QMetaObject::invokeMethod(
            &context, [] {}, Qt::BlockingQueuedConnection);
    }
    worker.quit();
    worker.wait();
}

} // namespace
