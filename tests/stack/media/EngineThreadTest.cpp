// An engine that drives the stack from its own thread and whose callbacks wait for that thread.
#include "CallEvents.h"

#include "stack/MediaEngine.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace stack;
using namespace stack_test;

namespace {

// The engine's own thread: runs what is posted, in order.
class EngineThread {
public:
    EngineThread()
        : worker([this] { run(); })
    {
    }
    ~EngineThread()
    {
        post({});
        worker.join();
    }
    void post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(fn));
        cv.notify_all();
    }
    // Posts fn and waits for it; false when it did not run within timeoutMs (the engine would hang).
    bool runAndWait(std::function<void()> fn, int timeoutMs = 3000)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        post([fn = std::move(fn), done, this] {
            fn();
            std::lock_guard lock(mutex);
            *done = true;
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done->load(); });
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return !queue.empty(); });
                fn = std::move(queue.front());
                queue.pop_front();
            }
            if (!fn)
                return;
            fn();
        }
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::thread worker;
};

// Hands every call event to the engine thread and waits for it there, as the engine does.
class WaitingListener : public CallEvents {
public:
    explicit WaitingListener(EngineThread& engine)
        : engine(engine)
    {
    }
    void onIncomingCall(int call, const CallInfo& info, const IncomingRequest& invite) override
    {
        viaEngine([&] { CallEvents::onIncomingCall(call, info, invite); });
    }
    void onCallState(int call, const CallInfo& info) override
    {
        viaEngine([&] { CallEvents::onCallState(call, info); });
    }
    void onCallMediaState(int call, const CallInfo& info) override
    {
        viaEngine([&] { CallEvents::onCallMediaState(call, info); });
    }
    void viaEngine(const std::function<void()>& fn)
    {
        if (!engine.runAndWait(fn))
            ++stalls;
    }
    std::atomic<int> stalls{0};

private:
    EngineThread& engine;
};

TEST(StackEngineThread, CallbacksWaitingForTheEngineThreadDoNotDeadlockItsCalls)
{
    MediaEngine media;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Phone caller(media, dir.path(), 440, makeEndpoint(), account(QStringLiteral("alice"), {}, {}));
    Phone callee(media, dir.path(), 880, makeEndpoint(), account(QStringLiteral("bob"), {}, {}));
    EngineThread engine;
    WaitingListener listener(engine);
    callee.endpoint->setListener(&listener);
    // The outgoing hook waits for the engine thread too.
    callee.endpoint->setOutgoingRequestHook([&](const QString&, HeaderList& headers) {
        listener.viaEngine([&] { headers.append({QStringLiteral("X-Engine"), QStringLiteral("1")}); });
    });

    CallConfig config;
    config.to = callee.uri();
    int out = -1;
    ASSERT_EQ(caller.endpoint->makeCall(config, &out), Status::Success);
    ASSERT_TRUE(listener.waitIncoming());
    const int in = listener.firstIncoming();
    std::vector<Status> results;
    engine.post([&] {
        results.push_back(callee.endpoint->answerCall(in, 180));
        results.push_back(callee.endpoint->answerCall(in, 200));
    });
    ASSERT_TRUE(caller.events.waitReached(out, CallState::Confirmed));
    ASSERT_TRUE(listener.waitReached(in, CallState::Confirmed));
    engine.post([&] { results.push_back(callee.endpoint->hangupCall(in)); });
    ASSERT_TRUE(caller.events.waitReached(out, CallState::Disconnected));
    ASSERT_TRUE(listener.waitReached(in, CallState::Disconnected));
    ASSERT_TRUE(engine.runAndWait([] {}));
    EXPECT_EQ(results, (std::vector<Status>{Status::Success, Status::Success, Status::Success}));
    EXPECT_EQ(listener.stalls, 0);
    // Back to the phone's own before the listener and the engine thread go.
    callee.endpoint->setListener(&callee.events);
    callee.endpoint->setOutgoingRequestHook({});
}

} // namespace
