/*
 * Feeds notifications to the dispatcher and checks what reaches a NotificationCenter observer: the
 * order, the thread, the spacing in time and the refusal of an unnamed one. Posting happens later
 * on the application's thread, so each test waits for it after queueing.
 */
#include "core/AdaptiveDispatcher.h"
#include "SliceSpans.h"
#include "WaitFor.h"
#include "core/NotificationCenter.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using core::AdaptiveDispatcher;
using core::Notification;
using core::NotificationCenter;
using core_tests::waitFor;

TEST(AdaptiveDispatcher, TwentySlowNotificationsArePostedInOrderInSlices)
{
    NotificationCenter center;
    AdaptiveDispatcher dispatcher(center);
    QElapsedTimer clock;
    clock.start();
    struct Post {
        int n;
        qint64 start, end;
        QThread* thread;
    };
    std::vector<Post> posts;
    center.addObserver({}, nullptr, [&](const Notification& n) {
        const qint64 start = clock.elapsed();
        // Makes each post slow enough that twenty of them, at least 800 ms together, have to be
        // spread over slices.
        QThread::msleep(40);
        posts.push_back({n.userInfo.value("n").toInt(), start, clock.elapsed(), QThread::currentThread()});
    });
    QThread* producer = QThread::create([&] {
        for (int i = 0; i < 20; ++i)
            dispatcher.addToQueue({{"name", "slow"}, {"userInfo", QVariantMap{{"n", i}}}});
    });
    producer->start();
    // This blocks the main thread without running its events, so all twenty are queued before the
    // first is posted.
    producer->wait();
    delete producer;
    ASSERT_TRUE(waitFor([&] { return posts.size() == 20; }, 20000));

    std::vector<core_tests::Span> spans;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(posts[i].n, i);
        EXPECT_EQ(posts[i].thread, QCoreApplication::instance()->thread());
        spans.push_back({posts[i].start, posts[i].end});
    }
    core_tests::expectSlicedLikeTheScheduler(spans);
}

TEST(AdaptiveDispatcher, ANotificationWithoutANameIsRefused)
{
    testing_support::LogCapture capture;
    NotificationCenter center;
    AdaptiveDispatcher dispatcher(center);
    int heard = 0;
    center.addObserver({}, nullptr, [&](const Notification&) { ++heard; });
    dispatcher.addToQueue({{"object", 1}});
    dispatcher.addToQueue({{"name", "ok"}});
    ASSERT_TRUE(waitFor([&] { return heard == 1; }));
    // Allows extra time for the unnamed notification to turn up, since a count of 1 could be
    // reached before it did.
    core_tests::spin(50);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(capture.messages(core::LogError).size(), 1);
}
