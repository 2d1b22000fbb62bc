#pragma once
// Moves a function object onto a thread's event loop: a given thread, the main thread or a fresh
// background thread.
#include <functional>

class QThread;

namespace core {

class ThreadBlock {
public:
    using Block = std::function<void()>;

    // On the thread itself the block runs at once; otherwise it is queued there, not waited for.
    static void MCSM_performBlock(QThread* thread, Block block);
    // With wait set, the caller waits until the block ran (at once when called on the thread).
    static void MCSM_performBlockWaitUntilDone(QThread* thread, Block block, bool wait);
    // After the delay, timed on the caller's own loop, does MCSM_performBlock on the thread.
    static void MCSM_performBlockAfterDelay(QThread* thread, Block block, double delaySeconds);
    static void MCSM_performBlockOnMainThread(Block block);
    static void MCSM_performBlockInBackground(Block block);
    static void MCSM_runBlock(const Block& block);
};

} // namespace core
