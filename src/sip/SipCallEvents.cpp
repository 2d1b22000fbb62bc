// Call events from the stack: the call object of an incoming call, the busy rule, ringing, every
// state and media change, hold transactions, transfers and replaced calls. Each event ends in one
// call-state notification: the call object first, then every delegate.
#include "core/Askable.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "platform/PlatformApplication.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/CallVideoWindows.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/OfflineHistoryProtocol.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "sip/SipLocalNotificationProtocol.h"
#include "sip/SipOwnImplementationProtocol.h"
#include "sip/SipStateDelegateProtocol.h"
#include "sip/SipUri.h"
#include "stack/SipAddress.h"

#include <future>

namespace sip {

namespace {

// The tags travel in the "sourceTag" entry of the notification dictionary, so that a receiver can
// tell a call-state report from a media report or a refused video offer, although they all arrive
// through handleSIPEvent with the same second argument.
const QString kCallStateTag = QStringLiteral("callState");
const QString kMediaStateTag = QStringLiteral("mediaState");
const QString kVideoOfferTag = QStringLiteral("mediaStateVideoOffer");
// Key of the repeating reminder: the same string has to go to performSelector and
// cancelPerformSelector, or the pending reminder would not be found and cancelled.
const QString kReminder = QStringLiteral("rescheduleLocalNotificationForIncomingCall");
constexpr double kReminderSeconds = 30.0;
constexpr int kReminderWaitMs = 2000;

// A 0 reads as "off" in this code: the multitasking switch and both volume boosts are compared
// with >= 1 or > 0 before they have any effect.
int userDefaultsInt(const QString& key) { return platform::UserDefaults::standard().object(key).toInt(); }
bool userDefaultsBool(const QString& key) { return platform::UserDefaults::standard().boolValue(key); }

// Looked up again at each use rather than kept, and may come back null; the callers then fall back
// to a built-in rule of their own.
std::shared_ptr<SipOwnImplementationProtocol> strategy() { return core::Askable::askFor(sip::kSipOwnImplementation); }

// The call object a report carries; a dialled call learns its stack id from its first report.
SipCallRef callOf(int callId, const stack::CallInfo& info)
{
    // The cast is unchecked, so nothing but a SipCall may be stored as a call's user data. The
    // result is null while no object is attached.
    auto call = std::static_pointer_cast<SipCall>(info.data());
    // Only a negative id, one not yet assigned, is filled in. An object marked as transferred is
    // left alone, because on_call_replaced sets its id itself.
    if (call && call->callId() < 0 && !call->transfered())
        call->setCallId(callId);
    return call;
}

bool offlineHistoryCalls()
{
    return core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.calls")).toBool();
}

} // namespace

// --- listener entries ---------------------------------------------------------------------

void SIP::onIncomingCall(int call, const stack::CallInfo& info, const stack::IncomingRequest&)
{
    // A report naming a replaced call (index 0 or higher) must not create a second call object or
    // ring: on_call_replaced moves the existing object over to the new call instead.
    trace(QStringLiteral("on_incoming_call"), {{"acc_id", info.account}, {"call_id", call}}, [&] {
        if (info.replacedCall >= 0)
            on_call_replaced(info.replacedCall, call);
        else
            on_incoming_call(info.account, call, info);
    });
}

void SIP::onCallSdpCreated(int call, const stack::CallInfo& info)
{
    trace(QStringLiteral("on_call_sdp_created"), {{"call_id", call}}, [&] { on_call_sdp_created(call, info); });
}

void SIP::onCallState(int call, const stack::CallInfo& info)
{
    trace(QStringLiteral("on_call_state"), {{"call_id", call}, {"state", int(info.state)}},
          [&] { on_call_state(call, info); });
}

void SIP::onCallMediaState(int call, const stack::CallInfo& info)
{
    trace(QStringLiteral("on_call_media_state"), {{"call_id", call}}, [&] { on_call_media_state(call, info); });
}

void SIP::onCallTransactionState(int call, const stack::TransactionEvent& event)
{
    trace(QStringLiteral("on_call_tsx_state"),
          {{"call_id", call}, {"method", event.method}, {"status_code", event.statusCode}},
          [&] { on_call_tsx_state(call, event); });
}

void SIP::onTransferProgress(int call, const stack::TransferProgress& progress)
{
    trace(QStringLiteral("on_call_transfer_status"),
          {{"call_id", call}, {"status_code", progress.statusCode}, {"final", progress.final}},
          [&] { on_call_transfer_status(call, progress); });
}

// Answers at once, on the calling thread, whether the stack may follow a transfer asked for by the
// peer. An unknown call, an unreadable address or a different host all end in a refusal.
bool SIP::onTransferRequest(int call, const QString& target)
{
    // A stop in progress refuses rather than waits.
    std::unique_lock guard(stackLock, std::try_to_lock);
    if (!guard.owns_lock() || !mEndpoint)
        return false;
    stack::CallInfo info;
    if (!mEndpoint->callInfo(call, &info))
        return false;
    const auto account = stack::parseSipAddress(mEndpoint->accountInfo(info.account).id);
    const auto to = stack::parseSipAddress(target);
    // Both addresses must parse before the hosts are compared, and letter case does not matter:
    // hosts "PBX" and "pbx" match. Only the host counts; user and port play no part in the
    // comparison.
    const bool sameDomain = account && to && account->host.compare(to->host, Qt::CaseInsensitive) == 0;
    LOGI("transfer request of call %d to %@: %@", call, target,
         sameDomain ? "taken" : "refused, not the account's domain");
    return sameDomain;
}

// --- handlers -----------------------------------------------------------------------------

void SIP::on_incoming_call(int accId, int callId, const stack::CallInfo& info)
{
    LOGI(" ####on_incoming_call conf list");
    LOGI("Incoming call from %@!!", info.remoteUri);
    QVariantMap dict = buildCallUserInfo(callId, &info, kCallStateTag);
    LOGI("on_incoming_call %@", dict);
    const auto finally = qScopeGuard([] { LOGI("on_incoming_call finally"); });

    SipCallRef call;
    if (const auto own = strategy())
        call = own->createSipCall();
    else
        call = SipCall::create(this);
    if (!call) {
        LOGE("No SipCall implementation");
        return;
    }
    call->setCallId(callId);
    call->setIncomingCall(true);
    // Media is not active yet at this point, so "hasVideo" comes from the number of video lines
    // the peer offered, and is true only if the "videoCall" setting allows video as well.
    call->setVideo(dict.value(QStringLiteral("hasVideo")).toBool());
    call->setCallIdFromSip(info.callId);
    call->setRemoteSipUri(info.remoteUri);
    call->setMySipUri(info.localUri);
    // An empty result from withEndpoint is treated as NotFound. Without an attached object the
    // later events could not find this call, so the handler gives up before anything has been
    // announced or rung.
    const stack::Status attached = withEndpoint([&](stack::Endpoint& ep) {
                                       return ep.setCallUserData(callId, call);
                                   }).value_or(stack::Status::NotFound);
    if (!stack::ok(attached)) {
        LOGE("SIP: on_incoming_call pjsua_call_set_user_data: %d", stack::code(attached));
        return;
    }
    (void)accId;
    // The first dictionary was made before the call object existed. It is built again now that the
    // object is attached, because its "SipCall" entry is read from the report's user data.
    dict = buildCallUserInfo(callId, &info, kCallStateTag);
    postCallState(QStringLiteral("CallIncoming"), call);

    const auto counter = bsh();
    // The limit is 2 because the new call, already announced, counts as one being set up: a second
    // one means another call is still in that phase. The fallback values 1 and 0 stand for this
    // call alone, so without a counter no call is refused here.
    const unsigned settingUp = counter ? counter->activeNotConnectedCounter() : 1;
    const unsigned cellular = counter ? counter->activeGsmCallsCount() : 0;
    if (settingUp >= 2 || cellular > 0) {
        LOGI("busy: %d calls being set up, %d cellular calls: 486", settingUp, cellular);
        // The object gets its state before the hangup, since this path returns without reaching
        // postCallStateNotification. The hangupBySip mark has to be set before hangup():
        // callDisconnected and on_call_media_state test it so that the end of this refused call
        // does not silence the ring of the other one.
        call->updateState(dict);
        call->setHangupStatus(486);
        call->setHangupBySip(true);
        call->hangup();
        return;
    }
    // Sent last in both branches, after the notification has been posted. A failure is logged and
    // nothing is undone: the call stays announced and goes on ringing locally.
    const auto ring180 = [&] {
        const stack::Status ringing = withEndpoint([&](stack::Endpoint& ep) {
                                          return ep.answerCall(callId, 180);
                                      }).value_or(stack::Status::NotFound);
        if (!stack::ok(ringing))
            LOGE("SIP: on_incoming_call: %d", stack::code(ringing));
    };
    if (userDefaultsInt(QStringLiteral("useMultitasking")) >= 1 && !appIsActive()) {
        LOGI("application state %d", int(platform::PlatformApplication::instance().state()));
        const QVariantMap reminder{{QStringLiteral("call-id"), info.callId}};
        // Waited for, but never for long: "SipCoreThread" may itself be stopping the stack.
        auto done = std::make_shared<std::promise<void>>();
        // The promise is shared between this function and the queued task because the task may run
        // after the wait has timed out and this frame is gone; a promise on the stack would then
        // be written to after its end.
        std::future<void> ran = done->get_future();
        QMetaObject::invokeMethod(
            mSipCoreThread->context(),
            [this, reminder, done] {
                rescheduleLocalNotificationForIncomingCall(reminder);
                done->set_value();
            },
            Qt::QueuedConnection);
        // A timeout does not cancel the task, which stays queued and may still show the
        // notification later. The call goes on to ring either way.
        if (ran.wait_for(std::chrono::milliseconds(kReminderWaitMs)) != std::future_status::ready)
            LOGW("the incoming-call notification did not run in time");
        postCallStateNotification(callId, &info, &dict, kCallStateTag);
        sip_ring_start(true);
        ring180();
    } else {
        // Equal counters mean that all active calls are incoming ones, so the full ring is used: 1
        // active and 1 incoming rings. With 2 active and 1 incoming there is a call of another
        // kind, and a short beep is played in place of the ring.
        if (!counter || counter->activeCallCounter() == counter->activeIncomingCallCounter()) {
            sip_ring_start();
        } else {
            LOGI("Beep beep");
            sip_wave_play(QStringLiteral("beepbeep1s"));
        }
        postCallStateNotification(callId, &info, &dict, kCallStateTag);
        ring180();
    }
    LOGI(" ####after on_incoming_call conf list");
}

// Shows the notification and schedules itself again after kReminderSeconds. The chain ends by
// itself: as soon as no incoming call is left, or the next one has a different SIP call id from
// the one in the data, it returns before scheduling.
void SIP::rescheduleLocalNotificationForIncomingCall(const QVariantMap& data)
{
    // Cancelling first keeps a single reminder pending under this key, also when a new call starts
    // the chain while an older timer is still running.
    mSipCoreThread->cancelPerformSelector(kReminder, this);
    const auto counter = bsh();
    if (!counter || counter->activeIncomingCallCounter() == 0)
        return;
    const SipCallRef next = counter->nextIncomingSipCall();
    if (!next || next->callIdFromSip().value_or(QString()) != data.value(QStringLiteral("call-id")).toString())
        return;
    // The third argument is 0 for a ringing call, whereas notifyEndedInBackground passes 1 for one
    // that has ended. A missing handler skips this showing but does not stop the reminder.
    if (const auto handler = localNotificationHandler())
        handler->notifyBySipURI(next->remoteSipUri(), next->callIdFromSip().value_or(QString()), 0, data);
    mSipCoreThread->performSelector(
        kReminder, this, [this, data] { rescheduleLocalNotificationForIncomingCall(data); }, kReminderSeconds);
}

void SIP::on_call_sdp_created(int callId, const stack::CallInfo& info)
{
    // Lets a dialled call enter the normal state handling while it is still in the Null state.
    // on_call_state then gives the object its id through callOf and posts CallDialing; reports in
    // other states or for incoming calls are ignored here.
    if (info.state == stack::CallState::Null && info.role == stack::CallRole::Caller)
        on_call_state(callId, info);
}

void SIP::on_call_state(int callId, const stack::CallInfo& info)
{
    LOGI(" ####on_call_state conf list");
    const SipCallRef call = callOf(callId, info);
    // Taken before the state is handled, so the delegates see values such as "mute" and
    // "loudspeaker" as they were when the report came, even if callDisconnected resets them in
    // between.
    const QVariantMap dict = buildCallUserInfo(callId, &info, kCallStateTag);
    LOGI("#####Call %d state=%@ sipCall %p", callId, info.stateText, call.get());
    const bool outgoing = info.role == stack::CallRole::Caller;
    switch (info.state) {
    case stack::CallState::Disconnected: callDisconnected(callId, info, call); break;
    case stack::CallState::Calling: postCallState(QStringLiteral("CallConnecting"), call); break;
    case stack::CallState::Early:
        // Incoming calls are skipped because on_incoming_call has already started their ring; the
        // tone here is the one the caller hears while the other side is alerted.
        if (outgoing)
            startRingbackIfAlerting(info, call);
        break;
    case stack::CallState::Confirmed:
        // For an outgoing call this ends the ringback. An incoming call has its ring stopped by
        // stopRingOnMedia, when its media state arrives.
        if (outgoing) {
            LOGI("PJSIP_INV_STATE_CONFIRMED arrived stopping ring");
            sip_ring_stop();
        }
        break;
    case stack::CallState::Null:
        // Returning here also skips the notification at the end: an incoming call in the Null
        // state is not reported to the delegates.
        if (!outgoing) {
            LOGI("PJSIP_INV_STATE_NULL and ROLE_UAS");
            return;
        }
        postCallState(QStringLiteral("CallDialing"), call);
        break;
    default: break;
    }
    postCallStateNotification(callId, &info, &dict, kCallStateTag);
}

// Clears up after a call in two parts. The first runs for every ended call and releases windows,
// recorder, tone generator and hold entry; the second, with the slot, the beep and the background
// notification, is left out when the user hung up.
void SIP::callDisconnected(int callId, const stack::CallInfo& info, const SipCallRef& call)
{
    if (call) {
        call->setVideoPreviewWindow({});
        call->setVideoWindow({});
    }
    callDump(callId);
    const auto counter = bsh();
    // Mute and loudspeaker are shared by all calls, so they are reset only when no other call is
    // counted. The counter is read before CallDisconnected is posted, hence a count of 1 passes as
    // well as 0: it can be the ending call itself.
    if (!counter || counter->activeCallCounter() <= 1)
        resetMuteAndLoudspeaker();
    // A call the program refused, such as a busy one, must leave the ring alone, because it may
    // belong to another call that is still ringing.
    if (!call || !call->hangupBySip())
        sip_ring_stop();
    postCallState(QStringLiteral("CallDisconnected"), call);
    if (offlineHistoryCalls())
        postCallStateToOfflineHistory(QStringLiteral("CallDisconnected"), call);
    destroyRecorder(callId);
    sip_call_deinit_tonegen(callId);
    hold_removeCallid(callId);
    const bool byUser = call && call->hangupByUser();
    if (!byUser && info.mediaDirection != stack::MediaDirection::Inactive && info.confSlot > 0)
        disconnectConfSlot(info.confSlot, callId);
    if (byUser)
        return;
    const bool active = appIsActive();
    // Code 200 is a normal end and 487 a cancelled request, so neither beeps. A call that ends
    // with 486, for example, gives the beep, provided the application is in the foreground.
    if (active && info.lastStatusCode != 200 && info.lastStatusCode != 487) {
        LOGI("Beep beep");
        sip_wave_play(QStringLiteral("beepbeep1s"));
    }
    if (userDefaultsInt(QStringLiteral("useMultitasking")) > 0 && !active)
        notifyEndedInBackground(info, call);
}

void SIP::notifyEndedInBackground(const stack::CallInfo& info, const SipCallRef& call)
{
    const auto handler = localNotificationHandler();
    if (!handler)
        return;
    // Whole seconds are compared, so an incoming call counts as missed below one second of
    // connection: 999 ms gives 0 and is missed, 1000 ms gives 1 and is not.
    const bool missed = info.role == stack::CallRole::Callee && info.connectDurationMs / 1000 == 0;
    handler->notifyBySipURI(call ? call->remoteSipUri() : info.remoteUri, info.callId, 1,
                            {{QStringLiteral("call-id"), info.callId}, {QStringLiteral("missde"), missed}});
}

void SIP::startRingbackIfAlerting(const stack::CallInfo& info, const SipCallRef& call)
{
    // A strategy object decides alone if there is one. Otherwise the local tone needs a 180 or 183
    // with media status 0: a 183 that brings media with it starts no tone, so that it does not
    // cover the audio the other side sends.
    const int media = int(info.mediaStatus);
    if (const auto own = strategy()) {
        if (own->shouldEnableRingbackNow(int(info.state), media, info.lastStatusCode, call))
            sip_ringback_start();
    } else if ((info.lastStatusCode == 180 || info.lastStatusCode == 183) && media == 0) {
        sip_ringback_start();
    }
}

// Sorts a media change into sound present or sound gone. A call the user has hung up takes the
// second path even with active media, so that it is not connected to the sound card again. The
// notification gets no ready-made dictionary and is therefore built last, after mute, loudspeaker
// and windows have changed.
void SIP::on_call_media_state(int callId, const stack::CallInfo& info)
{
    LOGI("CD on_call_media_state");
    callDump(callId);
    const SipCallRef call = callOf(callId, info);
    const int media = int(info.mediaStatus);
    if (!call || !call->hangupBySip())
        stopRingOnMedia(info, call);
    if (call && !call->hangupByUser() && (media == 1 || media == 3))
        mediaActive(callId, info, call);
    else
        mediaGone(callId, info, call);
    announceRefusedVideoOffer(callId, info);
    postCallStateNotification(callId, &info, nullptr, kMediaStateTag);
}

void SIP::stopRingOnMedia(const stack::CallInfo& info, const SipCallRef& call)
{
    const int media = int(info.mediaStatus);
    // An incoming call stops ringing at any media state. An outgoing one needs media status 1, and
    // a strategy object may still keep the ringback going.
    if (info.role == stack::CallRole::Callee) {
        sip_ring_stop();
    } else if (media == 1) {
        const auto own = strategy();
        if (!own || own->shouldDisableRingbackNow(int(info.state), media, call))
            sip_ring_stop();
    }
}

void SIP::mediaActive(int callId, const stack::CallInfo& info, const SipCallRef& call)
{
    connectActiveMedia(callId, info, call);
    {
        // One lock covers both the membership test and the re-adding, so that another thread
        // taking the same lock cannot change the conference between the two.
        std::lock_guard conference(conferenceLock);
        if (checkIfisInConference(callId)) {
            LOGI("###################  on_call_media_state callid %d is in conf,readding", callId);
            addToConf(callId, true);
        }
    }
    const QString speaker = platform::UserDefaults::standard().object(QStringLiteral("enableSpeaker")).toString();
    // These settings only switch things on: with any other value the loudspeaker is left as it is,
    // not turned off. The same holds for mute below.
    if ((speaker == QLatin1String("on for video") && call->video()) || speaker == QLatin1String("always on")) {
        LOGI("enabling loudspeaker for call");
        turnLoudSpeaker(true, call);
    }
    if (userDefaultsBool(QStringLiteral("enableMute"))) {
        LOGI("enabling mute for call");
        turnMute(true, call);
    }
    // Media states come repeatedly during a call. The videoViewsAsked flag keeps the windows from
    // being requested again until mediaGone clears it.
    if (info.videoIndex >= 0 && info.videoStatus != stack::MediaStatus::None && !call->videoViewsAsked())
        takeVideoWindows(callId, call);
}

void SIP::connectActiveMedia(int callId, const stack::CallInfo& info, const SipCallRef& call)
{
    const int rxBoost = userDefaultsInt(QStringLiteral("rxVolumeBoost"));
    const int txBoost = userDefaultsInt(QStringLiteral("txVolumeBoost"));
    onBridge([&](stack::AudioBridge& bridge) {
        if (rxBoost >= 1) {
            LOGI("################### adjust tx boost %d", rxBoost);
            if (!bridge.setOutputLevel(stack::AudioBridge::SoundPort, float(rxBoost)))
                LOGE("SIP: pjsua_conf_adjust_tx_level");
        }
        // Mute wins over the boost: a muted call sets 0.0 even if txVolumeBoost is 2, while an
        // unmuted one sets 2.0. With no mute and a boost below 1 the level is not touched at all.
        if (call->mute() || txBoost >= 1) {
            LOGI("################### adjust rx boost %d", txBoost);
            if (!bridge.setInputLevel(stack::AudioBridge::SoundPort, call->mute() ? 0.0f : float(txBoost)))
                LOGE("SIP: pjsua_conf_adjust_rx_level");
        }
        LOGI("################### PJSUA_CALL_MEDIA_ACTIVE %d", info.confSlot);
        // In pjsua slot 0 is the sound device itself and a negative slot means none, so a call has
        // a port of its own only above 0.
        if (info.confSlot > 0)
            reconnectSlot(bridge, callId, info.confSlot);
    });
}

// Reverses the silencing done by mediaGone, level 0.0 and muted, and then joins the call to the
// sound card. It also runs when media first becomes active, where it simply sets the normal level.
void SIP::reconnectSlot(stack::AudioBridge& bridge, int callId, int slot)
{
    // Back from a hold of ours: the call hears and is heard again.
    if (!bridge.setOutputLevel(slot, 1.0f) || !bridge.setMuted(slot, false))
        LOGE("call %d: slot %d could not be given its sound back", callId, slot);
    // Bridge connections go one way, so two are needed: one for hearing the peer and one for being
    // heard. The second is not tried if the first fails.
    if (!bridge.connect(slot, stack::AudioBridge::SoundPort) || !bridge.connect(stack::AudioBridge::SoundPort, slot))
        LOGE("SIP: pjsua_conf_connect of slot %d", slot);
}

void SIP::mediaGone(int callId, const stack::CallInfo& info, const SipCallRef& call)
{
    LOGI("###################  PJSUA_CALL_MEDIA_NONE or ERROR %d", info.confSlot);
    // A call the user holds hears nothing of the room: its stream may go on (a=sendonly),
    // but carries silence until it is resumed. Its connections stay, so that the sound card
    // stays open and the resume needs nothing reopened.
    if (info.mediaStatus == stack::MediaStatus::LocalHold && info.confSlot > 0)
        onBridge([&](stack::AudioBridge& bridge) {
            if (!bridge.setOutputLevel(info.confSlot, 0.0f) || !bridge.setMuted(info.confSlot, true))
                LOGE("call %d held: slot %d could not be silenced", callId, info.confSlot);
        });
    if (call) {
        // Clearing the flag has two effects: the next active media asks for windows again, and a
        // whenMade callback still on its way finds it false and drops its windows instead of
        // attaching them to a call without media.
        call->setVideoViewsAsked(false);
        call->setVideoWindow({});
        call->setVideoPreviewWindow({});
    }
}

void SIP::announceRefusedVideoOffer(int callId, const stack::CallInfo& info)
{
    // A video line the peer offered that this audio-only call refused.
    const bool offered = !info.remoteOffer.isEmpty() && info.remoteVideoLines > 0
        && info.state == stack::CallState::Confirmed && info.mediaDirection == stack::MediaDirection::SendRecv;
    if (!offered)
        return;
    // A line with status None and direction Inactive counts as refused. The notification and the
    // beep come once for each such line, so two of them would give two of each.
    for (const stack::CallMediaLine& line : info.mediaLines) {
        if (line.status == stack::MediaStatus::None && line.direction == stack::MediaDirection::Inactive) {
            LOGI("Incoming video offer on call %d", callId);
            postCallStateNotification(callId, &info, nullptr, kVideoOfferTag);
            sip_wave_play(QStringLiteral("beepbeep1s"));
        }
    }
}

// Connects the video sink first and hands the windows to the call afterwards. Each failure returns
// with videoViewsAsked still false, so the next active media state tries again.
void SIP::takeVideoWindows(int callId, const std::shared_ptr<SipCall>& call)
{
    const CallVideoWindowProvider provider = callVideoWindowProvider();
    if (!provider)
        return;
    const CallVideoWindows windows = provider(callId);
    if (!windows.valid()) {
        LOGW("call %d: the video device gave no views", callId);
        return;
    }
    const auto attached = withEndpoint([&](stack::Endpoint& ep) { return ep.setCallVideoSink(callId, windows.sink); });
    if (!attached || !stack::ok(*attached)) {
        LOGW("call %d: the video views are not fed", callId);
        return;
    }
    // Has to be set before whenMade is called, since the callback checks this flag and would
    // otherwise throw the finished windows away.
    call->setVideoViewsAsked(true);
    if (windows.window.isValid()) {
        call->setVideoWindow(windows.window);
        call->setVideoPreviewWindow(windows.preview);
        return;
    }
    // Made later on the main thread; the call screen hears of them by a media state then.
    std::weak_ptr<SipCall> weak = call;
    // The callback holds the call weakly, so a pending window request does not keep an ended call
    // alive; if the object is gone by then, nothing happens.
    windows.whenMade([this, weak, callId](const QVariant& window, const QVariant& preview) {
        const SipCallRef made = weak.lock();
        if (!made || !made->videoViewsAsked())
            return;
        made->setVideoWindow(window);
        made->setVideoPreviewWindow(preview);
        // The notification is moved to the user thread and reads the call afresh, because the
        // report that started all this may be out of date. If the call can no longer be read,
        // nothing is posted.
        QMetaObject::invokeMethod(
            mSipUserThread->context(),
            [this, callId] {
                stack::CallInfo info;
                if (readCallInfo(callId, &info))
                    postCallStateNotification(callId, &info, nullptr, kMediaStateTag);
            },
            Qt::QueuedConnection);
    });
}

void SIP::on_call_tsx_state(int callId, const stack::TransactionEvent& event)
{
    LOGI("#on_call_tsx_state callid=%d status(txt=%@ code=%d) tsx state=%d type %@ call->inv->state=%d", callId,
         event.reason, event.statusCode, int(event.state), event.method, int(event.callState));
    const SipCallRef call = getAssociatedSipCall(callId);
    if (!call)
        return;
    const int state = int(event.state);
    // The user has already hung up but the stack still reports a transaction in this range, so the
    // hangup is requested once more. It is queued on the core thread rather than run inside the
    // event, and the captured reference keeps the object alive until then.
    if (call->hangupByUser() && state >= 3 && state <= 5) {
        LOGI("Hanging up call already hangedup");
        QMetaObject::invokeMethod(
            mSipCoreThread->context(), [this, call] { hangUp(call); }, Qt::QueuedConnection);
    }
    if (event.holdRequest && event.state == stack::TransactionState::Calling) {
        LOGI("###callid=%d PJSIP_TSX_STATE_CALLING sending hold", callId);
        call->setHoldStatusCode(event.statusCode);
    } else if (state > 3) {
        LOGI("callid=%d PJSIP_TSX_STATE_TERMINATED hold finish", callId);
        if (event.statusCode == 200)
            LOGI("###callid=%d OK", callId);
        else
            LOGI("###callid=%d NOK", callId);
        // The hold wait ends on success and failure alike: a 200 and a 488 both store their code
        // and clear sentHold, so a refused hold does not leave the call marked as waiting.
        // holdsChanged comes last and thus finds the new values.
        call->setHoldStatusCode(event.statusCode);
        call->setSentHold(false);
        if (mBsh)
            mBsh->holdsChanged();
    }
}

void SIP::on_call_transfer_status(int callId, const stack::TransferProgress& progress)
{
    LOGI("Call %d: transfer status=%d (%@) %@", callId, progress.statusCode, progress.reason,
         progress.final ? QStringLiteral("[final]") : QString());
    // Integer division keeps the 2xx class: 200 / 100 is 2 and goes on, while 100 gives 1 and 503
    // gives 5. Progress and failed transfers therefore leave the call up.
    if (progress.statusCode / 100 != 2)
        return;
    LOGI("Call %d: call transfered successfully, disconnecting call", callId);
    if (const SipCallRef call = getAssociatedSipCall(callId))
        call->hangup(410);
}

// Swaps the objects behind two stack calls. Whoever holds the existing SipCall keeps it and finds
// it continuing as the new call, while a copy made from it takes over the old id and receives the
// old call's remaining events.
void SIP::on_call_replaced(int oldCallId, int newCallId)
{
    stack::CallInfo oldInfo, newInfo;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        (void)ep.callInfo(oldCallId, &oldInfo);
        (void)ep.callInfo(newCallId, &newInfo);
        return stack::Status::Success;
    });
    LOGI("Call %d with %@ is being replaced by call %d with %@", oldCallId, oldInfo.remoteUri, newCallId,
         newInfo.remoteUri);
    const SipCallRef existing = getAssociatedSipCall(oldCallId);
    if (!existing)
        return;
    const SipCallRef old = SipCall::initWithSipCall(existing, this);
    old->setCallId(oldCallId);
    // Makes the old call end quietly: callDisconnected returns early for a call hung up by the
    // user, without the beep or the notification of an ended call.
    old->setHangupByUser(true);
    (void)withEndpoint([&](stack::Endpoint& ep) {
        if (!stack::ok(ep.setCallUserData(newCallId, existing)) || !stack::ok(ep.setCallUserData(oldCallId, old)))
            LOGE("SIP: on_call_replaced pjsua_call_set_user_data");
        return stack::Status::Success;
    });
    existing->setCallId(newCallId);
    existing->setTransfered(true);
    LOGI("SipCall exchanged %p<->%p", existing.get(), old.get());
}

