// The desktop's reachability stand-in: link changes reach the observers on the thread that
// started each watcher, and names are looked up without blocking.
#include "platform/NetworkReachability.h"

#include "core/RunLoopingThread.h"
#include "core/WaitFor.h"
#include "support/LoopWaits.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using platform::LinkState;
using platform::NetworkReachability;
using platform::ReachabilityStatus;

using core_tests::waitFor;

// Records each report of a watcher with the thread it came on. Reports can come from several
// threads at once, so seen is touched only under lock.
class NetworkReachabilityTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The observer captures this fixture, so it goes before the members it writes to. The
        // simulated link is shared by all watchers and would carry over into the next test.
        NetworkReachability::removeObserver(token);
        NetworkReachability::endSimulation();
    }
    void observe()
    {
        token = NetworkReachability::addObserver([this](NetworkReachability& monitor) {
            std::lock_guard guard(lock);
            seen.push_back({monitor.key().toString(), QThread::currentThread(), monitor.status()});
        });
    }
    // Takes the lock itself. The mutex is not recursive, so a test that already holds it must read
    // seen directly.
    size_t seenCount()
    {
        std::lock_guard guard(lock);
        return seen.size();
    }

    struct Seen {
        QString key;
        QThread* thread;
        ReachabilityStatus status;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    int token = 0;
};

TEST_F(NetworkReachabilityTest, ASimulatedChangeReachesTheObserversOnTheStartingThreadOnlyForStartedWatchers)
{
    observe();
    core::RunLoopingThread worker(QStringLiteral("ReachabilityWorker"));
    worker.start();
    // The worker's loop has to exist before calls can be handed to it with invokeMethod.
    ASSERT_TRUE(waitFor([&] { return worker.getRunLoop() != nullptr; }));
    NetworkReachability onMain(QStringLiteral("10.0.0.5"), 5060);
    onMain.setKey(QStringLiteral("main"));
    onMain.startNotifier();
    // This watcher is never started, so the change must pass it by although it is observed like
    // the others.
    NetworkReachability idle(QStringLiteral("10.0.0.6"), 5060);
    idle.setKey(QStringLiteral("idle"));
    auto onWorker = std::make_unique<NetworkReachability>(QStringLiteral("10.0.0.7"), 5060);
    onWorker->setKey(QStringLiteral("worker"));
    // Started from inside the worker, because the starting thread is the one that gets the
    // reports. The blocking call makes sure it is started before the link changes.
    QMetaObject::invokeMethod(
        worker.context(), [&] { onWorker->startNotifier(); }, Qt::BlockingQueuedConnection);

    NetworkReachability::simulateLinkState(LinkState{true, true, false});
    ASSERT_TRUE(waitFor([&] { return seenCount() >= 2; }));
    // An empty blocking call returns once the worker has run what was queued before it, and
    // drainEvents then does the same for this thread. A surplus third report would have arrived by
    // then and break the exact count below.
    QMetaObject::invokeMethod(
        worker.context(), [] {}, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(testing_support::drainEvents());
    std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_NE(s.key, "idle");
        // The main watcher must report on this thread and the other one on the worker, though both
        // changes came from one call made here.
        EXPECT_EQ(s.thread, s.key == "main" ? QThread::currentThread() : static_cast<QThread*>(&worker));
        EXPECT_EQ(s.status, ReachabilityStatus::ViaCellular);
    }
    // The watcher is destroyed on the thread that started it. This must come before stopLoop,
    // since a blocking call needs a running loop to answer it.
    QMetaObject::invokeMethod(
        worker.context(), [&] { onWorker.reset(); }, Qt::BlockingQueuedConnection);
    worker.setQuit(true);
    worker.stopLoop();
    worker.wait();
}

TEST_F(NetworkReachabilityTest, AStoppedWatcherHearsNoMore)
{
    observe();
    NetworkReachability monitor(QStringLiteral("10.0.0.5"), 0);
    monitor.startNotifier();
    EXPECT_TRUE(monitor.notifierStarted());
    monitor.stopNotifier();
    EXPECT_FALSE(monitor.notifierStarted());
    NetworkReachability::simulateLinkState(LinkState{false, false, false});
    // Without this a report wrongly queued for the stopped watcher would still be waiting, and the
    // count of 0 would prove nothing.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(seenCount(), 0u);
}

TEST_F(NetworkReachabilityTest, TheLinkStateGivesEachHostItsStatus)
{
    struct Case {
        LinkState link;
        ReachabilityStatus status;
        bool required;
    };
    // The first flag decides whether the host is reachable at all, the second picks cellular over
    // WiFi, and the third is passed on as connectionRequired. The last case shows the third is
    // independent: {false, false, true} is NotReachable and still requires a connection.
    for (const Case& c : {Case{{true, false, false}, ReachabilityStatus::ViaWiFi, false},
                          Case{{true, true, false}, ReachabilityStatus::ViaCellular, false},
                          Case{{true, true, true}, ReachabilityStatus::ViaCellular, true},
                          Case{{false, false, true}, ReachabilityStatus::NotReachable, true}}) {
        NetworkReachability::simulateLinkState(c.link);
        NetworkReachability monitor(QStringLiteral("192.0.2.1"), 5060);
        EXPECT_EQ(monitor.status(), c.status);
        EXPECT_EQ(monitor.connectionRequired(), c.required);
        // A simulated link holds for loopback too, so tests on 127.0.0.1 can lose it.
        EXPECT_EQ(NetworkReachability::statusForHost(QStringLiteral("127.0.0.1")), c.status);
    }
    NetworkReachability::endSimulation();
    // With the simulation over, loopback is reachable again, although the last simulated link was
    // down.
    EXPECT_EQ(NetworkReachability::statusForHost(QStringLiteral("127.0.0.1")), ReachabilityStatus::ViaWiFi);
}

TEST_F(NetworkReachabilityTest, ANameIsLookedUpWithoutBlockingTheCaller)
{
    NetworkReachability monitor(QStringLiteral("localhost"), 5060);
    EXPECT_TRUE(monitor.address().isEmpty());
    // -1 means no answer yet; the callback turns it into 1 for found or 0 for not found.
    std::atomic<int> answered{-1};
    monitor.resolveNow([&](bool found) { answered = found ? 1 : 0; });
    // The lookup answers later on this thread's loop, never inside the call.
    EXPECT_EQ(answered.load(), -1);
    EXPECT_TRUE(monitor.address().isEmpty());
    ASSERT_TRUE(waitFor([&] { return answered.load() != -1; }));
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(monitor.address(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(monitor.resolutionFailed());
}

TEST(NetworkReachabilityAddress, OnlyDottedIPv4TextIsAnAddress)
{
    for (const char* yes : {"10.0.0.5", "0.0.0.0", "255.255.255.255", "127.0.0.1"})
        EXPECT_TRUE(NetworkReachability::isValidIpAddress(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "10.0.0", "10.0.0.256", "a.b.c.d", "10.0.0.5.1", "10..0.5", "-1.0.0.1",
                           "sip.example.com", "::1", "10.0.0.+5"})
        EXPECT_FALSE(NetworkReachability::isValidIpAddress(QString::fromLatin1(no))) << no;
}

} // namespace
