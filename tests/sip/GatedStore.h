#pragma once
// A message store for the engine's message intake whose commits wait at a gate the test opens:
// once (release) or for good (openGate). It records what it was handed and each batch's size,
// and can be told to refuse rows or to fail its commits.
#include "core/IOLayer.h"

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sip_test {

struct GatedStore : core::IOInSink {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false; // commits pass at once
    bool released = false; // the waiting commit passes
    bool atGate = false;
    bool commits = true;
    bool refusesRows = false;
    QStringList stored;
    std::vector<int> batchSizes;
    int inBatch = 0;

    void ioAddMessage(const QVariant& message) override { (void)ioStoreMessage(message); }
    bool ioStoreMessage(const QVariant& message) override
    {
        std::lock_guard lock(mutex);
        if (refusesRows)
            return false;
        stored << message.toString();
        ++inBatch;
        return true;
    }
    bool inOneCommit(const std::function<void()>& work) override
    {
        work();
        std::unique_lock lock(mutex);
        atGate = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [this] { return open || released; });
        atGate = false;
        released = false;
        batchSizes.push_back(inBatch);
        inBatch = 0;
        return commits;
    }
    [[nodiscard]] bool waitAtGate()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return atGate; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace sip_test
