/*
 * Runs belle-sip's main loop on a thread of its own and lets other threads hand work to it. The
 * constructor returns only once the thread has made the stack and its loop; run() then iterates
 * until stop() queues a quit, runs the cleanup and releases the stack. call() and callFor() are
 * built on post(), with a shared state telling the waiting caller how far its work got. postMutex
 * orders posting against shutdown.
 */
#include "stack/Loop.h"

#include "core/Log.h"
#include "stack/ObjectPool.h"

#include <belle-sip/belle-sip.h>

#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace stack {

namespace {

// Shared between a waiting caller and the posted work, so that a caller that gave up can leave
// safely: work that has not started is skipped, work that has started is waited for.
struct CallState {
    // Moves from Pending to Running to Done, or from Pending to Abandoned, under the mutex.
    enum Phase { Pending, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable cv;
    Phase phase = Pending;
};

} // namespace

Loop::Loop(const QString& name)
    : threadName(name)
{
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    thread = std::thread([this, &m, &cv, &ready] {
        {
            std::lock_guard lock(m);
            threadId = std::this_thread::get_id();
            // Linux limits a thread name to 15 bytes plus the terminator.
            pthread_setname_np(pthread_self(), threadName.left(15).toUtf8().constData());
            stackObject = belle_sip_stack_new(nullptr);
            loop = belle_sip_stack_get_main_loop(stackObject);
            running = true;
            ready = true;
            // Under the lock: the constructor's condition variable is gone once it may return.
            cv.notify_all();
        }
        run();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
}

Loop::~Loop() { stop(); }

void Loop::run()
{
    belle_sip_object_pool_t* pool = pushObjectPool();
    belle_sip_main_loop_run(loop);
    {
        // Taken so that no post() is between its check of running and its use of the loop; later
        // posts, including those from the cleanup, are refused.
        std::lock_guard lock(postMutex);
        running = false;
    }
    if (cleanup) {
        cleanup();
        cleanup = nullptr;
    }
    // Let belle-sip finish what the cleanup released (transactions, channels) before it goes.
    for (int i = 0; i < 5; ++i)
        belle_sip_main_loop_sleep(loop, 20);
    belle_sip_object_unref(stackObject);
    stackObject = nullptr;
    loop = nullptr;
    belle_sip_object_unref(pool);
}

bool Loop::isLoopThread() const { return std::this_thread::get_id() == threadId; }

bool Loop::post(std::function<void()> fn)
{
    // Held across the queuing: run() needs this mutex before it goes on to release the loop.
    std::lock_guard lock(postMutex);
    if (!running || stopping) {
        LOGW("%@: stopped, work dropped", threadName);
        return false;
    }
    belle_sip_main_loop_cpp_do_later(loop, [fn = std::move(fn)] { fn(); });
    return true;
}

Loop::Result Loop::call(const std::function<void()>& fn, int timeoutMs)
{
    // Waiting here would block the very thread that has to run the work.
    if (isLoopThread()) {
        fn();
        return Result::Done;
    }
    auto state = std::make_shared<CallState>();
    // A pointer is enough, as the caller doesn't return while the work may still use fn: it waits
    // for Done or marks the state Abandoned first. The state itself is shared, because abandoned
    // work still looks at it after the caller has left.
    const std::function<void()>* work = &fn;
    if (!post([state, work] {
            {
                std::lock_guard lock(state->mutex);
                if (state->phase == CallState::Abandoned)
                    return;
                state->phase = CallState::Running;
            }
            (*work)();
            {
                std::lock_guard lock(state->mutex);
                state->phase = CallState::Done;
            }
            state->cv.notify_all();
        }))
        return Result::Stopped;
    std::unique_lock lock(state->mutex);
    if (state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->phase == CallState::Done; }))
        return Result::Done;
    if (state->phase == CallState::Pending) {
        state->phase = CallState::Abandoned;
        LOGE("%@: call not started within %d ms", threadName, timeoutMs);
        return Result::TimedOut;
    }
    // No time limit from here on: work that starts after 4900 of 5000 ms and takes 3 s holds the
    // caller for about 7.9 s.
    state->cv.wait(lock, [&] { return state->phase == CallState::Done; });
    return Result::Done;
}

// On Done the result is left as fn set it.
void Loop::callFor(Status& result, const std::function<void()>& fn, int timeoutMs)
{
    const Result r = call(fn, timeoutMs);
    if (r != Result::Done)
        result = r == Result::TimedOut ? Status::TimedOut : Status::InvalidOperation;
}

unsigned long Loop::startTimer(int delayMs, std::function<void()> fn)
{
    // The source's remove callback frees the holder, so it is released after a cancel as well as
    // after firing.
    auto* holder = new std::function<void()>(std::move(fn));
    belle_sip_source_t* source = belle_sip_main_loop_create_timeout_with_remove_cb(
        loop,
        [](void* data, unsigned int) -> int {
            (*static_cast<std::function<void()>*>(data))();
            return BELLE_SIP_STOP;
        },
        holder, static_cast<unsigned>(std::max(0, delayMs)), "stack timer",
        [](belle_sip_source_t* s) { delete static_cast<std::function<void()>*>(belle_sip_source_get_user_data(s)); });
    unsigned long id = belle_sip_source_get_id(source);
    belle_sip_object_unref(source);
    return id;
}

void Loop::cancelTimer(unsigned long id)
{
    // Id 0 stands for no timer, and loop is null once run() has ended.
    if (id && loop)
        belle_sip_main_loop_cancel_source(loop, id);
}

void Loop::stop()
{
    // After the first join the thread is no longer joinable, so a repeated stop(), such as the
    // destructor's, does nothing.
    if (!thread.joinable())
        return;
    if (isLoopThread()) {
        LOGE("%@: stop called on its own thread", threadName);
        return;
    }
    {
        std::lock_guard lock(postMutex);
        if (running && !stopping) {
            // Queued behind the work already posted.
            belle_sip_main_loop_t* ml = loop;
            belle_sip_main_loop_cpp_do_later(ml, [ml] { belle_sip_main_loop_quit(ml); });
        }
        // Set under the same lock as the quit, so no post can land behind it.
        stopping = true;
    }
    // Joined with postMutex released, since run() must take it to finish.
    thread.join();
}

} // namespace stack
