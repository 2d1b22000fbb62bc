// Ringback, the ringing flag and one-shot WAV playback. While a call exists the stack owns the
// sound device, so every sound of a call is a bridge port joined to the device's port.
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "platform/Bundle.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/SIP.h"

#include <QFileInfo>

namespace sip {

// An empty name, or one with a slash or "..", gives an empty result, so a name can only pick a
// file directly inside the sounds folder.
QString SIP::bundleSound(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return {};
    const QString path = platform::Bundle::resourcesPath() + QStringLiteral("/sounds/") + name + QStringLiteral(".wav");
    return QFileInfo(path).isFile() ? path : QString();
}

// mRingbackON turns a repeated start into a no-op, so mRingbackCnt rises once per start and stop
// pair and the tone is joined to the device only when the count leaves 0.
void SIP::sip_ringback_start()
{
    std::lock_guard guard(ringbackLock);
    if (mRingbackON) {
        LOGI("sip_ringback_start -> ringback_on==YES");
        return;
    }
    mRingbackON = true;
    // A negative slot means there is no tone port. The count still rises then, which keeps it
    // balanced with the decrement in sip_ring_stop.
    if (mRingbackCnt++ == 0 && mRingbackSlot >= 0)
        onBridge([this](stack::AudioBridge& bridge) {
            if (!bridge.connect(mRingbackSlot, stack::AudioBridge::SoundPort))
                LOGE("sip_ringback_start: the ringback tone could not reach the sound device");
        });
}

void SIP::sip_ring_stop()
{
    {
        // The inner scope releases ringbackLock before the helper is asked for its call counters.
        std::lock_guard guard(ringbackLock);
        if (mRingbackON) {
            mRingbackON = false;
            if (--mRingbackCnt == 0 && mRingbackSlot >= 0)
                onBridge([this](stack::AudioBridge& bridge) {
                    (void)bridge.disconnect(mRingbackSlot, stack::AudioBridge::SoundPort);
                    // The next start begins with the first tone again.
                    (void)bridge.rewindTone(mRingbackSlot);
                });
            mRingbackCnt = std::max(0, mRingbackCnt);
        }
    }
    // The ringing flag stays on only while an incoming call is counted and no call is active: 1
    // incoming and 0 active keeps it, 1 and 1 clears it, and so does a missing helper.
    if (mRingON) {
        const auto helper = bsh();
        if (!helper || helper->activeIncomingCallCounter() == 0 || helper->activeCallCounter() > 0)
            mRingON = false;
    }
}

void SIP::sip_ring_start(bool)
{
    if (mRingON.exchange(true))
        LOGI("sip_ring_start->ringON==YES");
}

// The port is removed while its slot is still known. The slot of -1 then makes later starts and
// stops leave the bridge alone.
void SIP::sip_ring_deinit()
{
    std::lock_guard guard(ringbackLock);
    onBridge([this](stack::AudioBridge& bridge) {
        if (mRingbackSlot >= 0)
            bridge.removePort(mRingbackSlot);
    });
    mRingbackSlot = -1;
    mRingbackCnt = 0;
    mRingbackON = false;
}

void SIP::sip_wave_play(const QString& nameOrPath)
{
    registerThreadToPjsip();
    // A bundled sound of that name wins; anything else is tried as a file path exactly as given.
    QString path = bundleSound(nameOrPath);
    if (path.isEmpty()) {
        LOGI("sip_wave_play no %@", nameOrPath);
        path = nameOrPath;
    }
    int port = stack::AudioBridge::NoPort;
    onBridge([&](stack::AudioBridge& bridge) {
        // The end of the file comes on the stack's thread; the player goes on "SipCoreThread".
        port = bridge.addWavPlayer(path, false, [this](int ended) {
            LOGI("SIP_wave_play_callback %d", ended);
            // Queued, so the player is not removed from inside its own end-of-file callback.
            QMetaObject::invokeMethod(
                sipCoreThread()->context(), [this, ended] { closeWaveCallbackInfo(ended); }, Qt::QueuedConnection);
        });
        // A player that cannot be joined to the device is removed at once, and port goes back to
        // NoPort so that the failure branch below reports this case too.
        if (port != stack::AudioBridge::NoPort && !bridge.connect(port, stack::AudioBridge::SoundPort)) {
            LOGE("sip_wave_play: player %d could not reach the sound device", port);
            bridge.removePort(port);
            port = stack::AudioBridge::NoPort;
        }
    });
    if (port == stack::AudioBridge::NoPort) {
        LOGE("falied to pjsua_player_create %d", port);
        logStackError(QStringLiteral("sip_wave_play pjsua_player_create"), stack::code(stack::Status::NotFound));
    }
}

void SIP::closeWaveCallbackInfo(int playerPort)
{
    registerThreadToPjsip();
    bool destroyed = false;
    // A restarted bridge may have given the id to another kind of port.
    onBridge([&](stack::AudioBridge& bridge) {
        // The order of the checks matters: the kind is asked only for a port that exists, and only
        // a WAV player is removed.
        destroyed = bridge.hasPort(playerPort) && bridge.kind(playerPort) == stack::AudioBridge::PortKind::WavPlayer
            && bridge.removePort(playerPort);
    });
    LOGI("closeWaveCallbackInfo %d player destroyed %@", playerPort,
         destroyed ? QStringLiteral("OK") : QStringLiteral("NOK"));
}

} // namespace sip
