// Dialling and call control on the stack's call table: placing the call a call object
// describes, answering, leaving it ringing, hanging up, mute, loudspeaker, the sound device and
// blind transfer.
#include "core/Askable.h"
#include "core/CallTimeCollector.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/ThreadBlock.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/SIP.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "sip/SipCall.h"
#include "stack/CallQuality.h"
#include "stack/SipAddress.h"

#include <QRegularExpression>

namespace sip {

namespace {

constexpr qsizetype kMaxDestinationBytes = SipCall::kMaxDestinationBytes;
constexpr int kMaxCalls = 2;

// A Call-ID as it may stand in a Replaces header: one RFC 3261 word, optionally "@" and another,
// with none of the characters that would end or extend the header.
bool plainCallId(const QString& text)
{
    static const QRegularExpression word(
        QStringLiteral("^[A-Za-z0-9.!%*_+`'~()\\-:/\\[\\]?{}]+(@[A-Za-z0-9.!%*_+`'~()\\-:/\\[\\]?{}]+)?$"));
    // Every character the pattern accepts is ASCII, so the length in characters is also the length
    // in bytes. An empty text fails, because the first word needs at least one character.
    return text.size() <= kMaxDestinationBytes && word.match(text).hasMatch();
}

// Microphone level for an unmuted call. A missing setting reads as 0 and, like any value below 1,
// becomes 1.0; a stored 4 gives 4.0. It is read again at each use, so a changed boost counts from
// the next unmute or reset.
float txLevel()
{
    const int boost = platform::UserDefaults::standard().object(QStringLiteral("txVolumeBoost")).toInt();
    return float(boost < 1 ? 1 : boost);
}

} // namespace

// Runs work with stackLock held for its whole length, so work should be brief. False has two
// meanings the caller can't tell apart: there is no bridge, or work itself returned false.
bool SIP::withBridge(const std::function<bool(stack::AudioBridge&)>& work) const
{
    std::lock_guard guard(stackLock);
    return mBridge && work(*mBridge);
}

// For work whose result doesn't matter to the caller; without a bridge, work is silently not run.
void SIP::onBridge(const std::function<void(stack::AudioBridge&)>& work) const
{
    (void)withBridge([&](stack::AudioBridge& bridge) {
        work(bridge);
        return true;
    });
}

std::vector<int> SIP::enumCalls() const
{
    std::vector<int> ids;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        ids = ep.calls();
        return stack::Status::Success;
    });
    // Keeps the first kMaxCalls ids: a stack list of 0, 1, 2 comes back as 0, 1. The list stays
    // empty when the endpoint lambda doesn't run.
    if (ids.size() > size_t(kMaxCalls))
        ids.resize(kMaxCalls);
    return ids;
}

