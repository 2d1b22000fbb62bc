#pragma once
// A call's video sink for the tests: counts the peer's pictures and the preview, keeps the last
// picture's size.
#include "stack/VideoTypes.h"

#include <mutex>

namespace stack_test {

class VideoFrames : public stack::VideoSink {
public:
    void onFrame(const stack::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        if (frame.local) {
            ++local;
            return;
        }
        ++remote;
        width = frame.width;
        height = frame.height;
        bytes = int(frame.i420.size());
    }
    int remoteFrames() const
    {
        std::lock_guard lock(mutex);
        return remote;
    }
    int localFrames() const
    {
        std::lock_guard lock(mutex);
        return local;
    }
    mutable std::mutex mutex;
    int remote = 0, local = 0, width = 0, height = 0, bytes = 0;
};

// Long enough for a loaded machine to set up both streams and decode the first pictures.
constexpr int kVideoWaitMs = 20000;

} // namespace stack_test
