#include "core/NotificationCenter.h"
#include "WaitFor.h"
#include "core/ProgrammingError.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

using core::Notification;
using core::NotificationCenter;
using core_tests::waitFor;

namespace {

struct Received {
    QStringList names;
    QList<QThread*> threads;
    QList<QVariantMap> userInfos;
    QMutex mutex;
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(names.size());
    }
    NotificationCenter::Observer observer()
    {
        return [this](const Notification& n) {
            QMutexLocker lock(&mutex);
            names << n.name;
            threads << QThread::currentThread();
            userInfos << n.userInfo;
        };
    }
};

} // namespace

TEST(NotificationCenter, PostingByNameFromABackgroundThreadArrivesOnTheMainThreadInOrder)
{
    auto& center = NotificationCenter::defaultCenter();
    Received received;
    QObject owner;
    center.addObserver("bg.first", &owner, received.observer());
    center.addObserver("bg.second", &owner, received.observer());
    QThread* poster = QThread::create([&] {
        center.postNotificationOnMainThreadWithName("bg.first", {}, {{"n", 1}});
        center.postNotificationOnMainThreadWithName("bg.second", QStringLiteral("sender"));
    });
    poster->start();
    poster->wait();
    delete poster;
    ASSERT_TRUE(waitFor([&] { return received.count() == 2; }));
    EXPECT_EQ(received.names, (QStringList{"bg.first", "bg.second"}));
    EXPECT_EQ(received.threads[0], QCoreApplication::instance()->thread());
    EXPECT_EQ(received.threads[1], QCoreApplication::instance()->thread());
    EXPECT_EQ(received.userInfos[0].value("n").toInt(), 1);

    try {
        center.postNotificationOnMainThreadWithName("bg.first", {}, {}, true);
        FAIL() << "waiting accepted";
    } catch (const core::ProgrammingError& e) {
        EXPECT_EQ(e.message(), "wait = YES not supported!");
    }
}

TEST(NotificationCenter, PostingANotificationOnTheMainThreadWaitsOrNot)
{
    NotificationCenter center;
    Received received;
    const quint64 id = center.addObserver("n", nullptr, received.observer());
    center.postNotificationOnMainThread(Notification{"n", {}, {}});
    EXPECT_EQ(received.count(), 1); // on the main thread: at once

    QThread* poster = QThread::create([&] {
        center.postNotificationOnMainThread(Notification{"n", {}, {}}, true);
        // Waited: already delivered.
        EXPECT_EQ(received.count(), 2);
        center.postNotificationOnMainThread(Notification{"n", {}, {}});
    });
    poster->start();
    ASSERT_TRUE(waitFor([&] { return poster->isFinished() && received.count() == 3; }));
    delete poster;
    for (QThread* t : received.threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());

    // Removed observers and observers whose context went away hear nothing.
    center.removeObserver(id);
    auto* context = new QObject;
    center.addObserver("n", context, received.observer());
    delete context;
    center.postNotificationName("n");
    EXPECT_EQ(received.count(), 3);
}