// Checks account, destination and headers in turn and only then asks the stack to dial, so a
// refused call never reaches the stack. Returns 0 once the stack has taken the call, which doesn't
// mean it was answered; otherwise the stack's status code, after reportDialFailure has told the
// rest of the system.
int SIP::sip_dial_with_uri(const std::shared_ptr<SipCall>& call)
{
    registerThreadToPjsip();
    enableSndDevIfNeeded();
    // The way out for each refusal below: listeners get the failure report before the caller gets
    // the code, so the caller needn't report it again.
    const auto fail = [&](stack::Status status) {
        reportDialFailure(call, stack::code(status));
        return stack::code(status);
    };
    int accId = call->accId();
    // -1 on the call means "use the default account"; -1 from getDefaultAccId as well means there
    // is no account to dial from. The call object keeps its -1, as only the local copy changes.
    if (accId == -1)
        accId = getDefaultAccId();
    if (accId == -1)
        return fail(stack::Status::Unknown);
    const auto account = mSipAccounts->findPjAccountFor(accId);
    if (!account || !account->reachabilityForSip())
        return fail(stack::Status::Unknown);
    const QString destination = call->remoteSipUri();
    if (destination.isEmpty()) {
        LOGE("error snprintf dst_uri");
        return fail(stack::Status::Unknown);
    }
    // Cut to what the stack takes, it would be another address: the call is not placed.
    if (const qsizetype bytes = destination.toUtf8().size(); bytes > kMaxDestinationBytes) {
        LOGE("Destination of %d bytes is longer than the %d a call takes, not dialled", int(bytes),
             int(kMaxDestinationBytes));
        return fail(stack::Status::Unknown);
    }
    LOGI("Calling URI  %@", destination);
    // The parsed form is thrown away: this is only a test, and the stack gets the destination text
    // as it was stored.
    if (!stack::parseSipAddress(destination)) {
        LOGE("Invalid URL \"%@\".", destination);
        return fail(stack::Status::Unknown);
    }
    if (account->settings().isEmpty()) {
        LOGE("No acc settings saved");
        return fail(stack::Status::Unknown);
    }
    const bool videoCall = platform::UserDefaults::standard().boolValue(QStringLiteral("videoCall"));
    LOGI("videoCall %d onlyAudio %d", videoCall, !call->video());
    stack::CallConfig config;
    config.account = accId;
    config.to = destination;
    config.userData = call;
    // Video needs both the user's setting and the call's own wish. With videoCall on and
    // call->video() false, the call goes out as audio only.
    config.video = videoCall && call->video();
    if (const auto replaces = call->replacesHeader()) {
        if (!plainCallId(*replaces)) {
            LOGE("sip_dial_with_uri: the Call-ID to replace is not a plain Call-ID, the call is not placed");
            return fail(stack::Status::InvalidArgument);
        }
        config.headers.append({QStringLiteral("Replaces"), *replaces});
        LOGI("sip_dial_with_uri replaces  \"%@\"", *replaces);
    }
    // The flag can be set from another thread while the checks above run. Testing it as late as
    // possible, just before makeCall, keeps a call the user has already given up from being
    // placed.
    if (call->hangupByUser())
        return fail(stack::Status::Cancelled);
    int id = -1;
    const stack::Status status
        = withEndpoint([&](stack::Endpoint& ep) { return ep.makeCall(config, &id); }).value_or(stack::Status::Unknown);
    if (!stack::ok(status))
        return fail(status);
    // 0 is not treated as unset: only a negative id, such as the initial -1, is replaced. An id
    // the call object already holds by now is kept.
    if (call->callId() < 0)
        call->setCallId(id);
    return 0;
}

// Makes a call that never got going look like an ordinary ended one: a beep, two made-up call
// states, then "CallFailed" with the real status. Listeners of call states thus need no special
// path for failed dialling.
void SIP::reportDialFailure(const std::shared_ptr<SipCall>& call, int status, bool fromStack)
{
    LOGE("SIP: Error making call: %d", status);
    LOGI("Beep bepp");
    sip_wave_play(QStringLiteral("beepbeep1s"));
    // Posts State 0 and then 6 with all other fields equal; the order matters to listeners that
    // follow a call from state to state. CallID is often still -1 here, so the "SipCall" entry is
    // what ties the event to its call. LastStatus is 503 whatever went wrong.
    for (const int state : {0, 6}) {
        const QVariantMap dict{{QStringLiteral("CallID"), call->callId()},
                               {QStringLiteral("Role"), 0},
                               {QStringLiteral("AccountID"), call->accId()},
                               {QStringLiteral("State"), state},
                               {QStringLiteral("LastStatus"), 503},
                               {QStringLiteral("LastStatusText"), QStringLiteral("Call failed")},
                               {QStringLiteral("MediaStatus"), 0},
                               {QStringLiteral("ConfSlot"), -1},
                               {QStringLiteral("ConnectDuration"), 0},
                               {QStringLiteral("TotalDuration"), 0},
                               {QStringLiteral("hasVideo"), false},
                               {QStringLiteral("hasAudio"), false},
                               {QStringLiteral("sourceTag"), QStringLiteral("callState")},
                               {QStringLiteral("SipCall"), QVariant::fromValue(call)}};
        postCallStateNotification(call->callId(), nullptr, &dict, QStringLiteral("callState"));
    }
    // The actual status travels only here, not in the two state events above.
    const QVariantMap data{{QStringLiteral("sipCall"), QVariant::fromValue(call)}, {QStringLiteral("status"), status}};
    mInfoCenter->updateStateForClass(QStringLiteral("CallFailed"), kInfoCenterCategoryCallStates, data,
                                     typeid(BackgroundServiceAndAudioHelper));
    // Comes in addition to "CallFailed", not in its place, so a listener to both hears of the same
    // call twice.
    if (fromStack && status == stack::code(stack::Status::TooMany)) {
        LOGI("Got too many objects!");
        mInfoCenter->updateStateForClass(QStringLiteral("CallFailedTooManyObjects"), kInfoCenterCategoryCallStates,
                                         data, typeid(BackgroundServiceAndAudioHelper));
    }
}

