#pragma once
// "useMultitasking" 1: the process stays running in the background by playing a silent sound
// ("silence30s.wav") in a loop at volume zero; each player plays it three times and is replaced
// by a fresh one at its end.
#include "connectivity/EngineAccess.h"
#include "sip/BackgroundMode.h"

#include <memory>
#include <mutex>

namespace platform {
class AudioPlayer;
}

namespace connectivity {

class BMKeepAlive : public sip::BackgroundMode {
public:
    static constexpr double kRestartAfterInterruption = 3.0;

    BMKeepAlive();
    ~BMKeepAlive() override;

    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void allCallsFinished() override;

    // Both run on the main thread, where the player lives.
    void enableKeepAwake();
    void disableKeepAwake();

    bool isPlaying() const;
    int playersMade() const;
    // The silent loop's current player (main thread), null when idle.
    platform::AudioPlayer* keepAwakePlayer() const;

private:
    struct Player;
    std::shared_ptr<Player> player;
};

} // namespace connectivity
