/*
 * Keeps a recorded playback state and counts of play and pause requests, with one mutex around
 * each access so that state and counter change together. The remote-control flag is separate and
 * atomic.
 */
#include "platform/MediaPlayer.h"

#include <atomic>

namespace platform {

SystemMusicPlayer& SystemMusicPlayer::shared()
{
    static SystemMusicPlayer player;
    return player;
}

PlaybackState SystemMusicPlayer::playbackState() const { return locked(state); }

void SystemMusicPlayer::setPlaybackState(PlaybackState next)
{
    // Leaves the counters alone: they count play and pause calls, not state changes.
    std::lock_guard lock(mutex);
    state = next;
}

void SystemMusicPlayer::play()
{
    std::lock_guard lock(mutex);
    // Counts a call even when the state is already Playing.
    ++plays;
    state = PlaybackState::Playing;
}

void SystemMusicPlayer::pause()
{
    std::lock_guard lock(mutex);
    ++pauses;
    state = PlaybackState::Paused;
}

int SystemMusicPlayer::playCount() const { return locked(plays); }

int SystemMusicPlayer::pauseCount() const { return locked(pauses); }

void SystemMusicPlayer::reset()
{
    std::lock_guard lock(mutex);
    state = PlaybackState::Stopped;
    plays = pauses = 0;
}

namespace {
std::atomic_bool receivingRemoteControl{false};
} // namespace

void RemoteControlEvents::beginReceiving() { receivingRemoteControl = true; }
void RemoteControlEvents::endReceiving() { receivingRemoteControl = false; }
bool RemoteControlEvents::isReceiving() { return receivingRemoteControl; }

} // namespace platform
