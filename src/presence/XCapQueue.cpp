/*
 * Feeds one worker thread from a locked list of jobs; the thread starts with the first job and
 * then sleeps between jobs until it is woken or told to stop.
 */
#include "presence/XCapQueue.h"

#include "core/RunLoopingThread.h"

#include <QCoreApplication>
#include <QEvent>

namespace presence {

XCapQueue::XCapQueue(const QString& name) { setObjectName(name); }

XCapQueue::~XCapQueue()
{
    {
        QMutexLocker locker(&lock);
        stopping = true;
        jobs.clear();
        wake.wakeAll();
    }
    // Waits with the lock released: the worker needs it to see the stop flag, and holding it here
    // would deadlock.
    wait();
}

void XCapQueue::async(std::function<void()> job)
{
    QMutexLocker locker(&lock);
    if (stopping)
        return;
    jobs.push_back(std::move(job));
    if (!isRunning())
        start();
    wake.wakeOne();
}

void XCapQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker locker(&lock);
            while (jobs.empty() && !stopping)
                wake.wait(&lock);
            if (stopping)
                return;
            // The job is taken out and the lock dropped before it runs, so a job may itself call
            // async.
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        core::RunLoopingThread::runGuarded(objectName(), job);
        // No event loop runs here between jobs: what a job's network objects left for later
        // deletion goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace presence
