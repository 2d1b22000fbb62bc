/*
 * Takes incoming messages off the caller's thread and stores them in batches on a worker thread,
 * answering each with a status code. The queue and its flags are shared under one mutex, which the
 * worker releases while it stores and answers. The answer callback runs on the worker for stored
 * batches and on the caller's thread for refusals, so it must cope with both.
 */
#include "sip/MessageIntake.h"

#include "core/IOLayer.h"
#include "core/Log.h"
#include "sip/SipMessageChannel.h"

#include <pthread.h>

namespace sip {

MessageIntake::MessageIntake(std::shared_ptr<core::IOLayer> layer, Answer answer)
    : layer(std::move(layer))
    , answer(std::move(answer))
{
    worker = std::thread([this] { run(); });
}

MessageIntake::~MessageIntake() { stop(); }

// Can be called repeatedly, as the destructor does after an explicit stop: once joined, the thread
// is no longer joinable. It must not be called from the worker, which cannot join itself.
void MessageIntake::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
    }
    if (worker.joinable())
        worker.join();
}

void MessageIntake::take(const stack::IncomingMessage& message)
{
    std::unique_lock lock(mutex);
    if (stopping || int(queue.size()) >= kMaxQueued) {
        // Only the first refusal of a run is logged; the flag is reset once the worker has emptied
        // the queue.
        const bool first = !overflowing;
        overflowing = true;
        lock.unlock();
        if (first)
            LOGW("MESSAGE %@: %d messages wait for the store, answered 503 until it catches up", message.callId,
                 kMaxQueued);
        answer({{message.answerToken, 503}});
        return;
    }
    queue.push_back(message);
    wake.notify_all();
}

bool MessageIntake::waitIdle(int timeoutMs)
{
    std::unique_lock lock(mutex);
    // An empty queue is not enough, since a batch already taken out may still be being stored;
    // busy covers that time.
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return queue.empty() && !busy; });
}

void MessageIntake::run()
{
    pthread_setname_np(pthread_self(), "SipMessageStore");
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // What was taken before the stop is still stored and answered.
        if (queue.empty()) {
            idle.notify_all();
            return;
        }
        // What arrived meanwhile goes in one commit.
        std::deque<stack::IncomingMessage> batch;
        while (!queue.empty() && int(batch.size()) < kMaxBatch) {
            batch.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        if (queue.empty())
            overflowing = false;
        busy = true;
        lock.unlock();
        storeBatch(batch);
        lock.lock();
        busy = false;
        if (queue.empty())
            idle.notify_all();
    }
}

void MessageIntake::storeBatch(std::deque<stack::IncomingMessage>& batch)
{
    std::vector<int> codes(batch.size(), 200);
    auto work = [&] {
        for (size_t i = 0; i < batch.size(); ++i)
            if (!SipMessageChannel::deliver(*layer, batch[i]))
                codes[i] = 500;
    };
    const auto sink = layer->inSink();
    // Without a sink the work runs directly and counts as committed, leaving the codes to the
    // single deliveries.
    const bool committed = sink ? sink->inOneCommit(work) : (work(), true);
    if (!committed)
        LOGE("A batch of %d received messages could not be committed: 500", int(batch.size()));
    std::vector<stack::MessageAnswer> answers;
    answers.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        // A failed commit overrides the single results: codes of 200, 500, 200 all become 500,
        // because nothing in the batch may be confirmed as stored.
        const int code = committed ? codes[i] : 500;
        if (code != 200)
            LOGW("MESSAGE %@ from %@ not stored: %d", batch[i].callId, batch[i].from, code);
        answers.push_back({batch[i].answerToken, code});
    }
    answer(std::move(answers));
}

} // namespace sip
