/*
 * Plays short sounds and the ringtone through AudioPlayback objects and paces the vibration with a
 * timer. Play requests are queued to the host's work context, where a player is built around a
 * file in memory; during a call a short sound goes to the host instead. The shared state has two
 * locks: operation is taken first and spans a ringtone start or stop, mutex is held briefly around
 * the fields. host() and vibrate() take mutex themselves, so neither may be called with it held.
 */
#include "media/AppSounds.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/RunLoopingThread.h"
#include "media/AudioPlayback.h"
#include "media/Keys.h"
#include "platform/IdleTimerSwitch.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/Keys.h"
#include "sip/SIP.h"

#include <QTimer>

#include <mutex>

namespace media {

namespace {

// The default host. It asks for the SIP engine on each call and keeps no reference, so without an
// engine there is simply a null context, a count of 0 or no sound.
class EngineHost : public AppSoundsHost {
public:
    QObject* workContext() override
    {
        const auto engine = sip();
        return engine && engine->sipUserThread() ? engine->sipUserThread()->context() : nullptr;
    }
    unsigned activeCallCounter() override
    {
        const auto engine = sip();
        return engine && engine->bsh() ? engine->bsh()->activeCallCounter() : 0;
    }
    void playDuringCall(const QString& path) override
    {
        if (const auto engine = sip())
            engine->sip_wave_play(path);
    }
    void vibrate() override { LOGI("vibrate: this device does not vibrate"); }

private:
    static std::shared_ptr<sip::SIP> sip() { return core::Askable::askFor(sip::kSipManagerInstance); }
};

struct State {
    std::mutex operation; // a ringtone start or stop, whole
    std::mutex mutex;
    std::shared_ptr<AppSoundsHost> host;
    std::shared_ptr<AudioPlayback> ringPlayback;
    // Weak, since a short sound owns itself until its end; lock() gives null after that.
    std::weak_ptr<AudioPlayback> shortSoundPlayback;
    QTimer* vibrateTimer = nullptr; // lives on "SipUserThread"
};

State& state()
{
    static State s;
    return s;
}

std::shared_ptr<AppSoundsHost> host()
{
    std::lock_guard guard(state().mutex);
    if (!state().host)
        state().host = std::make_shared<EngineHost>();
    return state().host;
}

void onUserThread(std::function<void()> work)
{
    QObject* context = host()->workContext();
    if (!context) {
        LOGE("AppSounds: no SipUserThread, nothing plays");
        return;
    }
    // Queued even when the caller is already on that thread, so requests keep their order and the
    // caller does not wait for the sound device.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// Deleted on its own thread; a tick still queued finds it no longer current.
void dropTimerLocked()
{
    if (QTimer* timer = std::exchange(state().vibrateTimer, nullptr))
        timer->deleteLater();
}

std::shared_ptr<AudioPlayback> playerFor(const QString& path, bool loop)
{
    auto file = std::make_unique<InMemoryAudioFile>();
    if (file->open(path) != InMemoryAudioFile::Opened) {
        LOGE("failed to open %@", path);
        return nullptr;
    }
    file->setShouldLoop(loop);
    // Set playing before a graph exists, so the first tick already finds sound to copy.
    file->togglePlay();
    auto player = std::make_shared<AudioPlayback>();
    // A weak reference, so a player does not keep a replaced host alive; once the host is gone the
    // count reads 0.
    const std::weak_ptr<AppSoundsHost> weakHost = host();
    player->setLiveCallCount([weakHost] {
        const auto h = weakHost.lock();
        return h ? h->activeCallCounter() : 0u;
    });
    // A looping file has no end to report. The raw pointer stays valid because the player owns the
    // file.
    if (!loop)
        file->setOwner(player.get());
    player->setInMemoryAudioFile(std::move(file));
    return player;
}

// Switching the idle timer off and on again restarts it: the screen stays on while it rings.
void pokeIdleTimer()
{
    const QVariant provider = core::Askable::askForObject(sip::kApplicationIdleTimerDisabledProvider);
    // The provider may arrive as a shared pointer or as a bare QObject; the second form is tried
    // when the first gives null.
    std::shared_ptr<platform::IdleTimerSwitch> timer = core::as<platform::IdleTimerSwitch>(provider);
    platform::IdleTimerSwitch* plain
        = timer ? timer.get() : dynamic_cast<platform::IdleTimerSwitch*>(provider.value<QObject*>());
    if (!plain)
        core::ProgrammingError::raise(QStringLiteral("idleTimerPrv not in Askable"));
    // When the application itself holds the idle timer off, the final false below would switch it
    // on again, so nothing is touched.
    if (core::Askable::askForBool(media::kApplicationIsIdleTimerDisabled, false))
        return;
    plain->setIdleTimerDisabled(true);
    plain->setIdleTimerDisabled(false);
}

} // namespace

void AppSounds::setHost(std::shared_ptr<AppSoundsHost> next)
{
    std::lock_guard guard(state().mutex);
    state().host = std::move(next);
}

void AppSounds::playShortSound(const QString& path)
{
    onUserThread([path] { playShortSoundTh(path); });
}

void AppSounds::playRingtone(const QString& path, bool onlyVibrate)
{
    onUserThread([path, onlyVibrate] { playRingtoneThAdvance(path, onlyVibrate); });
}

void AppSounds::playShortSoundTh(const QString& path)
{
    const auto h = host();
    // The stack owns the sound device during a call.
    if (h->activeCallCounter() >= 1) {
        h->playDuringCall(path);
        return;
    }
    const auto player = playerFor(path, false);
    if (!player)
        return;
    // Must come before the graph starts: a very short file can end on the audio thread at once,
    // and filePlayFinished() has to find the self reference it releases.
    player->keepUntilFinished();
    {
        std::lock_guard guard(state().mutex);
        state().shortSoundPlayback = player;
    }
    if (!player->initAndStartAudioGraph())
        player->forgetSelf();
}

void AppSounds::playRingtoneThAdvance(const QString& path, bool onlyVibrate)
{
    LOGI("playRingtone");
    std::lock_guard whole(state().operation);
    const auto h = host();
    // The incoming call itself is counted.
    if (h->activeCallCounter() > 1) {
        LOGI("Not playing ringtone, activeCallCounter > 0");
        return;
    }
    std::unique_lock guard(state().mutex);
    // The old player goes before the new one starts.
    std::shared_ptr<AudioPlayback> old = std::move(state().ringPlayback);
    // Destroying the old player waits for its audio thread, so mutex is let go first; operation
    // still keeps a concurrent stop out.
    guard.unlock();
    old.reset();
    if (!onlyVibrate) {
        const auto player = playerFor(path, true);
        if (!player)
            return;
        if (!player->initAndStartAudioGraph())
            LOGE("playRingtone: nothing sounds for %@", path);
        guard.lock();
        state().ringPlayback = player;
        guard.unlock();
    }
    pokeIdleTimer();
    guard.lock();
    dropTimerLocked();
    if (!core::Askable::askForBool(sip::kApplicationSupportsTelephony, false))
        return;
    // Created on the work thread, so its ticks arrive there as well.
    auto* timer = new QTimer;
    timer->setInterval(kVibrateIntervalMs);
    // The lock ends with the inner block because vibrate() goes through host(), which takes the
    // same mutex.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        {
            std::lock_guard tick(state().mutex);
            if (state().vibrateTimer != timer)
                return;
        }
        vibrate();
    });
    state().vibrateTimer = timer;
    timer->start();
    // Unlocked for the same reason as in the tick. The direct call gives the first pulse now; the
    // timer's own first tick comes 2500 ms later.
    guard.unlock();
    vibrate();
}