// --- notifications ------------------------------------------------------------------------

QVariantMap SIP::buildCallUserInfo(int callId, const stack::CallInfo* info, const QString& sourceTag) const
{
    QVariantMap dict;
    dict.insert(QStringLiteral("CallID"), callId);
    if (info) {
        const int media = int(info->mediaStatus);
        const bool active = media == 1;
        const bool videoAllowed = userDefaultsBool(QStringLiteral("videoCall"));
        bool video = false, audio = false;
        for (const stack::CallMediaLine& line : info->mediaLines) {
            video = video || line.type == QLatin1String("video");
            audio = audio || line.type == QLatin1String("audio");
        }
        // Until media is active the call's own lines do not count, and the peer's line counts
        // decide instead. An unanswered call offering one audio and one video line thus has both
        // flags true here.
        if (!active) {
            video = info->remoteVideoLines > 0;
            audio = info->remoteAudioLines > 0;
        }
        dict.insert(QStringLiteral("Role"), info->role == stack::CallRole::Caller ? 0 : 1);
        dict.insert(QStringLiteral("AccountID"), info->account);
        dict.insert(QStringLiteral("State"), int(info->state));
        dict.insert(QStringLiteral("LastStatus"), info->lastStatusCode);
        dict.insert(QStringLiteral("LastStatusText"), QString());
        // Status 0 is reported as 2 when hold_check knows the call as held, so that a held call
        // without media does not look like one that never had any.
        dict.insert(QStringLiteral("MediaStatus"), media == 0 && hold_check(callId) ? 2 : media);
        dict.insert(QStringLiteral("ConfSlot"), info->confSlot);
        dict.insert(QStringLiteral("ConnectDuration"), qint64(info->connectDurationMs / 1000));
        dict.insert(QStringLiteral("TotalDuration"), qint64(info->totalDurationMs / 1000));
        dict.insert(QStringLiteral("hasVideo"), videoAllowed && video);
        dict.insert(QStringLiteral("hasAudio"), audio);
        dict.insert(QStringLiteral("videoDirection"),
                    active && !info->mediaLines.isEmpty() ? int(info->mediaLines.last().direction) : 0);
    }
    dict.insert(QStringLiteral("mute"), isMicMuted());
    dict.insert(QStringLiteral("loudspeaker"), isLoudSpeakerON());
    dict.insert(QStringLiteral("everyBodyInConference"), everyBodyInConference());
    dict.insert(QStringLiteral("videoStreamIndex"), getActiveVideoStreamIndex(callId));
    dict.insert(QStringLiteral("sourceTag"), sourceTag);
    // With a report the object comes from the report itself; without one the endpoint is asked.
    // The entry is inserted even when the pointer is null, so readers have to test it.
    SipCallRef call = info ? std::static_pointer_cast<SipCall>(info->data()) : getAssociatedSipCall(callId);
    dict.insert(QStringLiteral("SipCall"), QVariant::fromValue(call));
    return dict;
}

