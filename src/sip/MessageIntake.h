#pragma once
// Received MESSAGEs on their way into the message store, off the stack's and the screens'
// threads: a bounded queue and a thread of its own that hands them to the message layer in
// batches, one commit per batch, and gives each its final answer once the commit is done. A 200
// thus means the message is stored; one the store could not keep gets a 500, so that its sender
// knows it was not taken (a sender that just hears nothing retries for half a minute first).
#include "stack/Types.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace core {
class IOLayer;
}

namespace sip {

class MessageIntake {
public:
    // The final answers to messages by their answer tokens, from the intake's thread: a batch's
    // together, once it is committed.
    using Answer = std::function<void(std::vector<stack::MessageAnswer> answers)>;
    static constexpr int kMaxQueued = 2000; // beyond, a burst is answered 503 at once
    static constexpr int kMaxBatch = 200;

    MessageIntake(std::shared_ptr<core::IOLayer> layer, Answer answer);
    ~MessageIntake();
    MessageIntake(const MessageIntake&) = delete;
    MessageIntake& operator=(const MessageIntake&) = delete;

    // From any thread; never waits for the store.
    void take(const stack::IncomingMessage& message);
    // Blocks until everything taken so far is answered (tests); false after timeoutMs.
    bool waitIdle(int timeoutMs);
    // Stores and answers what is queued, then ends the thread; what comes after is answered 503.
    // Idempotent; the destructor does it too.
    void stop();

private:
    void run();
    void storeBatch(std::deque<stack::IncomingMessage>& batch);

    const std::shared_ptr<core::IOLayer> layer;
    const Answer answer;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<stack::IncomingMessage> queue;
    bool busy = false;
    bool stopping = false;
    bool overflowing = false;
    std::thread worker;
};

} // namespace sip
