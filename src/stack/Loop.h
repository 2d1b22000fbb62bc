#pragma once
// The stack's own thread. belle-sip is single-threaded: every belle-sip object is created, used
// and destroyed on this thread. Work from other threads is posted onto it.
#include "stack/Status.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct belle_sip_stack belle_sip_stack_t;
typedef struct belle_sip_main_loop belle_sip_main_loop_t;

namespace stack {

class Loop {
public:
    explicit Loop(const QString& name = QStringLiteral("SipStackThread"));
    ~Loop(); // stops the thread after running what was posted before
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs fn on the stack thread later. Thread-safe; dropped (with a log line) once stopped.
    [[nodiscard]] bool post(std::function<void()> fn);

    enum class Result { Done, Stopped, TimedOut };
    // Runs fn on the stack thread and waits for it. On the stack thread itself fn runs at once.
    // Stopped or TimedOut: fn did not start (within timeoutMs) and never runs; once started, fn is
    // always waited for.
    [[nodiscard]] Result call(const std::function<void()>& fn, int timeoutMs = 5000);
    // call() for work whose caller keeps defined defaults when it is skipped (call logs that).
    void tryCall(const std::function<void()>& fn, int timeoutMs = 5000) { (void)call(fn, timeoutMs); }
    // call() for work that sets result: a skipped one leaves TimedOut, or InvalidOperation once
    // the loop is stopped.
    void callFor(Status& result, const std::function<void()>& fn, int timeoutMs = 5000);

    // Runs fn on the stack thread after delayMs; answers an id for cancelTimer. Stack thread only.
    unsigned long startTimer(int delayMs, std::function<void()> fn);
    void cancelTimer(unsigned long id);

    bool isLoopThread() const;
    bool isRunning() const { return running.load(); }
    QString name() const { return threadName; }

    // Stops the main loop and joins the thread. Must not be called on the stack thread.
    void stop();

    // Valid on the stack thread while running.
    belle_sip_stack_t* sipStack() const { return stackObject; }
    belle_sip_main_loop_t* mainLoop() const { return loop; }

    // Runs at the end of the thread, on it, before the belle-sip stack goes away.
    void setCleanup(std::function<void()> fn) { cleanup = std::move(fn); }

private:
    void run();

    QString threadName;
    std::thread thread;
    std::thread::id threadId;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    belle_sip_stack_t* stackObject = nullptr;
    belle_sip_main_loop_t* loop = nullptr;
    std::function<void()> cleanup;
    std::mutex postMutex; // keeps the loop alive while a post is queued
};

} // namespace stack
