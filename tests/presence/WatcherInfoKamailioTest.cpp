/*
 * Runs two phones against a Kamailio server that leaves new presence watchers pending. Alice
 * subscribes to her own watcher information, bob then asks for her presence, and the test waits
 * until he appears in her list. After that alice publishes a status, which bob must not see.
 */
#include "PresencePhone.h"

#include "stack/WatcherInfo.h"

#include <QMutex>
#include <gtest/gtest.h>

using namespace presence_test;
using testing_support::Kamailio;

namespace {

struct SeenWatcher {
    int account;
    QString uri;
    stack::WatcherStatus status;
};

TEST(PresenceKamailioWinfo, WatcherInformationListsPendingWatchers)
{
    Kamailio kamailio(
        {{QStringLiteral("alice"), QStringLiteral("alice-pw")}, {QStringLiteral("bob"), QStringLiteral("bob-pw")}});
    kamailio.enablePresence();
    kamailio.keepWatchersPending();
    QString error;
    ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
    Phone alice(kamailio, QStringLiteral("alice"), 1);
    Phone bob(kamailio, QStringLiteral("bob"), 2);
    ASSERT_TRUE(alice.registered() && bob.registered());

    QMutex lock;
    QList<SeenWatcher> seen;
    // The sink refers to the local lock and list, so it has to be removed before they go out of
    // scope at the end.
    alice.stack().setWatcherSink([&](int account, const QString& uri, stack::WatcherStatus status) {
        QMutexLocker locker(&lock);
        seen.append({account, uri, status});
    });
    alice.stack().subscribeWatcherInfo(alice.stackIndex(), QStringLiteral("sip:alice@127.0.0.1"));
    bob.presence().requestSubscription(QStringLiteral("sip:alice@127.0.0.1"), bob.account());
    const auto sawBob = [&] {
        QMutexLocker locker(&lock);
        for (const SeenWatcher& w : seen)
            if (w.uri.contains(QLatin1String("bob@127.0.0.1")))
                return true;
        return false;
    };
    ASSERT_TRUE(spinUntil(sawBob, 10000)) << kamailio.output().right(3000).toStdString();
    QMutexLocker locker(&lock);
    for (const SeenWatcher& w : seen) {
        EXPECT_EQ(w.account, alice.stackIndex());
        EXPECT_EQ(w.status, stack::WatcherStatus::Pending) << w.uri.toStdString();
    }
    // Released before events run again, or a further sink call would block on it.
    locker.unlock();
    // Bob waits for alice's decision: he is not told her presence.
    alice.presence().publishStatus(2, QStringLiteral("here"), alice.account());
    // The condition is never true, so this runs for the full 500 ms and gives an unwanted
    // notification time to arrive.
    spinUntil([] { return false; }, 500);
    EXPECT_NE(bob.seen().lastStatusOf(QStringLiteral("alice@127.0.0.1")), 2);
    alice.stack().setWatcherSink(nullptr);
}

} // namespace
