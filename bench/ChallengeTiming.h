#pragma once
// The time from a 401/407 leaving the challenger to the request coming back with credentials,
// for benches whose challenger or relay runs on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class ChallengeTiming {
public:
    using Clock = std::chrono::steady_clock;

    // Forgets the last challenge and its answer, before the next request.
    void reset()
    {
        std::lock_guard lock(mutex);
        challengedAt.reset();
        delay.reset();
        refused = false;
    }
    void challenged(Clock::time_point at)
    {
        std::lock_guard lock(mutex);
        challengedAt = at;
    }
    // A request came at `at`: the answer to the challenge if it is the first one since.
    void requested(Clock::time_point at)
    {
        {
            std::lock_guard lock(mutex);
            if (challengedAt && !delay)
                delay = at - *challengedAt;
        }
        changed.notify_all();
    }
    // The answer's credentials were wrong.
    void refuse()
    {
        {
            std::lock_guard lock(mutex);
            refused = true;
        }
        changed.notify_all();
    }
    // The delay of the latest challenge's answer once it came; false after timeoutMs or when
    // the answer was refused.
    bool waitDelay(Clock::duration* out, int timeoutMs)
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return delay || refused; })
            || refused)
            return false;
        *out = *delay;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> challengedAt;
    std::optional<Clock::duration> delay;
    bool refused = false;
};
