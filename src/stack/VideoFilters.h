#pragma once
// Our own video filters in the media engine: a generated test pattern that serves as a camera
// where none exists (and in tests), and the display filter every call's stream renders into, which
// hands the peer's pictures and our own preview to the call's VideoSink.
#include "stack/VideoTypes.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

struct _MSFactory;
struct _MSFilter;
struct msgb;

namespace stack {

// Registers both filters and the test-pattern camera with a new factory.
void registerVideoFilters(_MSFactory* factory);

// Names the stream is told to use.
extern const char* const kVideoDisplayFilter; // "SoftphoneVideoDisplay"
extern const char* const kTestPatternCamera; // camera name "Test pattern"
extern const char* const kTestPatternDriver; // "Softphone"

// What a display filter delivers to; shared by the stream that owns the filter and the filter.
class VideoOutput {
public:
    void setSink(std::shared_ptr<VideoSink> sink);
    void deliver(const VideoFrame& frame);
    quint64 shown() const { return m_shown.load(); }
    quint64 previews() const { return m_previews.load(); }
    // The peer's pictures per second over the last few seconds (0 before any).
    float shownFps() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::chrono::steady_clock::time_point> m_recent; // the peer's pictures, newest last
    std::shared_ptr<VideoSink> m_sink;
    std::atomic<quint64> m_shown{0};
    std::atomic<quint64> m_previews{0};
};

// Binds a display filter made by a stream to an output; false when it is not ours.
bool attachVideoOutput(_MSFilter* display, std::shared_ptr<VideoOutput> output);

// A mediastreamer2 picture message holding a copy of an I420 picture without gaps between rows.
msgb* newPictureMessage(const char* i420, int width, int height);

// One I420 frame of the test pattern: moving colour bars and a frame counter stripe.
QByteArray testPatternFrame(int width, int height, quint64 frameNumber);

} // namespace stack
