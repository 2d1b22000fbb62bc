#pragma once
// The thread the engine's listeners and callbacks run on, in the order the stack made them. The
// stack's own thread never waits for them, so a callback may wait for a thread that is itself
// waiting for the stack.
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace stack {

class EventThread {
public:
    explicit EventThread(const QString& name = QStringLiteral("SipEventThread"));
    ~EventThread(); // runs what was posted, then ends (left to finish alone when called on it)
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Thread-safe; false once stopped.
    bool post(std::function<void()> fn);
    bool isCurrent() const { return std::this_thread::get_id() == worker.get_id(); }
    // Waits until what was posted before ran; at once on this thread. False on a time-out.
    [[nodiscard]] bool waitIdle(int timeoutMs = 5000);

private:
    // Shared with the thread, which may outlive this object (see the destructor).
    struct State {
        QString name;
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state;
    std::thread worker;
};

} // namespace stack