void AppSounds::stopPlayingRingtone()
{
    std::lock_guard whole(state().operation);
    std::shared_ptr<AudioPlayback> player;
    {
        std::lock_guard guard(state().mutex);
        LOGI("stopPlayingRingtone %@",
             state().vibrateTimer ? QStringLiteral("<vibrateTimer>") : QStringLiteral("(null)"));
        player = std::move(state().ringPlayback);
        // togglePlay() flips the state, so a file that is not playing is left alone; a toggle
        // would start it.
        if (player && player->inMemoryAudioFile() && player->inMemoryAudioFile()->isPlaying())
            player->inMemoryAudioFile()->togglePlay();
        dropTimerLocked();
    }
    // Tears its graph down, outside the lock.
    player.reset();
}

void AppSounds::stopAllSounds()
{
    // Takes both locks itself, so none may be held here.
    stopPlayingRingtone();
    std::shared_ptr<AudioPlayback> shortSound;
    {
        std::lock_guard guard(state().mutex);
        shortSound = state().shortSoundPlayback.lock();
    }
    // It keeps itself until its end: it goes here, its graph torn down on this thread.
    if (shortSound)
        shortSound->forgetSelf();
    shortSound.reset();
    LOGI("All sounds stopped");
}

void AppSounds::vibrate() { host()->vibrate(); }

std::shared_ptr<AudioPlayback> AppSounds::ringPlayback()
{
    std::lock_guard guard(state().mutex);
    return state().ringPlayback;
}

bool AppSounds::isVibrating()
{
    std::lock_guard guard(state().mutex);
    return state().vibrateTimer != nullptr;
}

std::shared_ptr<AudioPlayback> AppSounds::shortSoundPlayback()
{
    std::lock_guard guard(state().mutex);
    return state().shortSoundPlayback.lock();
}

} // namespace media
