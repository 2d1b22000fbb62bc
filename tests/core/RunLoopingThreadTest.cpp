/*
 * Checks a thread that keeps running an event loop, and the helpers that run blocks on it, on the
 * main thread or in the background. Work reaches the worker as posted blocks, delayed calls that
 * can be cancelled, or added timers, and exceptions from it are logged without ending the thread.
 * StartedThread covers the life cycle: the loop must exist before the test posts work, and ending
 * needs the quit flag as well as a stopped loop.
 */
#include "core/RunLoopingThread.h"
#include "WaitFor.h"
#include "core/ThreadBlock.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using core::RunLoopingThread;
using core::ThreadBlock;
using core_tests::waitFor;

namespace {

struct StartedThread {
    explicit StartedThread(const QString& name)
        : thread(name)
    {
        thread.start();
        // start() returns before the loop exists, so the tests wait here until there is one to
        // post to.
        waitFor([&] { return thread.getRunLoop() != nullptr; });
    }
    ~StartedThread()
    {
        // The flag must be set before the loop is stopped. In the other order the thread could see
        // no flag and run its loop again, and wait() would time out.
        thread.setQuit(true);
        thread.stopLoop();
        thread.wait(5000);
    }
    RunLoopingThread thread;
};

} // namespace

TEST(RunLoopingThread, SurvivesAFailureEscapingPostedWork)
{
    testing_support::LogCapture capture;
    StartedThread worker(QStringLiteral("Survivor"));
    ThreadBlock::MCSM_performBlock(&worker.thread, [] { throw std::runtime_error("boom"); });
    QTimer::singleShot(0, worker.thread.context(), [] { throw std::logic_error("timer boom"); });
    // A failure of a timer of any object on the thread is caught on the thread too.
    QTimer::singleShot(20, worker.thread.context(), [] { throw std::logic_error("late boom"); });
    // Waiting for the latest of the three failures gives the other two time to be logged.
    ASSERT_TRUE(waitFor([&] { return capture.contains("Uncaught exception[Thread:Survivor]: late boom"); }));
    std::atomic<bool> ranAfter{false};
    // Runs only if the thread still handles work after the exceptions.
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        &worker.thread, [&] { ranAfter = true; }, true);

    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(worker.thread.isRunning());
    EXPECT_TRUE(capture.contains("Uncaught exception[Thread:Survivor]: boom"));
    EXPECT_TRUE(capture.contains("Uncaught exception[Thread:Survivor]: timer boom"));
    EXPECT_TRUE(capture.contains("Uncaught exception[Thread:Survivor]: late boom"));
    int traces = 0;
    // The prefix "Stack trace: " is 13 characters long, so a line counts only when some trace
    // follows it. Each of the three failures must log one.
    for (const QString& line : capture.messages(core::LogError))
        traces += line.startsWith("Stack trace: ") && line.size() > 13;
    EXPECT_EQ(traces, 3);
}

TEST(RunLoopingThread, QuitFlagEndsTheThreadOnlyWhenItsLoopIsStopped)
{
    testing_support::LogCapture capture;
    RunLoopingThread thread(QStringLiteral("Quitter"));
    EXPECT_FALSE(thread.quit());
    EXPECT_EQ(thread.getRunLoop(), nullptr);
    thread.start();
    ASSERT_TRUE(waitFor([&] { return thread.getRunLoop() != nullptr; }));

    // A stopped loop without the flag simply runs again.
    thread.stopLoop();
    EXPECT_FALSE(thread.wait(150));
    thread.setQuit(true);
    // The flag alone does not wake the running loop, so the thread goes on until stopLoop() is
    // called.
    EXPECT_FALSE(thread.wait(150));
    EXPECT_TRUE(thread.isRunning());

    thread.stopLoop();
    EXPECT_TRUE(thread.wait(5000));
    // The loop pointer is null before the start and again after the end, so it can serve as a sign
    // that the thread accepts work.
    EXPECT_EQ(thread.getRunLoop(), nullptr);
    EXPECT_TRUE(capture.contains("main running Quitter"));
    EXPECT_TRUE(capture.contains("main exiting Quitter"));
}

TEST(RunLoopingThread, PerformBlockRunsInlineOnItsOwnThreadAndQueuesFromOthers)
{
    StartedThread worker(QStringLiteral("Blocks"));
    // Plain variables are enough here, because the test thread reads them only after the waiting
    // call has returned.
    QThread* seen = nullptr;
    bool inlineRan = false;
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        &worker.thread,
        [&] {
            seen = QThread::currentThread();
            ThreadBlock::MCSM_performBlock(&worker.thread, [&] { inlineRan = true; });
            // Ran before performBlock returned.
            EXPECT_TRUE(inlineRan);
            // Waiting on the own thread must not deadlock.
            bool nested = false;
            ThreadBlock::MCSM_performBlockWaitUntilDone(
                &worker.thread, [&] { nested = true; }, true);
            EXPECT_TRUE(nested);
        },
        true);
    EXPECT_EQ(seen, &worker.thread);
    EXPECT_TRUE(inlineRan);

    // From another thread it returns before the block ran.
    QSemaphore gate;
    std::atomic<bool> ran{false};
    ThreadBlock::MCSM_performBlock(&worker.thread, [&] {
        gate.acquire();
        ran = true;
    });
    EXPECT_FALSE(ran);
    gate.release();
    EXPECT_TRUE(waitFor([&] { return ran.load(); }));
}