void SIP::collectConnectedTime(qint64 seconds)
{
    const auto rate = core::Askable::askFor(core::kApplicationRateApp);
    if (!rate)
        return;
    // The lambda holds its own copies of rate and seconds, so it doesn't depend on this function's
    // locals when it runs later.
    core::ThreadBlock::MCSM_performBlockInBackground([rate, seconds] { rate->collectTime(seconds); });
}

// prevLost and prevReceived carry the counters from one estimate to the next, so the caller must
// keep a separate pair for each call and pass the same pair every time.
std::optional<float> SIP::audioQualityEstimate(int callId, int* prevLost, int* prevReceived) const
{
    stack::CallStatistics stats;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        stats = ep.callStatistics(callId);
        return stack::Status::Success;
    });
    // Returns before the counters are touched, so a pause in the audio doesn't disturb the next
    // estimate.
    if (!stats.active)
        return std::nullopt;
    return stack::calculateMos(stats, prevLost, prevReceived);
}

void SIP::sip_answer(const std::shared_ptr<SipCall>& call)
{
    registerThreadToPjsip();
    // Brings back the real sound device if disableSndDev had put the null device in its place; it
    // has to happen before the answer starts the call's audio.
    enableSndDevIfNeeded();
    // The stack answers in our own codec order.
    const stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                                     // The video choice must be made before the answer goes out.
                                     // If it fails, that is only logged and the call is still
                                     // answered.
                                     if (!stack::ok(ep.setCallVideo(call->callId(), call->video())))
                                         LOGW("call %d: the video choice did not reach the stack", call->callId());
                                     return ep.answerCall(call->callId(), 200);
                                 }).value_or(stack::Status::NotFound);
    if (!stack::ok(status)) {
        LOGE("pjsua_call_answer2 status != PJ_SUCCESS");
        LOGE("pjsua_call_answer2: accept: %d", stack::code(status));
    }
}

// Answers with 100, a provisional SIP response, so the call is neither accepted nor declined and
// the caller keeps waiting.
void SIP::sip_ignore(const std::shared_ptr<SipCall>& call)
{
    registerThreadToPjsip();
    const stack::Status status
        = withEndpoint([&](stack::Endpoint& ep) {
              return ep.answerCall(call->callId(), 100, QStringLiteral("Trying, Sorry important call,can not pickup!"));
          }).value_or(stack::Status::NotFound);
    if (!stack::ok(status))
        LOGE("pjsua_call_answer status != PJ_SUCCESS");
}

void SIP::hangUp(const std::shared_ptr<SipCall>& call)
{
    LOGI("hangUp by user %d callid %d", call->hangupByUser(), call->callId());
    registerThreadToPjsip();
    // The dump comes before the hang-up, while the stack still has the call to describe.
    callDump(call->callId());
    const stack::Status status = withEndpoint([&](stack::Endpoint& ep) {
                                     return ep.hangupCall(call->callId(), call->hangupStatus());
                                 }).value_or(stack::Status::NotFound);
    if (!stack::ok(status)) {
        LOGW("hangup failed code %d", stack::code(status));
        LOGW("SIP: hangup: %d", stack::code(status));
    }
    // Runs even when the stack refused the hang-up, so the ring doesn't outlast the user's action.
    // It is skipped when hangupBySip is set.
    if (!call->hangupBySip())
        sip_ring_stop();
}

void SIP::disconnectConfSlot(int slot, int)
{
    // Slot 0 is the sound port itself and -1 means the call has no slot, so neither can be
    // unplugged. Slot 3 loses both 3->0 and 0->3; the second is tried even if the first fails.
    if (slot < 1)
        return;
    registerThreadToPjsip();
    onBridge([slot](stack::AudioBridge& bridge) {
        if (!bridge.disconnect(slot, stack::AudioBridge::SoundPort))
            LOGW("SIP: disconnectConfSlot %d->0", slot);
        if (!bridge.disconnect(stack::AudioBridge::SoundPort, slot))
            LOGW("SIP: disconnectConfSlot 0->%d", slot);
    });
}

