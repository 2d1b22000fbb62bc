// The GUI-thread check at the screens' entry points, and posting work to a screen from any thread.
#include "core/GuiThread.h"

#include "WaitFor.h"

#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Joining before returning means the work may capture the caller's locals by reference, and the
// caller can read the results without a lock.
void fromAnotherThread(const std::function<void()>& work)
{
    std::thread worker(work);
    worker.join();
}

TEST(GuiThread, TheCheckPassesOnTheGuiThreadAndAbortsAnywhereElseInThisBuild)
{
    ASSERT_TRUE(core::guiThreadChecksAbort()) << "the test build is a checking build";
    EXPECT_TRUE(core::isGuiThread());
    core::assertGuiThread("GuiThreadTest on the GUI thread");
    bool elsewhere = true;
    fromAnotherThread([&] { elsewhere = core::isGuiThread(); });
    EXPECT_FALSE(elsewhere);

    // In this style the death test runs the binary again for its statement instead of carrying on
    // in a plain fork, which matters because the statement starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fromAnotherThread([] { core::assertGuiThread("Screen::entry"); }),
                 "Screen::entry runs on thread .*not on the GUI thread");
}

TEST(GuiThread, WorkPostedToAScreenRunsOnTheGuiThreadInOrderAndNotOnceTheScreenIsGone)
{
    auto* screen = new QObject;
    auto* doomed = new QObject;
    QList<int> ran;
    QList<QThread*> on;
    QPointer<QObject> live(screen);
    QPointer<QObject> dead(doomed);
    fromAnotherThread([&] {
        for (int i = 1; i <= 3; ++i)
            core::postToScreen<QObject>(live, [&, i](QObject*) {
                ran << i;
                on << QThread::currentThread();
            });
        core::postToScreen<QObject>(dead, [&](QObject*) { ran << -1; });
    });
    // The test body holds the GUI thread, so no posted work has run yet. The screen goes away with
    // its work still queued, and a -1 in the list would show that the work ran anyway.
    delete doomed;
    ASSERT_TRUE(core_tests::waitFor([&] { return ran.size() == 3; }, 5000));
    core_tests::spin(20);
    EXPECT_EQ(ran, (QList<int>{1, 2, 3}));
    for (QThread* thread : on)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    delete screen;
}

} // namespace
