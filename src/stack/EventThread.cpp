/*
 * Runs posted callbacks one at a time, in order, on a thread of their own. post() queues them
 * under the mutex in the shared State and wakes run(), which calls each one with the mutex
 * released, so a callback may post more. The destructor sets stopping, and run() ends once the
 * queue is empty.
 */
#include "stack/EventThread.h"

#include "core/Log.h"

#include <pthread.h>

namespace stack {

EventThread::EventThread(const QString& name)
    : state(std::make_shared<State>())
{
    state->name = name;
    // The thread holds State, not this object, and the name is set first because run() reads it
    // unlocked.
    worker = std::thread([s = state] { run(s); });
}

EventThread::~EventThread()
{
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        state->cv.notify_all();
    }
    if (isCurrent()) {
        // Deleted from one of its own callbacks: the thread ends after that callback.
        worker.detach();
        return;
    }
    worker.join();
}

bool EventThread::post(std::function<void()> fn)
{
    std::lock_guard lock(state->mutex);
    if (state->stopping) {
        LOGW("%@: stopped, callback dropped", state->name);
        return false;
    }
    state->queue.push_back(std::move(fn));
    state->cv.notify_all();
    return true;
}

bool EventThread::waitIdle(int timeoutMs)
{
    if (isCurrent())
        return true;
    // Shared, because after a time-out the marker may still run when this call has returned.
    auto done = std::make_shared<bool>(false);
    auto doneCv = std::make_shared<std::condition_variable>();
    if (!post([s = state, done, doneCv] {
            std::lock_guard lock(s->mutex);
            *done = true;
            doneCv->notify_all();
        }))
        return true;
    std::unique_lock lock(state->mutex);
    if (doneCv->wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return *done; }))
        return true;
    LOGE("%@: a callback has been running for more than %d ms", state->name, timeoutMs);
    return false;
}

void EventThread::run(const std::shared_ptr<State>& s)
{
    pthread_setname_np(pthread_self(), s->name.left(15).toUtf8().constData());
    std::unique_lock lock(s->mutex);
    for (;;) {
        s->cv.wait(lock, [&] { return s->stopping || !s->queue.empty(); });
        if (s->queue.empty())
            return;
        std::function<void()> fn = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        fn();
        // Destroyed while unlocked, since what it captured may post from its destructor.
        fn = nullptr;
        lock.lock();
    }
}

} // namespace stack
