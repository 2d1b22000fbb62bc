#pragma once
// Plays one in-memory sound file on a sound card outside calls, through a small mediastreamer2
// graph of its own: the file as the source, a resampler where the card wants another rate or
// channel count, the card's writer, on a ticker of its own (the audio thread). The render step
// only copies from memory. A short sound's player owns itself until its file ends and is then
// released on a background thread, never on the audio thread.
#include "media/InMemoryAudioFile.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct _MSFilter;
struct _MSTicker;

namespace stack {
class MediaEngine;
}

namespace media {

class AudioPlayback : public InMemoryAudioFileProtocol, public std::enable_shared_from_this<AudioPlayback> {
public:
    // Where players play: the engine's sound card by id ("Test: x", "ALSA: default device"),
    // empty for the engine's default playback card. Without an engine given, one is made on first
    // use.
    static void setOutput(std::shared_ptr<stack::MediaEngine> engine, const QString& cardId = {});

    AudioPlayback();
    ~AudioPlayback() override;
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    void setInMemoryAudioFile(std::unique_ptr<InMemoryAudioFile> file);
    InMemoryAudioFile* inMemoryAudioFile() const { return file.get(); }
    // The engine's live-call count; the loudspeaker route is taken only without a call.
    void setLiveCallCount(std::function<unsigned()> count) { liveCalls = std::move(count); }

    void setupAudioSession();
    // False, with the failing step logged, when nothing will play.
    bool initAndStartAudioGraph();
    void cleanUp();
    // The player keeps itself until its file ends (or forgetSelf()).
    void keepUntilFinished();
    void forgetSelf();

    void filePlayFinished() override;
    // The graph's source step, on the audio thread.
    void render(void* out, uint32_t bytes, uint32_t frames);

private:
    void tearDownLocked();

    std::mutex lock; // the graph
    _MSTicker* ticker = nullptr;
    _MSFilter* source = nullptr;
    _MSFilter* resampler = nullptr;
    _MSFilter* writer = nullptr;
    std::shared_ptr<stack::MediaEngine> engine;
    std::unique_ptr<InMemoryAudioFile> file;
    std::function<unsigned()> liveCalls;

    std::mutex selfLock;
    std::shared_ptr<AudioPlayback> self;
};

} // namespace media