// Tells one late delegate about incoming calls that are already ringing. The other delegates and
// the call objects are not touched, as they had the report when it was made.
void SIP::reportRingingCallsTo(SipStateDelegateProtocol& delegate) const
{
    for (const int callId : enumCalls()) {
        stack::CallInfo info;
        // A call may end between the listing and this query; it then comes back as NotFound and is
        // skipped.
        const stack::Status known
            = withEndpoint([&](stack::Endpoint& ep) {
                  return ep.callInfo(callId, &info) ? stack::Status::Success : stack::Status::NotFound;
              }).value_or(stack::Status::NotFound);
        const bool ringing = info.state == stack::CallState::Incoming || info.state == stack::CallState::Early;
        if (!stack::ok(known) || info.role != stack::CallRole::Callee || !ringing || !info.data())
            continue;
        // The report the call's arrival made: a screen shows a call it does not know only then.
        QVariantMap dict = buildCallUserInfo(callId, &info, kCallStateTag);
        dict.insert(QStringLiteral("State"), int(stack::CallState::Incoming));
        LOGI("call %d rang before its screen was there: reported to it now", callId);
        delegate.handleSIPEvent(dict, 2);
    }
}

// If userInfo is given it is used as it stands, and info and sourceTag are ignored. The call
// object is updated first so that a delegate which looks at it while handling the event finds the
// new state.
void SIP::postCallStateNotification(int callId, const stack::CallInfo* info, const QVariantMap* userInfo,
                                    const QString& sourceTag)
{
    LOGI("postCallStateNotification %d", callId);
    const QVariantMap dict = userInfo ? *userInfo : buildCallUserInfo(callId, info, sourceTag);
    if (const SipCallRef call = dict.value(QStringLiteral("SipCall")).value<SipCallRef>())
        call->updateState(dict);
    forEachDelegate([&](SipStateDelegateProtocol& delegate) { delegate.handleSIPEvent(dict, 2); });
}

