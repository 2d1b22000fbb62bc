/*
 * Builds a shared and exclusive lock from one mutex, one wait condition and two totals. The mutex
 * is held just long enough to change the bookkeeping, not for the whole time a caller holds the
 * lock. Each acquire also adds to a record for the calling thread, so release must run on the
 * thread that acquired. Release checks the totals and that record, updates both, and wakes the
 * waiters to test their condition again.
 */
#include "core/RWLock.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <QRandomGenerator>
#include <QThread>

#include <vector>

namespace core {

namespace {

QString threadName(QThread* thread)
{
    const QString name = thread->objectName();
    return name.isEmpty() ? describe(static_cast<const QObject*>(thread)) : name;
}

} // namespace

RWLock::RWLock(QObject* parent)
    : QObject(parent)
{
    // The random part tells apart two locks that occupy the same address at different times.
    uid = format("rwlock:%x-%X", quintptr(this), QRandomGenerator::global()->generate());
}

QString RWLock::description() const { return format("[RWLock uid:%@]", uid); }

void RWLock::acquireReadLock()
{
    QMutexLocker lock(&mutex);
    // A loop rather than a single test: wait gives up the mutex while asleep, and another thread
    // may have taken the lock by the time this one wakes.
    while (writeCount > 0)
        cond.wait(&mutex);
    ++readCount;
    // The first hold creates the thread's record. Read holds nest: two acquires need two
    // unlockRead calls.
    ++threads[QThread::currentThread()].readCount;
}

void RWLock::acquireWriteLock()
{
    QMutexLocker lock(&mutex);
    // Waits for the calling thread's own holds too, so a thread must give up what it holds before
    // asking to write.
    while (writeCount > 0 || readCount > 0)
        cond.wait(&mutex);
    writeCount = 1;
    ++threads[QThread::currentThread()].writeCount;
}

void RWLock::unlockRead() { release(false); }

void RWLock::unlockWrite() { release(true); }

// If thread A holds a read and thread B calls unlockRead, the total of 1 passes the first check,
// but B has no record, so it gets the "non locked thread" error.
void RWLock::release(bool write)
{
    QMutexLocker lock(&mutex);
    QThread* thread = QThread::currentThread();
    // Every check comes before any change, so a misuse leaves the lock as it was.
    if ((write ? writeCount : readCount) <= 0) {
        // description() reads just the uid and takes no lock, so it can be called with the mutex
        // held.
        const QString text = write ? format("To many writeUnlock on %@", description())
                                   : format("To many unlockRead on %@", description());
        throw ProgrammingError(text);
    }
    auto record = threads.find(thread);
    if (record == threads.end())
        throw ProgrammingError(format("unlock on non locked thread! %@", threadName(thread)));
    if ((write ? record->writeCount : record->readCount) <= 0) {
        const QString text = write ? format("To many unlockWrite %@ on thread %@", description(), threadName(thread))
                                   : format("To many unlockRead %@ on thread %@", description(), threadName(thread));
        throw ProgrammingError(text);
    }
    if (write) {
        writeCount = 0;
        --record->writeCount;
    } else {
        --readCount;
        --record->readCount;
    }
    // Dropping empty records keeps the table down to current holders, which both the check above
    // and dumpThreads rely on.
    if (record->readCount == 0 && record->writeCount == 0)
        threads.erase(record);
    // Wakes all waiters, since several readers may be able to go on together once a writer leaves.
    cond.wakeAll();
}

QString RWLock::dumpThreads() const
{
    QMutexLocker lock(&mutex);
    QString out = format("RWLock dump, uid: %@", uid) + QLatin1Char('\n');
    for (auto it = threads.cbegin(); it != threads.cend(); ++it)
        out += format(" Thread: %@, rLocks=%d, wLocks=%d", threadName(it.key()), it->readCount, it->writeCount)
            + QLatin1Char('\n');
    return out;
}

void RWLock::testRWLock()
{
    RWLock lock;
    QHash<QString, int> shared;
    std::vector<QThread*> workers;
    // Even numbers write and odd ones read. Each writer inserts keys 0 to 999 and nothing is
    // removed, so each reader finds them all in the end and counts 1000.
    for (int n = 0; n < 16; ++n) {
        const bool writer = n % 2 == 0;
        QThread* worker = QThread::create([&lock, &shared, writer] {
            const QString name = QThread::currentThread()->objectName();
            int count = 0;
            if (writer) {
                for (int i = 0; i < 1000; ++i) {
                    lock.acquireWriteLock();
                    shared.insert(QString::number(i), i);
                    lock.unlockWrite();
                    ++count;
                    QThread::usleep(QRandomGenerator::global()->bounded(900));
                }
                LOGI("Thread done: %@, added:%d", name, count);
                return;
            }
            for (int i = 0; i < 1000;) {
                lock.acquireReadLock();
                const bool found = shared.contains(QString::number(i));
                lock.unlockRead();
                if (found) {
                    ++i;
                    ++count;
                } else {
                    // The read lock is already released here, so a writer can get in and add the
                    // missing key.
                    QThread::yieldCurrentThread();
                }
            }
            LOGI("Thread done: %@, found:%d", name, count);
        });
        // Named before the start, because the worker reads its name first thing.
        worker->setObjectName(format(writer ? "Writter-%d" : "Reader-%d", n));
        workers.push_back(worker);
    }
    for (QThread* worker : workers)
        worker->start();
    for (QThread* worker : workers) {
        // The workers hold references to the locals above, so all must finish before this function
        // returns.
        worker->wait();
        delete worker;
    }
}

} // namespace core
