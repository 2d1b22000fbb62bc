#pragma once
// What a listener saw, recorded from any thread; the test thread waits for a predicate over it
// with a deadline instead of polling.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace testing_support {

// Predicates and readers run under the recorder's lock: they only look at the state, never call
// into the code under test (whose thread may be waiting to record).
template <class State> class EventRecorder {
public:
    // Changes the state under the lock and wakes every waiter.
    template <class Change> void record(Change&& change)
    {
        {
            std::lock_guard lock(mutex);
            std::forward<Change>(change)(state);
        }
        changed.notify_all();
    }

    // True once pred(state) holds; false when timeoutMs passed first.
    template <class Pred> [[nodiscard]] bool waitFor(Pred&& pred, int timeoutMs) const
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(std::as_const(state)); });
    }

    template <class Read> auto read(Read&& reader) const
    {
        std::lock_guard lock(mutex);
        return std::forward<Read>(reader)(std::as_const(state));
    }

    State snapshot() const
    {
        std::lock_guard lock(mutex);
        return state;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    State state{};
};

// The common case: a list of events in the order they came.
template <class Event> class EventLog : public EventRecorder<std::vector<Event>> {
public:
    void push(Event event)
    {
        this->record([&](std::vector<Event>& events) { events.push_back(std::move(event)); });
    }
    [[nodiscard]] bool waitForCount(size_t count, int timeoutMs) const
    {
        return this->waitFor([&](const std::vector<Event>& events) { return events.size() >= count; }, timeoutMs);
    }
    size_t size() const
    {
        return this->read([](const std::vector<Event>& events) { return events.size(); });
    }
};

} // namespace testing_support
