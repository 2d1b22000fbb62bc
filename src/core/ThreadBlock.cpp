/*
 * Delivers function objects to threads by queued calls on an object that lives in the target
 * thread. The public entry points check their arguments and deal with a caller already on that
 * thread; the shared helper then picks the receiver: the looping thread's context, the application
 * or a throwaway carrier. Delayed and main-thread calls go through MCSM_performBlock, while the
 * background form starts a thread of its own.
 */
#include "core/ThreadBlock.h"

#include "core/Log.h"
#include "core/RunLoopingThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace core {

namespace {

// Queues the block on the thread's loop through an object living there.
void post(QThread* thread, ThreadBlock::Block block, Qt::ConnectionType type)
{
    if (auto* looping = qobject_cast<RunLoopingThread*>(thread)) {
        QMetaObject::invokeMethod(looping->context(), std::move(block), type);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        QMetaObject::invokeMethod(app, std::move(block), type);
        return;
    }
    // Any other thread with a loop: a carrier object pushed onto it, gone after the call.
    auto* carrier = new QObject;
    // The move must come before the call is posted, because a queued call runs in the thread its
    // receiver lives in.
    carrier->moveToThread(thread);
    QMetaObject::invokeMethod(
        carrier,
        [carrier, block = std::move(block)] {
            // Deleted in its own thread and ahead of the block, so it is gone even if the block
            // runs long or throws.
            delete carrier;
            block();
        },
        type);
}

} // namespace

void ThreadBlock::MCSM_performBlock(QThread* thread, Block block)
{
    if (!thread || !block)
        return;
    if (QThread::currentThread() == thread) {
        block();
        return;
    }
    post(thread, std::move(block), Qt::QueuedConnection);
}

void ThreadBlock::MCSM_performBlockWaitUntilDone(QThread* thread, Block block, bool wait)
{
    if (!thread || !block)
        return;
    // A blocking queued call to the caller's own thread would deadlock, so the block runs
    // directly. Without wait it is queued even from the thread itself, unlike in
    // MCSM_performBlock.
    if (wait && QThread::currentThread() == thread) {
        block();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (wait && !thread->isRunning() && !(app && thread == app->thread())) {
        // Waiting for a thread that runs nothing would never return.
        LOGE("Block not run: thread %@ is not running", thread);
        return;
    }
    post(thread, std::move(block), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void ThreadBlock::MCSM_performBlockAfterDelay(QThread* thread, Block block, double delaySeconds)
{
    if (!thread || !block)
        return;
    // 0.25 seconds become 250 ms; fractions of a millisecond are cut off. The thread is held as a
    // plain pointer and must still exist when the timer fires.
    QTimer::singleShot(int(delaySeconds * 1000), Qt::PreciseTimer,
                       [thread, block = std::move(block)] { MCSM_performBlock(thread, block); });
}

void ThreadBlock::MCSM_performBlockOnMainThread(Block block)
{
    // Without an application object there is no main thread to ask for, and the block is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        MCSM_performBlock(app->thread(), std::move(block));
}

void ThreadBlock::MCSM_performBlockInBackground(Block block)
{
    if (!block)
        return;
    QThread* worker = QThread::create(std::move(block));
    // Connected before the start, so that a block which ends at once still gets its thread object
    // deleted.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ThreadBlock::MCSM_runBlock(const Block& block)
{
    if (block)
        block();
}

} // namespace core