std::shared_ptr<SipCall> SIP::getAssociatedSipCall(int callId) const
{
    // PJSIP requires a thread it did not create to be registered before it calls into the library,
    // and this lookup can be reached from various threads.
    registerThreadToPjsip();
    std::shared_ptr<void> data;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        data = ep.callUserData(callId);
        return stack::Status::Success;
    });
    if (!data)
        LOGI("Call-id %d has no sipCall", callId);
    return std::static_pointer_cast<SipCall>(data);
}

void SIP::callDump(int callId) const
{
    QString dump;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        dump = ep.callDump(callId);
        return stack::Status::Success;
    });
    LOGI("%@", dump);
}

void SIP::postCallState(const QString& state, const std::shared_ptr<SipCall>& call)
{
    QVariantMap data;
    if (call)
        data.insert(QStringLiteral("sipCall"), QVariant::fromValue(call));
    // The state is addressed to one class, the background and audio helper. Without a call object
    // it is still sent, just without the "sipCall" entry.
    mInfoCenter->updateStateForClass(state, kInfoCenterCategoryCallStates, data,
                                     typeid(BackgroundServiceAndAudioHelper));
}

void SIP::postCallStateToOfflineHistory(const QString& state, const std::shared_ptr<SipCall>& call)
{
    const auto history = core::Askable::askFor(sip::kOfflineHistoryMgrInstance);
    if (!history)
        return;
    QVariantMap data;
    if (call)
        data.insert(QStringLiteral("sipCall"), QVariant::fromValue(call));
    // Through a reference to a polymorphic class, typeid gives the type of the actual service
    // rather than that of the protocol, so the state is addressed to whichever implementation is
    // registered.
    const OfflineHistoryProtocol& service = *history;
    mInfoCenter->updateStateForClass(state, kInfoCenterCategoryCallStates, data, typeid(service));
}

bool SIP::appIsActive() const
{
    // Any state other than Active counts as background, and so leads to local notifications if
    // multitasking is enabled.
    return platform::PlatformApplication::instance().state() == platform::ApplicationState::Active;
}

std::shared_ptr<SipLocalNotificationProtocol> SIP::localNotificationHandler() const
{
    return core::as<SipLocalNotificationProtocol>(mLocalNotifHandler);
}

} // namespace sip
