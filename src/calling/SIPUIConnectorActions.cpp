// What the bridge does for each user action on a panel. A call id the bridge does not hold (a
// panel the screen still shows after its record went) is logged and dropped.
#include "calling/SIPUIConnector.h"

#include "calling/InCallMessaging.h"
#include "calling/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "platform/Device.h"
#include "sip/SipCall.h"
#include "sip/SipUri.h"

namespace calling {

// Tears the whole call screen down without hanging anything up: the calls are only let go of here.
// The message listener goes first, so no text is routed to a panel while the records are being
// dropped. After this, every action with an old call id ends in the "no record" branch.
void SIPUIConnector::uiWantToBeRemoved()
{
    LOGI("Call UI want to be removed");
    listenToMessages(false);
    callsUI->allCallsEnded();
    callsDict.clear();
    callsUI->dismiss();
    onParent = nullptr;
    platform::Device::current().setProximityMonitoringEnabled(false);
    proximityTimer.stop();
    stopSound();
    // The timer and the sensor connection both belong to this screen session. Resetting the handle
    // leaves no stale connection behind for a later session to mistake for a live one.
    QObject::disconnect(proximityWatch);
    proximityWatch = {};
}

void SIPUIConnector::speakerStateChangedTo(bool loudspeakerOn)
{
    if (callsDict.empty()) {
        LOGW("No calls in speakerStateChangedTo");
        return;
    }
    // The report carries no call id, so the switch is made through the oldest panel's call: the
    // map is ordered by id and begin() is the lowest one.
    callsDict.begin()->second.call->turnLoudSpeaker(loudspeakerOn);
}

void SIPUIConnector::microphoneStateChangedTo(bool microphoneOn)
{
    if (callsDict.empty()) {
        LOGW("No calls in microphoneStateChangedTo");
        return;
    }
    // The screen reports "microphone on" while the call takes "mute", hence the negation: true
    // from the screen becomes turnMute(false).
    callsDict.begin()->second.call->turnMute(!microphoneOn);
}

// The count is taken from the panel states rather than from the engine. With one active, two held
// and one ringing call it becomes 3, as ringing calls are not counted.
void SIPUIConnector::conferenceStartFromCall(int callId)
{
    const Record* record = recordFor(callId, "conferenceStartFromCall");
    if (!record)
        return;
    record->call->mergeAlltoConference();
    callsUI->makeConferenceFromCallID(callId);
    mConferenceCallsCount = countRecordsIn({CallViewState::Active, CallViewState::Hold, CallViewState::RemoteHold});
}

void SIPUIConnector::conferenceEndFromCall(int callId)
{
    const Record* record = recordFor(callId, "conferenceEndFromCall");
    if (!record)
        return;
    // A low count is only logged; the split still goes ahead, so the screen and the counter end up
    // without a conference in either case.
    if (mConferenceCallsCount < 2)
        LOGW("conferenceCallsCount<2 in state change of calls");
    record->call->splitConference();
    callsUI->endConference();
    mConferenceCallsCount = 0;
}

void SIPUIConnector::addCallToConference(int callId)
{
    const Record* record = recordFor(callId, "addCallToConference");
    if (!record)
        return;
    record->call->addToConf();
    callsUI->addCallToConference(callId);
    // Counted up by one here instead of recounted as in conferenceStartFromCall; endOnCall relies
    // on this number to tell when the conference is down to its last member.
    ++mConferenceCallsCount;
}

// The panel and the record turn to Ended before the engine is asked to hang up, so the user sees
// the end at once. Even an id without a record silences the sounds, since a ringing tone must not
// outlive its panel.
void SIPUIConnector::endOnCall(int callId)
{
    Record* record = recordFor(callId, "endOnCall");
    if (!record) {
        stopSound();
        return;
    }
    callsUI->callStateChanged(callId, CallViewState::Ended);
    record->callState = CallViewState::Ended;
    // A copy of the pointer, not a reference into the record: it keeps the call alive through
    // hangup() and the loop below, even if the record goes meanwhile. Membership is read first
    // because hanging up may end it.
    const auto call = record->call;
    const bool member = call->inConference();
    call->hangup();
    if (member) {
        // With three members the count drops to 2 and the conference stays. With two it drops to
        // 1, so the remaining member is split off, the screen leaves conference mode and the count
        // goes to 0.
        if (mConferenceCallsCount < 2)
            LOGW("conferenceCallsCount<2 in state change of calls");
        else
            --mConferenceCallsCount;
        // A conference of one is no conference: the last member goes back to a plain call.
        if (mConferenceCallsCount <= 1) {
            for (const auto& [id, other] : callsDict)
                if (other.call != call && other.call->inConference())
                    other.call->splitConference();
            callsUI->endConference();
            mConferenceCallsCount = 0;
        }
    }
    stopSound();
}

// Only takes the panel off the screen and stops the tones; the call is not hung up and the record
// is not erased here. Erasing a single record is the work of endedCallWasRemoved.
void SIPUIConnector::cancelOnCall(int callId)
{
    if (!recordFor(callId, "cancelOnCall"))
        return;
    callsUI->removeCall(callId);
    stopSound();
}

void SIPUIConnector::receiveOnCall(int callId, bool video)
{
    Record* record = recordFor(callId, "receiveOnCall");
    if (!record)
        return;
    // The panel turns active with the engine's report of the answered call, not before: an
    // answer that never goes out leaves the call ringing on the screen.
    record->call->accept(video);
    stopSound();
}

// Dials again under the same panel id: a new call is built from the old one and takes its place in
// the record. When none can be built, the record keeps the old call.
void SIPUIConnector::retryOnCall(int callId)
{
    Record* record = recordFor(callId, "retryOnCall");
    if (!record)
        return;
    const auto old = record->call;
    const auto again = sip::SipCall::initWithSipCall(old, old->sipManager());
    if (!again) {
        LOGE("retryOnCall: no new call for id %d", callId);
        return;
    }
    // Swapped in before dialling, so that a lookup by call object already finds this panel if
    // makeCall reports a state right away.
    record->call = again;
    again->makeCall(onParent);
}

// Hold and resume only ask the call; neither changes the panel's state here.
void SIPUIConnector::resumeOnCall(int callId)
{
    if (const Record* record = recordFor(callId, "resumeOnCall"))
        record->call->turnHold(false);
}

void SIPUIConnector::holdOnCall(int callId)
{
    if (const Record* record = recordFor(callId, "holdOnCall"))
        record->call->turnHold(true);
}

void SIPUIConnector::key(char key, int callId, std::function<void(bool sent)> sent)
{
    if (const Record* record = recordFor(callId, "key"))
        record->call->dtmf(key, std::move(sent));
}

void SIPUIConnector::endedCallWasRemoved(int callId)
{
    const Record* record = recordFor(callId, "endedCallWasRemoved");
    if (!record)
        return;
    // The last panel is going: the loudspeaker is switched off through its call now, because after
    // the erase there is no call left to do it with.
    if (callsDict.size() == 1)
        record->call->turnLoudSpeaker(false);
    // The record pointer is invalid from here on.
    callsDict.erase(callId);
}

void SIPUIConnector::startRecordingOnCall(int callId)
{
    const Record* record = recordFor(callId, "startRecordingOnCall");
    if (!record)
        return;
    // Starting and stopping go through the same toggle, so the two reports of a call have to
    // alternate for the panel and the recorder to agree.
    record->call->toggleRecorder();
    callsUI->startRecordingOnCall(callId);
}

void SIPUIConnector::stopRecordindOnCall(int callId)
{
    const Record* record = recordFor(callId, "stopRecordindOnCall");
    if (!record)
        return;
    record->call->toggleRecorder();
    callsUI->stopRecordingOnCall(callId);
}

void SIPUIConnector::addNewCallForContact(const QVariant&, const QVariant& item)
{
    const QString number = core::Transform::transform(item, calling::kContactCoreCallItemRaw).toString();
    // An empty number never matches a panel; it goes on to the branch that asks the item for a
    // call object of its own.
    const std::optional<int> id = number.isEmpty() ? std::nullopt : callIdForDstNumber(number);
    if (!id) {
        // The transformer hands the call back as an object reference, as to the dial pad.
        const auto call = core::as<sip::SipCall>(core::Transform::transform(item, calling::kCallableIntoSip));
        if (!call) {
            LOGW("addNewCallForContact: the item gives no call");
            return;
        }
        call->makeCall(onParent);
        return;
    }
    // One panel per number: the existing one comes to the front, dialled again when it ended.
    if (callsDict.at(*id).call->state().toInt() == 6)
        retryOnCall(*id);
    callsUI->makeCallFront(*id);
}

void SIPUIConnector::videoChangedOnCall(int callId, bool sendVideo)
{
    const Record* record = recordFor(callId, "videoChangedOnCall");
    if (!record)
        return;
    // A re-INVITE with the video line added, or refused; the screen follows the media state the
    // answer brings.
    LOGI("videoChangedOnCall: video %s on call %d", sendVideo ? "added" : "removed", callId);
    if (sendVideo)
        record->call->addVideoStream();
    else
        record->call->remVideoStream();
}

void SIPUIConnector::transferCall(int callId, const QVariant&, const QVariant& item)
{
    if (!item.isValid() || item.isNull())
        return;
    // Looked up only after the item proved usable, so a cancelled contact choice leaves no warning
    // about the call id.
    const Record* record = recordFor(callId, "transferCall:ForContact:andSubaccount:");
    if (!record)
        return;
    const QString number = core::Transform::transform(item, calling::kContactCoreCallItemRaw).toString();
    LOGV("PhoneProperty contactViewController %@", item);
    if (number.isEmpty()) {
        LOGW("transferCall: the item gives no number");
        return;
    }
    record->call->transferCall(number);
}

void SIPUIConnector::transferCall(int callId, const QString& destNumber)
{
    const auto it = callsDict.find(callId);
    if (it != callsDict.end())
        it->second.call->transferCall(destNumber);
}

void SIPUIConnector::sendMessage(const QString& text, int callId)
{
    if (text.isEmpty())
        return;
    const Record* record = recordFor(callId, "sendMessage");
    if (!record)
        return;
    if (!mMessaging) {
        LOGE("No SipSimpleMsgManager registered!");
        return;
    }
    const auto& call = *record->call;
    // The dialect is 0 when the destination begins with "int" and 1 otherwise: "int42" gives 0,
    // "4930" gives 1. The comparison is case-sensitive.
    const int dialect = sip::SipUri::getDst(call.remoteSipUri()).startsWith(QLatin1String("int")) ? 0 : 1;
    const QVariant message = mMessaging->sendText(call.remoteSipUri(), displayNameForSipCall(call), text, dialect);
    // An invalid value is the store's way of declining the text; nothing is added to the panel
    // then.
    if (!message.isValid()) {
        LOGW("sendMessage: the message store did not take the text for call %d", callId);
        return;
    }
    callsUI->newOutgoingMessage(message, callId);
    // Queued even though this already runs on the main thread, so the refresh comes after the
    // current screen event has finished.
    onMain([this] { refreshView(); }, true);
}

void SIPUIConnector::attachmentPickedToSend(const QVariantMap& picked, int callId, QObject*)
{
    const Record* record = recordFor(callId, "attachmentPickedToSend");
    if (!record)
        return;
    if (!mMessaging) {
        LOGE("No SipSimpleMsgManager registered!");
        return;
    }
    // A missing key gives an empty URL, which is not a local file, so a pick without a picture and
    // a remote address are both turned away by the check below.
    const QUrl file = picked.value(QStringLiteral("UIImagePickerControllerReferenceURL")).toUrl();
    if (!file.isLocalFile()) {
        LOGW("attachmentPickedToSend: no picture file was picked for call %d", callId);
        return;
    }
    const auto& call = *record->call;
    const QVariant message = mMessaging->sendPicture(call.remoteSipUri(), displayNameForSipCall(call), file);
    if (!message.isValid()) {
        LOGW("attachmentPickedToSend: the picture was not sent on call %d", callId);
        return;
    }
    callsUI->newOutgoingMessage(message, callId);
    onMain([this] { refreshView(); }, true);
}

} // namespace calling
