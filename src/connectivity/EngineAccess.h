#pragma once
// How this folder reaches the SIP engine and the main thread: the engine from the registry, its
// work queued on "SipCoreThread" with at most one pending request of a kind, and one-shot timers
// on the main thread that can be withdrawn from any thread.
#include <QString>
#include <functional>
#include <memory>

namespace sip {
class SIP;
}

namespace connectivity {

// "sipManager.instance", null when there is none.
std::shared_ptr<sip::SIP> sipEngine();

// The live calls the engine's call counter counts; 0 without an engine.
unsigned liveCallCount();

// Withdraws a request of the same name for the engine that has not run yet, then queues the work
// on "SipCoreThread" without waiting. False (logged) without an engine.
bool queueOnSipCoreThread(const QString& selector, std::function<void(sip::SIP&)> work);

// Runs the work on the main thread: at once when already there, else queued.
void onMainThread(std::function<void()> work);
bool isMainThread();

// A one-shot timer of the main thread's loop; schedule replaces a pending call.
class MainThreadTimer {
public:
    MainThreadTimer();
    ~MainThreadTimer();
    MainThreadTimer(const MainThreadTimer&) = delete;
    MainThreadTimer& operator=(const MainThreadTimer&) = delete;

    void schedule(double seconds, std::function<void()> work);
    void cancel();
    bool pending() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace connectivity
