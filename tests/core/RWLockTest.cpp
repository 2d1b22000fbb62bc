/*
 * Checks a read-write lock whose holds belong to threads: readers share, readers and writers shut
 * each other out, unmatched unlocks raise errors, and a text dump names the holders. Stepper
 * supplies named threads that keep their holds between steps, so a blocked acquire shows up as a
 * step that does not finish. errorOf turns a thrown ProgrammingError into its message for
 * comparison.
 */
#include "core/RWLock.h"
#include "WaitFor.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using core::ProgrammingError;
using core::RWLock;
using core_tests::waitFor;

namespace {

// A named thread that runs one step at a time when the test tells it to.
class Stepper {
public:
    explicit Stepper(const QString& name)
    {
        // Each release of go lets the loop make one pass, and an empty step is the signal to end.
        thread = QThread::create([this] {
            for (;;) {
                go.acquire();
                if (!step)
                    return;
                step();
                // Cleared before done is released, because from then on the test thread may write
                // the next step, which a later clearing could wipe out.
                step = nullptr;
                done.release();
            }
        });
        thread->setObjectName(name);
        thread->start();
    }
    ~Stepper()
    {
        // No step is set here, so the woken loop returns. A started step must be able to finish by
        // now, or wait() blocks.
        go.release();
        thread->wait();
        delete thread;
    }
    // Starts the step; finished() tells when it returned.
    void start(std::function<void()> s)
    {
        step = std::move(s);
        go.release();
    }
    bool finished(int timeoutMs) { return done.tryAcquire(1, timeoutMs); }
    void run(std::function<void()> s)
    {
        start(std::move(s));
        // A failure here leaves only run(), not the test that called it.
        ASSERT_TRUE(finished(5000));
    }

private:
    QThread* thread;
    std::function<void()> step;
    QSemaphore go, done;
};

// Gives an empty string when nothing was thrown, so comparing with an expected text also catches a
// missing error. Other exception types pass through.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ProgrammingError& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(RWLock, ReadersShareAndAWriterWaitsForBoth)
{
    RWLock lock;
    Stepper r1("R1"), r2("R2"), w("W");
    r1.run([&] { lock.acquireReadLock(); });
    r2.run([&] { lock.acquireReadLock(); }); // admitted while R1 reads
    w.start([&] { lock.acquireWriteLock(); });
    EXPECT_FALSE(w.finished(150));
    // R2 still reads, so giving back one of two holds must not admit the writer.
    r1.run([&] { lock.unlockRead(); });
    EXPECT_FALSE(w.finished(150));
    r2.run([&] { lock.unlockRead(); });
    EXPECT_TRUE(w.finished(5000));

    // And a reader waits for the writer.
    r1.start([&] { lock.acquireReadLock(); });
    EXPECT_FALSE(r1.finished(150));
    w.run([&] { lock.unlockWrite(); });
    EXPECT_TRUE(r1.finished(5000));
    r1.run([&] { lock.unlockRead(); });
}

TEST(RWLock, UnbalancedUnlocksAreProgrammingErrorsThatLeaveTheLockIntact)
{
    RWLock lock;
    EXPECT_TRUE(lock.lockID().contains(QRegularExpression("^rwlock:[0-9a-f]+-[0-9A-F]+$")))
        << lock.lockID().toStdString();
    EXPECT_EQ(lock.description(), "[RWLock uid:" + lock.lockID() + "]");
    EXPECT_EQ(errorOf([&] { lock.unlockRead(); }), "To many unlockRead on " + lock.description());
    EXPECT_EQ(errorOf([&] { lock.unlockWrite(); }), "To many writeUnlock on " + lock.description());

    Stepper other("Other");
    other.run([&] { lock.acquireReadLock(); });
    QThread::currentThread()->setObjectName("TestMain");
    // The lock is held now, but by another thread, which gives a different error than unlocking a
    // lock nobody holds.
    EXPECT_EQ(errorOf([&] { lock.unlockRead(); }), "unlock on non locked thread! TestMain");
    // The failed release changed nothing: the other thread still holds its read.
    EXPECT_TRUE(lock.dumpThreads().contains(" Thread: Other, rLocks=1, wLocks=0\n"));
    other.run([&] { lock.unlockRead(); });
    // Would block if a read were still counted.
    lock.acquireWriteLock();
    lock.unlockWrite();
}

TEST(RWLock, DumpListsEachHolderWithItsHolds)
{
    RWLock lock;
    QThread::currentThread()->setObjectName("TestMain");
    lock.acquireReadLock();
    lock.acquireReadLock();
    lock.unlockRead();
    // Two reads less one release leave one hold, so reads nest within a thread.
    EXPECT_EQ(lock.dumpThreads(), "RWLock dump, uid: " + lock.lockID() + "\n Thread: TestMain, rLocks=1, wLocks=0\n");
    lock.unlockRead();
    EXPECT_EQ(lock.dumpThreads(), "RWLock dump, uid: " + lock.lockID() + "\n");
}

TEST(RWLock, BuiltInExerciseFinishesEveryThread)
{
    testing_support::LogCapture capture;
    RWLock::testRWLock();
    for (int n = 0; n < 16; ++n) {
        const QString line = n % 2 == 0 ? QString("Thread done: Writter-%1, added:1000").arg(n)
                                        : QString("Thread done: Reader-%1, found:1000").arg(n);
        EXPECT_TRUE(capture.contains(line)) << line.toStdString();
    }
}
