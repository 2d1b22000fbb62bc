/*
 * Keeps the process awake by playing a silent file while the application is in the background
 * without a live call. The strategy hands its work to the main thread, where Player owns the audio
 * player and the restart timer. The end of a player leads straight back to enable(), and an
 * interruption leads there after a delay, so the loop goes on until disable() runs. enable()
 * itself starts with disable(), which leaves at most one player in place.
 */
#include "connectivity/BMKeepAlive.h"

#include "core/Log.h"
#include "platform/AudioPlayer.h"
#include "platform/AudioSession.h"
#include "platform/Bundle.h"
#include "platform/MediaPlayer.h"
#include "platform/PlatformApplication.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SIP.h"

#include <QMetaObject>
#include <atomic>

namespace connectivity {

namespace {

// The engine's counter answers when there is one; the platform's own state is asked only without
// it.
bool applicationActive()
{
    const auto engine = sipEngine();
    if (const auto counter = engine ? engine->bsh() : nullptr)
        return counter->appIsActive();
    return platform::PlatformApplication::instance().state() == platform::ApplicationState::Active;
}

QString silencePath() { return platform::Bundle::resourcesPath() + QStringLiteral("/sounds/silence30s.wav"); }

} // namespace

// The main thread's part, shared with the player's callbacks, which may outlive the strategy.
struct BMKeepAlive::Player : std::enable_shared_from_this<BMKeepAlive::Player> {
    std::unique_ptr<platform::AudioPlayer> keepAwakePlayer;
    MainThreadTimer restart;
    // Atomic, like the counter below, so that both can be read from other threads without a step
    // through the main thread.
    std::atomic<bool> playing{false};
    std::atomic<int> made{0};

    void disable()
    {
        LOGI("disableKeepAwake");
        // A restart still waiting after an interruption has to go too, or it would bring the sound
        // back after it was turned off.
        restart.cancel();
        if (keepAwakePlayer) {
            keepAwakePlayer->stop();
            keepAwakePlayer.reset();
        }
        playing = false;
    }

    void enable()
    {
        disable();
        LOGI("enableKeepAwake");
        const bool otherIsPlaying
            = platform::SystemMusicPlayer::shared().playbackState() == platform::PlaybackState::Playing;
        LOGI("enableKeepAwake otherIsPlaying %ld %f", long(otherIsPlaying), 1.0);
        auto& session = platform::AudioSession::shared();
        session.setCategory(platform::AudioCategory::Playback);
        // Mixing lets another application's music go on beside the silent sound; it is set before
        // the session is activated.
        session.setMixWithOthers(true);
        QString error;
        // A failed activation is logged and the player is tried all the same.
        if (!session.setActive(true, &error))
            LOGE(" error:%@", error);
        auto made = platform::AudioPlayer::create(silencePath(), &error);
        // The disable() above has already set playing to false, so a missing player is reported
        // correctly; the next attempt comes with the next enable().
        if (!made) {
            LOGE("keepAwakePlayer debugdescription %@ description %@ %@", error, error, error);
            return;
        }
        ++this->made;
        made->setVolume(0.0f);
        made->setNumberOfLoops(2);
        // The callbacks are stored in the audio player that this object owns. A strong capture
        // would close a circle and keep both alive for good.
        const std::weak_ptr<Player> weak = weak_from_this();
        made->onFinished = [weak](bool successfully) {
            if (const auto self = weak.lock())
                self->finished(successfully);
        };
        made->onBeginInterruption = [weak] {
            LOGI("audioPlayerBeginInterruption");
            if (const auto self = weak.lock())
                self->interrupted();
        };
        made->onEndInterruption = [weak] {
            LOGI("audioPlayerEndInterruption");
            if (const auto self = weak.lock())
                self->interrupted();
        };
        keepAwakePlayer = std::move(made);
        if (!keepAwakePlayer->prepareToPlay())
            LOGE("keepAwakePlayer failed prepareToPlay with settings : %@", keepAwakePlayer->settingsText());
        if (keepAwakePlayer->play()) {
            playing = true;
            LOGI("keepAwakePlayer playing with settings : %@", keepAwakePlayer->settingsText());
        } else {
            LOGE("keepAwakePlayer failed playing with settings : %@", keepAwakePlayer->settingsText());
        }
    }

    void finished(bool successfully)
    {
        LOGI("audioPlayerDidFinishPlaying successfully=%d", int(successfully));
        // The callback runs inside the finished player: it goes once the callback has returned.
        if (keepAwakePlayer)
            keepAwakePlayer.release()->deleteLater();
        // The old player has been released by now, so the disable() inside finds none and cannot
        // destroy the one whose callback is still running.
        enable();
        sip::BackgroundServiceAndAudioHelper::logAudioOutput(QStringLiteral("audioPlayerDidFinishPlaying"));
    }

    void interrupted()
    {
        // In front the process runs without the sound, so an interruption there needs no restart.
        if (applicationActive())
            return;
        const std::weak_ptr<Player> weak = weak_from_this();
        // Both the begin and the end of an interruption come here, and the later one replaces the
        // waiting restart. An interruption from 0 s to 2 s therefore gives one restart, at 5 s.
        restart.schedule(kRestartAfterInterruption, [weak] {
            if (const auto self = weak.lock())
                self->enable();
        });
    }
};

BMKeepAlive::BMKeepAlive()
    : player(std::make_shared<Player>())
{
}

BMKeepAlive::~BMKeepAlive()
{
    // The player lives on the main thread and goes there.
    onMainThread([player = player] { player->disable(); });
}

void BMKeepAlive::applicationDidEnterBackground()
{
    LOGI("applicationDidEnterBackground");
    BackgroundMode::applicationDidEnterBackground();
    beginBackgroundTask(QStringLiteral("BMKeepAlive"));
    // With a call live nothing starts here; allCallsFinished starts the sound once the last call
    // is over.
    if (liveCallCount() == 0)
        enableKeepAwake();
    // The remaining time is asked on the thread of the application object, directly if this is
    // already that thread.
    QMetaObject::invokeMethod(&platform::PlatformApplication::instance(), [] {
        LOGI("applicationDidEnterBackground timeRemaining %f",
             platform::PlatformApplication::instance().backgroundTimeRemaining());
    });
}

void BMKeepAlive::applicationWillEnterForeground()
{
    LOGI("applicationWillEnterForeground");
    BackgroundMode::applicationWillEnterForeground();
    disableKeepAwake();
}

void BMKeepAlive::allCallsFinished()
{
    LOGI("allCallsFinished");
    BackgroundMode::allCallsFinished();
    // Calls can also end while the application is in front, where the silent sound is not wanted.
    if (liveCallCount() == 0 && !applicationActive())
        enableKeepAwake();
}

void BMKeepAlive::enableKeepAwake()
{
    onMainThread([player = player] { player->enable(); });
}

void BMKeepAlive::disableKeepAwake()
{
    onMainThread([player = player] { player->disable(); });
}

bool BMKeepAlive::isPlaying() const { return player->playing; }

int BMKeepAlive::playersMade() const { return player->made; }

platform::AudioPlayer* BMKeepAlive::keepAwakePlayer() const { return player->keepAwakePlayer.get(); }

} // namespace connectivity