void SIP::hangupall()
{
    registerThreadToPjsip();
    if (!isRunning()) {
        LOGE("hangupall failed");
        LOGE("SIP: hangupall");
        return;
    }
    const std::vector<int> ids = enumCalls();
    if (ids.empty()) {
        LOGI("hangupall no calls to hangup");
        return;
    }
    // The calls are marked before the stack hangs them up, so that the state events that follow
    // already find hangupByUser set. Ids without a call object are passed over.
    for (const int id : ids)
        if (const SipCallRef call = getAssociatedSipCall(id))
            call->setHangupByUser(true);
    (void)withEndpoint([](stack::Endpoint& ep) {
        ep.hangupAllCalls();
        return stack::Status::Success;
    });
}

// Mutes by setting the input level of the shared sound port to 0, so it affects the microphone for
// all calls; call serves only the log and the notification.
bool SIP::turnMute(bool mute, const std::shared_ptr<SipCall>& call)
{
    LOGI("turnMute %d sc %p", mute, call.get());
    const float level = mute ? 0.0f : txLevel();
    const bool set = withBridge(
        [level](stack::AudioBridge& bridge) { return bridge.setInputLevel(stack::AudioBridge::SoundPort, level); });
    // mMute changes only when the bridge took the level, so isMicMuted reports the last state that
    // was really set. The notification below goes out either way, letting a screen return to the
    // true state.
    if (set)
        mMute = mute;
    else
        LOGE("SIP: turnMute");
    notifyMediaChange(call);
    return set;
}

bool SIP::isMicMuted() const
{
    LOGV("isMicMuted %d ", bool(mMute));
    return mMute;
}

bool SIP::turnLoudSpeaker(bool on, const std::shared_ptr<SipCall>& call)
{
    // The lambda returns true regardless, so false here means only that there was no bridge.
    const bool set = withBridge([on](stack::AudioBridge& bridge) {
        bridge.setLoudspeaker(on);
        return true;
    });
    if (set) {
        LOGI("voice routed to loudspeaker %d", on);
        mLoudSpeaker = on;
    } else {
        LOGE("voice not routed to loudspeaker %d", on);
        LOGE("SIP: turnLoudSpeaker");
    }
    notifyMediaChange(call);
    return set;
}

// Reads the call's current info from the stack and posts it as a "mediaState" event. The post
// happens after the endpoint lambda has returned, and is left out for a null call or one the stack
// doesn't know.
void SIP::notifyMediaChange(const std::shared_ptr<SipCall>& call)
{
    if (!call)
        return;
    stack::CallInfo info;
    bool found = false;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        found = ep.callInfo(call->callId(), &info);
        return stack::Status::Success;
    });
    if (found)
        postCallStateNotification(call->callId(), &info, nullptr, QStringLiteral("mediaState"));
}

void SIP::resetMuteAndLoudspeaker()
{
    // The flags and the bridge go back together, so that the next call starts unmuted.
    onBridge([](stack::AudioBridge& bridge) {
        if (!bridge.setInputLevel(stack::AudioBridge::SoundPort, txLevel()))
            LOGW("SIP: the microphone level was not restored");
        bridge.setLoudspeaker(false);
    });
    // Cleared even without a bridge, so no stale mute or loudspeaker flag carries over to the next
    // call.
    mMute = false;
    mLoudSpeaker = false;
}

// Only stores the choice; it takes effect the next time enableSndDev runs. Until a first choice is
// made, callSoundDevice answers with the sound card.
void SIP::setCallSoundDevice(const stack::SoundDevice& device)
{
    std::lock_guard guard(soundDeviceLock);
    mCallSoundDevice = device;
}

stack::SoundDevice SIP::callSoundDevice() const
{
    std::lock_guard guard(soundDeviceLock);
    return mCallSoundDevice.value_or(stack::SoundDevice::soundCard());
}

void SIP::enableSndDev()
{
    // Takes a copy, so soundDeviceLock is free again before withBridge takes stackLock. The two
    // locks are not held together here, which avoids a lock-order deadlock.
    const stack::SoundDevice device = callSoundDevice();
    const bool opened = withBridge([&](stack::AudioBridge& bridge) { return bridge.setSoundDevice(device); });
    if (!opened)
        LOGE("SIP: pjsua_set_snd_dev: the sound device does not open");
    std::lock_guard guard(soundDeviceLock);
    mNullSoundDevice = false;
}