TEST(RunLoopingThread, BlocksReachTheMainThreadAndBackgroundThreads)
{
    QThread* main = QCoreApplication::instance()->thread();
    std::atomic<QThread*> onMain{nullptr}, inBackground{nullptr}, delayed{nullptr};
    ThreadBlock::MCSM_performBlockInBackground([&] {
        // Stored before the main thread block is posted, so once onMain is set this value is set
        // too.
        inBackground = QThread::currentThread();
        ThreadBlock::MCSM_performBlockOnMainThread([&] { onMain = QThread::currentThread(); });
    });
    StartedThread worker(QStringLiteral("Delayed"));
    ThreadBlock::MCSM_performBlockAfterDelay(
        &worker.thread, [&] { delayed = QThread::currentThread(); }, 0.05);
    ASSERT_TRUE(waitFor([&] { return onMain && delayed; }));
    EXPECT_EQ(onMain.load(), main);
    EXPECT_NE(inBackground.load(), main);
    EXPECT_EQ(delayed.load(), &worker.thread);
    int count = 0;
    ThreadBlock::MCSM_runBlock([&] { ++count; });
    // Checked without waiting, so the block must have run inside the call.
    EXPECT_EQ(count, 1);
}

TEST(RunLoopingThread, DelayedCallsCanBeCancelledByNameAndTarget)
{
    StartedThread worker(QStringLiteral("Cancels"));
    QObject a, b;
    std::atomic<int> ranA{0}, ranOther{0}, ranB{0};
    // The three calls differ in name or target. Cancelling "refresh" for a must spare both the
    // other name on a and the same name on b.
    worker.thread.performSelector(
        "refresh", &a, [&] { ++ranA; }, 0.15);
    worker.thread.performSelector(
        "other", &a, [&] { ++ranOther; }, 0.15);
    worker.thread.performSelector(
        "refresh", &b, [&] { ++ranB; }, 0.15);
    worker.thread.cancelPerformSelector("refresh", &a);
    ASSERT_TRUE(waitFor([&] { return ranOther == 1 && ranB == 1; }));
    EXPECT_EQ(ranA, 0);

    worker.thread.performSelector(
        "x", &b, [&] { ++ranB; }, 0.1);
    worker.thread.performSelector(
        "y", &b, [&] { ++ranB; }, 0.1);
    worker.thread.cancelPerformSelectorsWithTarget(&b);
    // Serves as a marker: it is scheduled after x and y and with a longer delay, so by the time it
    // runs they would have run as well. ranB staying at 1 shows that both were cancelled.
    worker.thread.performSelector(
        "z", &a, [&] { ++ranA; }, 0.15);
    ASSERT_TRUE(waitFor([&] { return ranA == 1; }));
    EXPECT_EQ(ranB, 1);
}

TEST(RunLoopingThread, AddedTimerFiresOnTheThread)
{
    std::atomic<int> ticks{0};
    std::atomic<QThread*> where{nullptr};
    StartedThread worker(QStringLiteral("Timers"));
    auto* timer = new QTimer;
    timer->setInterval(20);
    // Connected without a context object, so the lambda runs in whichever thread emits the signal,
    // which is what where records.
    QObject::connect(timer, &QTimer::timeout, [&] {
        where = QThread::currentThread();
        ++ticks;
    });
    // A timer belongs to the thread it lives in and must be stopped there. The direct connection
    // deletes it in the worker as that thread finishes.
    QObject::connect(
        &worker.thread, &QThread::finished, timer, [timer] { delete timer; }, Qt::DirectConnection);
    // The timer has only an interval so far and is never started by the test itself.
    worker.thread.addTimer(timer);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(where.load(), &worker.thread);
}

TEST(RunLoopingThread, WaitingForAThreadThatIsNotRunningReturnsWithAnError)
{
    testing_support::LogCapture capture;
    RunLoopingThread idle(QStringLiteral("Idle"));
    bool ran = false;
    // The thread was never started, so nothing could ever run the block. The call must return and
    // log one error instead of waiting forever.
    ThreadBlock::MCSM_performBlockWaitUntilDone(
        &idle, [&] { ran = true; }, true);
    EXPECT_FALSE(ran);
    EXPECT_EQ(capture.messages(core::LogError).size(), 1);
}
