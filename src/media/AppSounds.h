#pragma once
// The application's short sounds (key tones, beeps) and the ringtone of an incoming call with its
// vibration. Class-level only: one ringtone player, one vibration timer and the latest short
// sound are process-wide. Playback work runs in request order on the SIP engine's
// "SipUserThread"; stopping the ringtone runs on the caller's thread under the same lock.
#include <QString>

#include <memory>

class QObject;

namespace media {

class AudioPlayback;

// What the sounds need of the SIP engine and the device; the engine's own by default.
class AppSoundsHost {
public:
    virtual ~AppSoundsHost() = default;
    // A context object on "SipUserThread"; null: nothing plays.
    virtual QObject* workContext() = 0;
    virtual unsigned activeCallCounter() = 0;
    // Plays the file to the local user beside the call audio, through the stack's sound device.
    virtual void playDuringCall(const QString& path) = 0;
    virtual void vibrate() = 0;
};

class AppSounds {
public:
    AppSounds() = delete;
    static constexpr int kVibrateIntervalMs = 2500;

    // Null goes back to the engine's host.
    static void setHost(std::shared_ptr<AppSoundsHost> host);

    static void playShortSound(const QString& path);
    static void playRingtone(const QString& path, bool onlyVibrate);
    static void stopPlayingRingtone();
    // Stops the ringtone and a short sound still playing, each with its media ticker thread: the
    // process calls it before it ends, so no sound thread logs while the statics go away.
    static void stopAllSounds();
    static void vibrate();

    // The current ringtone player and whether its vibration runs.
    static std::shared_ptr<AudioPlayback> ringPlayback();
    static bool isVibrating();
    // The latest short sound while it still plays.
    static std::shared_ptr<AudioPlayback> shortSoundPlayback();

private:
    static void playShortSoundTh(const QString& path);
    static void playRingtoneThAdvance(const QString& path, bool onlyVibrate);
};

} // namespace media