void SIP::enableSndDevIfNeeded()
{
    // The flag is copied in its own scope because enableSndDev takes soundDeviceLock itself and
    // would block on a lock still held here.
    bool null = false;
    {
        std::lock_guard guard(soundDeviceLock);
        null = mNullSoundDevice;
    }
    if (!null)
        return;
    // The loudspeaker is switched off before the device opens, so a call after a spell on the null
    // device doesn't begin on the loudspeaker.
    onBridge([](stack::AudioBridge& bridge) { bridge.setLoudspeaker(false); });
    enableSndDev();
}

void SIP::disableSndDev()
{
    LOGI("disableSndDev #1");
    const bool set
        = withBridge([](stack::AudioBridge& bridge) { return bridge.setSoundDevice(stack::SoundDevice::none()); });
    if (!set)
        LOGE("disableSndDev: pjsua_set_null_snd_dev");
    {
        // Set even if the bridge refused the null device; the next dial or answer then opens the
        // chosen device again through enableSndDevIfNeeded.
        std::lock_guard guard(soundDeviceLock);
        mNullSoundDevice = true;
    }
    LOGI("disableSndDev #2");
}

void SIP::listDevs()
{
    stack::MediaEngine* media = nullptr;
    {
        std::lock_guard guard(stackLock);
        media = mMedia.get();
    }
    if (!media)
        return;
    const QList<stack::SoundCardInfo> cards = stack::AudioBridge::soundCards(*media);
    // Logs ten cards at most.
    for (int i = 0; i < cards.size() && i < 10; ++i)
        LOGI("snd dev %@ in %d out %d def sample rate %d", cards[i].name, cards[i].inputChannels,
             cards[i].outputChannels, cards[i].defaultClockRate);
}

int SIP::on_snd_dev_operation(int operation)
{
    QString state;
    if (operation == 1)
        state = QStringLiteral("SndDevWillOpen");
    else if (operation == 0)
        state = QStringLiteral("SndDevWillClose");
    else if (operation == -1)
        state = QStringLiteral("SndDevClosed");
    // An operation other than 1, 0 or -1 leaves state empty and is not announced; the return value
    // is 0 in every case.
    if (!state.isEmpty())
        mInfoCenter->updateStateForClass(state, kInfoCenterCategorySndDev, {}, typeid(BackgroundServiceAndAudioHelper));
    return 0;
}

bool SIP::transferCall(int callId, const QString& dstUri)
{
    registerThreadToPjsip();
    stack::CallInfo info;
    bool found = false;
    (void)withEndpoint([&](stack::Endpoint& ep) {
        found = ep.callInfo(callId, &info);
        return stack::Status::Success;
    });
    QString url = dstUri;
    // A bare number such as 100 gets the server and port of the account the call runs on, taken
    // from the call's info. A destination with "@" is used unchanged, and so is a bare number when
    // the stack doesn't know the call.
    if (!dstUri.contains(QLatin1Char('@')) && found)
        url = generateUrlForTransfer(dstUri, info.account);
    LOGI("transferCall using url %@ call_id %d", url, callId);
    const bool sent = withEndpoint([&](stack::Endpoint& ep) {
                          return ep.transferCall(callId, url);
                      }).value_or(stack::Status::NotFound)
        == stack::Status::Success;
    // Success means the stack took the transfer request, not that the other side has completed it.
    LOGI("transferCall success %d", sent);
    return sent;
}

QString SIP::generateUrlForTransfer(const QString& number, int accIndex) const
{
    const auto account = mSipAccounts->findPjAccountFor(accIndex);
    const QVariantMap sets = account ? account->settings() : QVariantMap();
    // The four values go into one arg call, which fills all places at once; with chained calls, a
    // "%2" inside the number would be taken for a placeholder. This form needs strings throughout,
    // hence QString::number for the port. Number 100 and port 5060 give sip:100@, the server,
    // :5060 and then the account's options, all within angle brackets.
    return QStringLiteral("<sip:%1@%2:%3%4>")
        .arg(number, sets.value(QStringLiteral("server")).toString(),
             QString::number(sets.value(QStringLiteral("port")).toLongLong()), getOptionStringByAccIndex(accIndex));
}

} // namespace sip
