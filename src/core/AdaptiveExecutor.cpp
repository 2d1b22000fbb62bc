#include "core/AdaptiveExecutor.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/QueuedRequest.h"
#include "core/RequestExecutor.h"
#include "core/RunLoopingThread.h"
#include "core/ThreadBlock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>

namespace core {

// Shared with the slices in flight, so a slice never outlives the state it works on.
class AdaptiveExecutor::Impl : public std::enable_shared_from_this<Impl> {
public:
    std::mutex mutex;
    QHash<QString, std::shared_ptr<RequestExecutor>> registeredExecutors;
    std::deque<std::shared_ptr<QueuedRequest>> requestsToExecute;
    bool scheduled = false;
    QPointer<QThread> execThread;
    quint64 sliceId = 0;
    // A slice is planned only to retry delayed requests; new work may start one at once.
    bool waitingForDelayed = false;
    quint64 plannedGeneration = 0;

    // Under the mutex.
    void startSlice(int delayMs)
    {
        auto self = shared_from_this();
        const quint64 generation = ++plannedGeneration;
        auto run = [self, generation] { self->slice(generation); };
        QThread* thread = execThread.data();
        if (thread) {
            if (delayMs <= 0)
                ThreadBlock::MCSM_performBlockWaitUntilDone(thread, run, false); // queued: the caller holds the mutex
            else
                ThreadBlock::MCSM_performBlockAfterDelay(thread, run, delayMs / 1000.0);
            return;
        }
        if (delayMs <= 0) {
            ThreadBlock::MCSM_performBlockInBackground(run);
            return;
        }
        // The slice thread has no loop of its own to time the pause: the main thread times it.
        ThreadBlock::MCSM_performBlockOnMainThread([run, delayMs] {
            QTimer::singleShot(delayMs, Qt::PreciseTimer, [run] { ThreadBlock::MCSM_performBlockInBackground(run); });
        });
    }

    // The first request not handed back during this slice, or null.
    std::shared_ptr<QueuedRequest> takeNext()
    {
        for (auto it = requestsToExecute.begin(); it != requestsToExecute.end(); ++it) {
            if ((*it)->delayedInSlice == sliceId)
                continue;
            auto request = *it;
            requestsToExecute.erase(it);
            return request;
        }
        return {};
    }

    void slice(quint64 generation)
    {
        QThread* thread = nullptr;
        {
            std::lock_guard lock(mutex);
            if (generation != plannedGeneration)
                return; // superseded by a slice started for new work
            if (!scheduled)
                ProgrammingError::raise("scheduled must be YES here");
            thread = execThread.data();
            ++sliceId;
            waitingForDelayed = false;
        }
        if (thread && QThread::currentThread() != thread)
            ProgrammingError::raise("Wrong thread!");

        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < sliceMs) {
            std::shared_ptr<QueuedRequest> request;
            {
                std::lock_guard lock(mutex);
                if (requestsToExecute.empty()) {
                    scheduled = false;
                    return;
                }
                request = takeNext();
                if (!request) {
                    // Only requests that are waiting for their executor are left: rather than
                    // offering them again and again, keep the slice's rhythm on a timer.
                    waitingForDelayed = true;
                    startSlice(int(sliceMs - clock.elapsed()) + slicePauseMs);
                    return;
                }
            }
            try {
                if (auto executor = request->executor())
                    executor->processRequest(request);
                else
                    request->deliver({}, RequestError{QStringLiteral("No executor for request"), 0});
            } catch (...) {
                // The failure is the thread's to report; the queue must not stall behind it.
                planNext();
                throw;
            }
        }
        planNext();
    }

    void planNext()
    {
        std::lock_guard lock(mutex);
        if (requestsToExecute.empty()) {
            scheduled = false;
            return;
        }
        startSlice(slicePauseMs);
    }
};

AdaptiveExecutor& AdaptiveExecutor::instance()
{
    // Lives for the process together with its thread.
    static AdaptiveExecutor* shared = [] {
        auto* thread = new RunLoopingThread(QStringLiteral("AdaptiveExecutor-main"));
        thread->start();
        return new AdaptiveExecutor(thread);
    }();
    return *shared;
}

AdaptiveExecutor::AdaptiveExecutor(QThread* execThread)
    : d(std::make_shared<Impl>())
{
    d->execThread = execThread;
}

AdaptiveExecutor::~AdaptiveExecutor() = default;

void AdaptiveExecutor::registerRequestExecutor(std::shared_ptr<RequestExecutor> executor, const QUrl& uidSchema)
{
    const QString scheme = uidSchema.scheme();
    {
        std::lock_guard lock(d->mutex);
        if (d->registeredExecutors.contains(scheme))
            ProgrammingError::raise("Executor for schema %@ already exists", uidSchema);
        d->registeredExecutors.insert(scheme, executor);
    }
    LOGI("Registering request extcutor %@ for scheme:%@", QStringLiteral("0x%1").arg(quintptr(executor.get()), 0, 16),
         scheme);
}

void AdaptiveExecutor::unregisterRequestExecutor(const QUrl& uidSchema)
{
    const QString scheme = uidSchema.scheme();
    {
        std::lock_guard lock(d->mutex);
        d->registeredExecutors.remove(scheme);
    }
    LOGI("Unregistering request extcutor scheme:%@", scheme);
}

void AdaptiveExecutor::execute(const QUrl& uid, std::weak_ptr<UnivListener> listener, const QVariant& context)
{
    std::lock_guard lock(d->mutex);
    auto request = std::make_shared<QueuedRequest>(uid, std::move(listener), context, QThread::currentThread(),
                                                   d->registeredExecutors.value(uid.scheme()));
    d->requestsToExecute.push_back(std::move(request));
    if (!d->scheduled) {
        d->scheduled = true;
        d->startSlice(0);
    } else if (d->waitingForDelayed) {
        d->waitingForDelayed = false;
        d->startSlice(0);
    }
}

void AdaptiveExecutor::delayRequest(const std::shared_ptr<QueuedRequest>& request)
{
    if (!request)
        return;
    std::lock_guard lock(d->mutex);
    request->delayedInSlice = d->sliceId;
    d->requestsToExecute.push_back(request);
}

QThread* AdaptiveExecutor::execThread() const
{
    std::lock_guard lock(d->mutex);
    return d->execThread.data();
}

void AdaptiveExecutor::setExecThread(QThread* thread)
{
    std::lock_guard lock(d->mutex);
    d->execThread = thread;
}

} // namespace core
