#pragma once
// The system's music player and its remote-control events, as the phone platform has them. A
// desktop plays nothing here: play and pause only change the recorded state, and a test (or a
// bridge to a desktop player) sets the state the callers see.
#include <mutex>

namespace platform {

enum class PlaybackState { Stopped, Playing, Paused, Interrupted, SeekingForward, SeekingBackward };

class SystemMusicPlayer {
public:
    static SystemMusicPlayer& shared();
    SystemMusicPlayer(const SystemMusicPlayer&) = delete;
    SystemMusicPlayer& operator=(const SystemMusicPlayer&) = delete;

    PlaybackState playbackState() const;
    void setPlaybackState(PlaybackState state);
    void play();
    void pause();
    int playCount() const;
    int pauseCount() const;
    void reset();

private:
    SystemMusicPlayer() = default;
    template <class T> T locked(const T& field) const
    {
        std::lock_guard lock(mutex);
        return field;
    }
    mutable std::mutex mutex;
    PlaybackState state = PlaybackState::Stopped;
    int plays = 0;
    int pauses = 0;
};

// Headset and lock-screen play/pause buttons reach the application once it asked for them.
class RemoteControlEvents {
public:
    static void beginReceiving();
    static void endReceiving();
    static bool isReceiving();
};

} // namespace platform
