// Call recording: the call's remote audio and the microphone mixed into a WAV file in Documents,
// announced to both parties with a short sound. One recording at a time for the whole engine.
#include "core/Log.h"
#include "platform/Paths.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace sip {

namespace {
// "recording_<start time>.wav"; a second recording in the same second gets a number after it,
// so it never overwrites the first.
QString freeRecordingName(const QDir& folder)
{
    // Local time to the second, with dashes in place of colons, which Windows does not allow in
    // file names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    QString name = QStringLiteral("recording_%1.wav").arg(stamp);
    // With recording_X.wav present this tries recording_X_2.wav, then recording_X_3.wav, until a
    // name is free. The name is only looked up, not reserved; startRecording holds recorderLock
    // from here until the recorder has been created, so two starts cannot pick the same one.
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("recording_%1_%2.wav").arg(stamp).arg(n);
    return name;
}
} // namespace

// Plays a bundled sound to the call's port and to the local sound device. A negative callPort
// leaves out the far side. The recorder methods call this with recorderLock already held, so that
// lock must be one the same thread can take again.
void SIP::playAnnouncement(const QString& sound, int callPort)
{
    const QString path = bundleSound(sound);
    std::lock_guard guard(recorderLock);
    onBridge([&](stack::AudioBridge& bridge) {
        // The previous announcement's player stays on the bridge until the next announcement or
        // forgetRecorder removes it. It goes first, even when the new sound turns out to be
        // missing.
        if (mPlayer_id >= 0 && !bridge.removePort(mPlayer_id))
            LOGE("falied to pjsua_player_destroy %d", mPlayer_id);
        mPlayer_id = -1;
        if (path.isEmpty()) {
            LOGW("no \"%@\" sound in the bundle: no announcement", sound);
            return;
        }
        mPlayer_id = bridge.addWavPlayer(path, false);
        if (mPlayer_id < 0) {
            LOGE("falied to pjsua_player_create %d", mPlayer_id);
            return;
        }
        if (callPort >= 0 && !bridge.connect(mPlayer_id, callPort))
            LOGE("announcement %d could not reach call port %d", mPlayer_id, callPort);
        if (!bridge.connect(mPlayer_id, stack::AudioBridge::SoundPort))
            LOGE("announcement %d could not reach the sound device", mPlayer_id);
    });
}

// Needs readable call info and no recording in progress. The "recorder" notification goes out only
// if a recorder was created, while "mediaState" is posted for a non-null call in either case.
void SIP::startRecording(const std::shared_ptr<SipCall>& call)
{
    // PJSIP accepts calls only from threads it knows, so this comes before the first stack call.
    registerThreadToPjsip();
    const int callId = call ? call->callId() : -1;
    stack::CallInfo info;
    const bool haveInfo = readCallInfo(callId, &info);
    bool created = false;
    QString name;
    if (haveInfo) {
        std::lock_guard guard(recorderLock);
        if (mRecordingId >= 0) {
            // A second recorder would leave the first one's file unfinished.
            LOGE("startRecording: call %d is being recorded; call %d is not", mRecordedCallId, callId);
        } else {
            const QDir folder(platform::Paths::documents());
            name = freeRecordingName(folder);
            const QString path = folder.filePath(name);
            int callPort = stack::AudioBridge::NoPort;
            withMedia([&](stack::Endpoint& ep, stack::AudioBridge&) { callPort = ep.callPort(callId); });
            playAnnouncement(QStringLiteral("startRecord"), callPort);
            onBridge([&](stack::AudioBridge& bridge) {
                // A failed creation leaves the id negative, which the check above reads as no
                // recording, so a later start can try again.
                mRecordingId = bridge.addWavRecorder(path);
                if (mRecordingId < 0) {
                    LOGE("falied to pjsua_recorder_create %d", mRecordingId);
                    return;
                }
                mRec_port = mRecordingId;
                mRecordedCallId = callId;
                // A connection that fails is only logged: the recording goes on with whichever
                // side did connect.
                if (callPort < 0 || !bridge.connect(callPort, mRec_port))
                    LOGE("recorder %d does not hear call %d", mRec_port, callId);
                if (!bridge.connect(stack::AudioBridge::SoundPort, mRec_port))
                    LOGE("recorder %d does not hear the microphone", mRec_port);
                created = true;
            });
        }
    }
    // Reached after recorderLock is released, so this method does not hold it while observers are
    // told.
    if (created) {
        LOGI("recording call %d into %@", callId, name);
        QVariantMap userInfo = buildCallUserInfo(callId, nullptr, QStringLiteral("recorder"));
        userInfo.insert(QStringLiteral("recording"), name);
        userInfo.insert(QStringLiteral("sipCall"), QVariant::fromValue(call));
        postCallStateNotification(callId, nullptr, &userInfo, QStringLiteral("recorder"));
    }
    if (call) {
        if (created)
            call->setRecording(true);
        postCallStateNotification(callId, haveInfo ? &info : nullptr, nullptr, QStringLiteral("mediaState"));
    }
}

// Returns true only when this call was the one being recorded.
bool SIP::stopRecording(const std::shared_ptr<SipCall>& call)
{
    registerThreadToPjsip();
    const int callId = call ? call->callId() : -1;
    stack::CallInfo info;
    const bool haveInfo = readCallInfo(callId, &info);
    bool stopped = false;
    {
        std::lock_guard guard(recorderLock);
        // Only the recorded call stops its recording.
        if (mRecordingId >= 0 && mRecordedCallId == callId) {
            int callPort = stack::AudioBridge::NoPort;
            withMedia([&](stack::Endpoint& ep, stack::AudioBridge& bridge) {
                // Without call info the stop sound plays on the local sound device only.
                callPort = haveInfo ? ep.callPort(callId) : stack::AudioBridge::NoPort;
                // Removing the recorder finishes its file.
                if (!bridge.removePort(mRecordingId))
                    LOGE("falied to pjsua_recorder_destroy %d", mRecordingId);
            });
            // Only this id is cleared. mRec_port and mRecordedCallId keep their values, so a later
            // destroyRecorder for this call still reaches forgetRecorder, which removes the stop
            // sound's player.
            mRecordingId = -1;
            // Comes after the recorder's removal, so the stop sound is not part of the recording.
            playAnnouncement(QStringLiteral("stopRecord"), callPort);
            stopped = true;
        }
    }
    if (call) {
        if (stopped)
            call->setRecording(false);
        postCallStateNotification(callId, haveInfo ? &info : nullptr, nullptr, QStringLiteral("mediaState"));
    }
    return stopped;
}

// Drops the recorder without a sound, a notification or a change to the call's recording flag,
// unlike stopRecording.
void SIP::destroyRecorder(int callId)
{
    registerThreadToPjsip();
    std::lock_guard guard(recorderLock);
    // Another call's recording goes on.
    if (mRec_port >= 0 && mRecordedCallId == callId)
        forgetRecorder();
}

void SIP::forgetRecorder()
{
    std::lock_guard guard(recorderLock);
    onBridge([&](stack::AudioBridge& bridge) {
        for (const int port : {mRecordingId, mPlayer_id})
            if (port >= 0)
                bridge.removePort(port);
    });
    // Reset whatever removePort returned, so a port that could not be removed does not block the
    // next recording.
    mRecordingId = mRec_port = mPlayer_id = mRecordedCallId = -1;
}

} // namespace sip
