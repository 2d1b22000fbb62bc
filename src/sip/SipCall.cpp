/*
 * Turns what the user does with one call into work for the engine, and keeps what the engine
 * reports about it. Actions are posted to the engine's core thread, usually with a SipCallRef that
 * keeps the call alive until the work has run. Placing or answering a call next to others first
 * has those held, without blocking a thread. The engine's reports arrive in updateState, which
 * also applies wishes carried over from another call. Fields that several threads share are copied
 * in and out under a lock. The derived classes add parsed addresses and a parking number, each
 * under a lock of its own.
 */
#include "sip/SipCall.h"

#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/RunLoopingThread.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SIPUIConnectorProtocol.h"
#include "sip/SipAccount.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace sip {

namespace {

// As long as the 50 looks 150 ms apart that the wait once was.
constexpr int kHoldWaitMs = 7500;

bool userDefaultsBool(const QString& key) { return platform::UserDefaults::standard().boolValue(key); }

// The remaining steps of an operation that waited for other calls' holds: back on the main
// thread when it was called there, else where the wait ran.
void continueOn(QThread* caller, std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A main-thread caller gets the work queued, so it does not run inside the caller's own stack
    // frame. Other callers may have no event loop to receive it, so the work runs right here, as
    // it does without an application object.
    if (app && caller == app->thread()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        return;
    }
    work();
}

} // namespace

SipCall::SipCall(SIP* sip)
    : engine(sip)
{
    if (!engine) {
        // The call keeps a bare pointer and does not own the engine, so the engine has to outlive
        // its calls.
        engine = core::Askable::askFor(sip::kSipManagerInstance).get();
        if (!engine)
            core::ProgrammingError::raise(QStringLiteral("no sipManager in askable"));
    }
    uiConnector = core::Askable::askFor(sip::kSipUIConnectorInstance);
    // Until the calling screens exist nothing shows the call; the call itself works.
    if (!uiConnector)
        LOGW("no sipUIConnector in askable");
    // The default at this moment; a later change of default does not move the call, only setAccId
    // does.
    mAccId = engine->defaultAccId();
}

SipCall::~SipCall()
{
    LOGI("SipCall@%p dealloc", this);
    // The last reference can go on any thread, and the members are destroyed after this body. With
    // the thread registered first, any of them may still call into PJSIP while it is cleaned up.
    SIP::registerThreadToPjsip();
}

SipCallRef SipCall::initWithSipCall(const SipCallRef& other, SIP* sip)
{
    // Takes the engine given, else the other call's, else the registered one that the constructor
    // looks up.
    auto call = create(sip ? sip : (other ? other->engine : nullptr));
    if (other) {
        call->setRemoteSipUri(other->remoteSipUri());
        call->setVideo(other->video());
        call->setReplacesHeader(other->replacesHeader());
        call->setAccId(other->accId());
        // Mute and loudspeaker are copied as wishes, because the new call has no media to apply
        // them to. updateState turns them into requests when state 0 is reported.
        call->setWantMute(other->mute());
        call->setWantLoudspeaker(other->loudspeaker());
    }
    return call;
}

void SipCall::onCore(std::function<void()> work) const
{
    // Always queued, so actions from one thread reach the engine in the order they were made. Work
    // that needs the call has to capture self(), since the call may otherwise be gone by then.
    QMetaObject::invokeMethod(engine->sipCoreThread()->context(), std::move(work), Qt::QueuedConnection);
}

bool SipCall::otherCallsHeld(const SipCall* excluded) const
{
    const auto bsh = engine->bsh();
    // Without a helper there is nobody to ask, so nothing stands in the way; the same goes when no
    // call is active.
    return !bsh || bsh->allCallsHeld(excluded) || bsh->activeCallCounter() == 0;
}

void SipCall::makeCall(QObject* parentViewController)
{
    if (userDefaultsBool(QStringLiteral("enableDebugging")))
        LOGI("enableDebugging=YES");
    else
        LOGI("enableDebugging=NO");
    const SipCallRef call = self();
    const auto bsh = engine->bsh();
    // The part that follows the holding of other calls. It looks up the account settings only when
    // it runs, so changes made during the wait still count.
    auto rest = [call, parentViewController] {
        SIP* sip = call->engine;
        const auto counter = sip->bsh();
        const std::optional<QVariantMap> sets = sip->getSetsForAccIndex(call->accId());
        if (!sets) {
            LOGE("failed,cannot find accSets for accUuid %d", call->accId());
            sip->reportDialFailure(call, stack::code(stack::Status::Unknown));
            return;
        }
        {
            // The block ends the lock before makeProperSipUri and setRemoteSipUri, which take the
            // same lock themselves.
            std::lock_guard guard(call->lock);
            call->mAccSets = *sets;
        }
        sip->postCallState(QStringLiteral("CallCommercing"), call);
        // Needs mAccSets, stored just above. The length is checked after this, on the finished
        // address and in UTF-8 bytes, not characters: an "é" counts as two.
        call->setRemoteSipUri(call->makeProperSipUri(call->remoteSipUri()));
        // Cut to what the stack takes it would be another address: refused before any screen shows it.
        if (const qsizetype bytes = call->remoteSipUri().toUtf8().size(); bytes > kMaxDestinationBytes) {
            LOGE("Destination of %d bytes is longer than the %d a call takes, not dialled", int(bytes),
                 int(kMaxDestinationBytes));
            if (call->uiConnector)
                call->uiConnector->callRefused(
                    call, QStringLiteral("Number too long"),
                    QStringLiteral("The number or address you are calling is too long to be dialled."));
            sip->reportDialFailure(call, stack::code(stack::Status::InvalidArgument), false);
            return;
        }
        // From the engine's own table: the main thread does not wait for the stack.
        const auto account = sip->findPjAccountFor(call->accId());
        // The account's own address from its config; empty if the index has left the table in the
        // meantime.
        call->setMySipUri(account ? account->config().id : QString());
        if (call->uiConnector)
            call->uiConnector->callOut(call, parentViewController);
        // Counts of 0, 1 and 2 go on to dial; from 3 on the call ends with TooMany.
        if (counter && counter->activeCallCounter() > 2) {
            LOGW("makeCall: a third call is not placed");
            sip->reportDialFailure(call, stack::code(stack::Status::TooMany), false);
            return;
        }
        call->sip_dial_with_uri();
    };
    // With nothing to hold, the rest runs at once on the caller's thread.
    if (!bsh || bsh->activeCallCounter() == 0) {
        rest();
        return;
    }
    // No call is excluded: this one is not dialled yet, so those to be held are all others.
    afterOtherCallsHeld(nullptr, rest, [call] {
        LOGW("makeCall: the other calls were not held in time, the call is not placed");
        call->engine->reportDialFailure(call, stack::code(stack::Status::TimedOut), false);
    });
}

void SipCall::afterOtherCallsHeld(const SipCall* excluded, std::function<void()> held, std::function<void()> notHeld)
{
    // Has to come before the wait: asked earlier, the helper might know of no hold and settle at
    // once.
    holdAllOtherCalls();
    // No thread waits: the hold answers (or the deadline, on "SipCoreThread") settle it, and what
    // follows runs back where the caller was.
    const SipCallRef call = self();
    QThread* caller = QThread::currentThread();
    // The outcome passed in is ignored; whether the others are held is asked afresh, so a hold
    // that succeeded right at the deadline still counts. The success path returns to a main-thread
    // caller, the failure path runs on the thread that settles. The excluded pointer stays valid
    // when it is this call, as the captured reference keeps it alive.
    auto settled = [call, caller, excluded, held = std::move(held), notHeld = std::move(notHeld)](bool) {
        if (call->otherCallsHeld(excluded))
            continueOn(caller, held);
        else
            notHeld();
    };
    const auto bsh = engine->bsh();
    if (!bsh) {
        settled(true);
        return;
    }
    bsh->whenNoHoldInProgress(engine->sipCoreThread()->context(), kHoldWaitMs, std::move(settled));
}

void SipCall::makeCall2()
{
    const SipCallRef call = self();
    // Dials the address as it stands, without the settings lookup, address building, length check
    // and holding that makeCall does. The zero timer fires from the calling thread's event loop,
    // so dialling begins after the caller has returned and needs that loop to run.
    QTimer::singleShot(0, [call] { call->sip_dial_with_uri(); });
}

void SipCall::sip_dial_with_uri()
{
    const SipCallRef call = self();
    onCore([call] { call->engine->sip_dial_with_uri(call); });
}

void SipCall::accept(bool withVideo)
{
    const SipCallRef call = self();
    auto rest = [call, withVideo] {
        call->setVideo(withVideo);
        // Set before the state is posted, so followers of "CallConnected" already see the user's
        // choice. The post itself comes before the stack has answered.
        call->setAcceptByUser(true);
        if (withVideo)
            call->setWantVideo(true);
        call->engine->postCallState(QStringLiteral("CallConnected"), call);
        call->onCore([call] { call->engine->sip_answer(call); });
    };
    const auto bsh = engine->bsh();
    // A count of 1 can be this very call, so there may be nothing to hold. From 2 on the others
    // are held first, with this call left out.
    if (!bsh || bsh->activeCallCounter() <= 1) {
        rest();
        return;
    }
    // If the others are not held in time, the call is ignored, not answered alongside them.
    afterOtherCallsHeld(call.get(), rest, [call] {
        LOGW("Sorry cannot pickup call");
        call->ignoreAnswer();
    });
}

void SipCall::ignoreAnswer()
{
    // Marked at once, so holdAllOtherCalls passes this call over while the stack work is still
    // waiting.
    setIgnore(true);
    const SipCallRef call = self();
    onCore([call] { call->engine->sip_ignore(call); });
}

void SipCall::hangup() { hangup(hangupStatus()); }

void SipCall::hangup(int status)
{
    // The flag and status are stored before the post, so followers see that the user ended the
    // call and with which status, without waiting for the stack.
    setHangupByUser(true);
    setHangupStatus(status);
    const SipCallRef call = self();
    engine->postCallState(QStringLiteral("CallDisconnected"), call);
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("offlineHistory.calls")).toBool())
        engine->postCallStateToOfflineHistory(QStringLiteral("CallDisconnected"), call);
    const auto bsh = engine->bsh();
    // With no active call left, the sound device is closed on the sound thread, and hangup waits
    // until that is done before it posts the stack work. If hangup already runs on that thread,
    // the call is direct, because a blocking one would wait for itself.
    if (bsh && bsh->activeCallCounter() == 0) {
        SIP* sip = engine;
        QMetaObject::invokeMethod(
            engine->sipSoundThread()->context(), [sip] { sip->disableSndDev(); },
            QThread::currentThread() == static_cast<QThread*>(engine->sipSoundThread()) ? Qt::DirectConnection
                                                                                        : Qt::BlockingQueuedConnection);
    }
    onCore([call] {
        // A slot of -1 means the call is not on the conference bridge. Otherwise its connections
        // are undone first, while the call still has its port.
        if (call->confSlot() != -1)
            call->engine->disconnectConfSlot(call->confSlot(), call->callId());
        call->engine->hangUp(call);
    });
}

void SipCall::turnHold(bool on)
{
    LOGI("turnHold %d sentHold %d", on, bool(mSentHold));
    {
        // The lock makes the test and the mark one step, so two requests from different threads
        // cannot both pass. Only a confirmed call, state 5, can be held or resumed, and no request
        // passes while mSentHold is set.
        std::lock_guard guard(holdLock);
        if (state().toInt() != 5 || !state().isValid() || mSentHold) {
            LOGI("can not hold when state!=PJSIP_INV_STATE_CONFIRMED or hold is sent alerady");
            return;
        }
        mSentHold = true;
    }
    setHold(on);
    const SipCallRef call = self();
    onCore([call] {
        // Reads the wish when the step runs, not the value at posting.
        if (call->hold())
            call->engine->setHoldOn(call->callId());
        else
            call->engine->setHoldOff(call->callId());
    });
}

void SipCall::turnMute(bool on)
{
    const SipCallRef call = self();
    // No flag is set here; updateState takes mute from the engine's report. The loudspeaker works
    // the same way.
    onCore([call, on] { call->engine->turnMute(on, call); });
}

void SipCall::turnLoudSpeaker(bool on)
{
    const SipCallRef call = self();
    onCore([call, on] { call->engine->turnLoudSpeaker(on, call); });
}

void SipCall::dtmf(int digit, std::function<void(bool sent)> sent)
{
    const SipCallRef call = self();
    // Taken now, so the digit goes to the id the call had when the key was pressed.
    const int id = callId();
    QThread* caller = QThread::currentThread();
    onCore([call, id, digit, caller, sent = std::move(sent)] {
        // The number is passed on as a character code: 53 sends "5".
        const bool out = call->engine->sip_call_play_digit(id, char(digit));
        // The callback may be empty. It runs on the main thread if dtmf was called there, else on
        // the core thread.
        if (sent)
            continueOn(caller, [sent, out] { sent(out); });
    });
}

void SipCall::transferCall(const QString& destination)
{
    const SipCallRef call = self();
    const int id = callId();
    onCore([call, id, destination] { call->engine->transferCall(id, destination); });
}

void SipCall::toggleRecorder()
{
    const SipCallRef call = self();
    // The wish is fixed at the tap and compared with the real state when the step runs. Two quick
    // taps before recording starts both ask for "on", so the second finds it running and does
    // nothing.
    const bool wanted = !recording();
    onCore([call, wanted] {
        if (wanted && !call->recording())
            call->engine->startRecording(call);
        else if (!wanted && call->recording())
            (void)call->engine->stopRecording(call);
    });
}

void SipCall::addToConf()
{
    const SipCallRef call = self();
    onCore([call] { call->engine->addToConf(call->callId(), false); });
}

void SipCall::mergeAlltoConference()
{
    SIP* sip = engine;
    onCore([sip] { sip->mergeAlltoConference(); });
}

void SipCall::splitConference()
{
    const SipCallRef call = self();
    onCore([call] {
        // The conference is split first; the hold then gets this call's id, as in
        // holdAllOtherCalls, so that this call goes on.
        call->engine->splitConference();
        call->engine->holdAllCalls(call->callId());
    });
}

void SipCall::hangupall()
{
    SIP* sip = engine;
    onCore([sip] { sip->hangupall(); });
}

void SipCall::holdAllOtherCalls()
{
    const SipCallRef call = self();
    // The marks are set here, before the stack step is even posted, so turnHold refuses a second
    // request for those calls meanwhile. Only confirmed calls (5) with active media (1 in PJSUA)
    // are marked; ignored calls, conference members and this call are passed over.
    if (const auto bsh = engine->bsh())
        bsh->setAllCalls([this](SipCall& other) {
            if (other.connectionState() == 5 && other.mediaStatus().toInt() == 1 && !other.ignore()
                && !other.inConference() && &other != this)
                other.setSentHold(true);
        });
    onCore([call] { call->engine->holdAllCalls(call->callId()); });
}

void SipCall::updateState(const QVariantMap& info)
{
    const QVariant stateValue = info.value(QStringLiteral("State"));
    {
        std::lock_guard guard(lock);
        mMediaStatus = info.value(QStringLiteral("MediaStatus"));
        mState = stateValue;
        mLastStatus = info.value(QStringLiteral("LastStatus"));
        mRole = info.value(QStringLiteral("Role"));
    }
    mMediaStateCallView = info.value(QStringLiteral("MediaStatus")).toInt();
    mMute = info.value(QStringLiteral("mute")).toBool();
    mLoudspeaker = info.value(QStringLiteral("loudspeaker")).toBool();
    // The default matters: a missing entry would otherwise become 0, which is a real bridge slot
    // in PJSUA, that of the sound device. Hangup relies on -1 for "no slot".
    mConfSlot = info.value(QStringLiteral("ConfSlot"), -1).toInt();
    LOGI("callStateChanged %@", info);
    const int newState = stateValue.toInt();
    // Media, mute, loudspeaker and slot are stored above, so their changes count even when the
    // call state is the same. Only the one-time steps of a new state are skipped.
    if (newState == mConnectionState) {
        LOGI("received the same state for call %d %d", callId(), newState);
        return;
    }
    mConnectionState = newState;
    // The numbers are PJSIP's invite states: 0 null, 1 calling, 2 incoming, 3 early, 4 connecting,
    // 5 confirmed, 6 disconnected.
    switch (newState) {
    case 0:
        // Role 0 is the calling side in PJSIP, so the call is an outgoing one.
        if (info.value(QStringLiteral("Role")).toInt() == 0)
            setIncomingCall(false);
        // Wishes are sent only if the call is not that way yet, and both are dropped below so that
        // they take effect once.
        if (wantLoudspeaker() && !loudspeaker())
            turnLoudSpeaker(true);
        if (wantMute() && !mute())
            turnMute(true);
        setWantLoudspeaker(false);
        setWantMute(false);
        break;
    case 2: setIncomingCall(true); break;
    case 1:
    case 3:
    case 4: break;
    case 5: engine->postCallStateToOfflineHistory(QStringLiteral("CallConnected"), self()); break;
    case 6: {
        const qint64 connected = info.value(QStringLiteral("ConnectDuration")).toLongLong();
        // Calls that were never connected add nothing to the total time.
        if (connected > 0)
            engine->collectConnectedTime(connected);
        if (recording()) {
            LOGI("stopping recorder for callid %d", callId());
            // The flag takes the engine's answer to the stop.
            setRecording(engine->stopRecording(self()));
        }
        break;
    }
    default: LOGI("callStateChanged state does not matter %d %d", callId(), newState); break;
    }
}

QString SipCall::makeProperSipUri(const QString& address) const
{
    LOGI("makeProperSipUri before:%@", address);
    // Works on a copy, so the default account added for the transformers does not end up in
    // mAccSets. Without a default account the transform runs without that key.
    QVariantMap data = accSets();
    if (const auto account = engine->defaultAccount())
        data.insert(QStringLiteral("accMgr.account"), core::ref(account));
    const QString result = core::Transform::transform(address, sip::kSipCoreUrlFull, data).toString();
    LOGI("makeProperSipUri after:%@", result);
    return result;
}

float SipCall::calculateQuality()
{
    // The two readings are passed by pointer and stay in the call, so the engine can carry them
    // from one estimate to the next. Without an estimate the last quality value is returned again.
    const std::optional<float> estimate = engine->audioQualityEstimate(callId(), &prevAudioLoss, &prevAudioPkt);
    if (estimate)
        mos = *estimate;
    return mos;
}

std::optional<QString> SipCall::replacesHeader() const
{
    // This and the getters below return copies made under the lock, so no caller holds a reference
    // into a field that another thread may replace.
    std::lock_guard guard(lock);
    return mReplacesHeader;
}
void SipCall::setReplacesHeader(const std::optional<QString>& value)
{
    std::lock_guard guard(lock);
    mReplacesHeader = value;
}
QString SipCall::remoteSipUri() const
{
    std::lock_guard guard(lock);
    return mRemoteSipUri;
}
void SipCall::setRemoteSipUri(const QString& value)
{
    std::lock_guard guard(lock);
    mRemoteSipUri = value;
}
QString SipCall::mySipUri() const
{
    std::lock_guard guard(lock);
    return mMySipUri;
}
void SipCall::setMySipUri(const QString& value)
{
    std::lock_guard guard(lock);
    mMySipUri = value;
}
std::optional<QString> SipCall::callIdFromSip() const
{
    std::lock_guard guard(lock);
    return mCallIdFromSip;
}
void SipCall::setCallIdFromSip(const std::optional<QString>& value)
{
    std::lock_guard guard(lock);
    mCallIdFromSip = value;
}
std::shared_ptr<void> SipCall::tonegenCallData() const
{
    // The copied shared_ptr keeps the data alive for its user even if the setter replaces it
    // meanwhile.
    std::lock_guard guard(lock);
    return mTonegenCallData;
}
void SipCall::setTonegenCallData(std::shared_ptr<void> value)
{
    std::lock_guard guard(lock);
    mTonegenCallData = std::move(value);
}
std::optional<stack::HeaderList> SipCall::hangupMsgData() const
{
    std::lock_guard guard(lock);
    return mHangupMsgData;
}
void SipCall::setHangupMsgData(const std::optional<stack::HeaderList>& value)
{
    std::lock_guard guard(lock);
    mHangupMsgData = value;
}
QVariant SipCall::state() const
{
    std::lock_guard guard(lock);
    return mState;
}
QVariant SipCall::role() const
{
    std::lock_guard guard(lock);
    return mRole;
}
QVariant SipCall::mediaStatus() const
{
    std::lock_guard guard(lock);
    return mMediaStatus;
}
QVariant SipCall::lastStatus() const
{
    std::lock_guard guard(lock);
    return mLastStatus;
}
QVariant SipCall::videoWindow() const
{
    std::lock_guard guard(lock);
    return mVideoWindow;
}
void SipCall::setVideoWindow(const QVariant& view)
{
    std::lock_guard guard(lock);
    mVideoWindow = view;
}
QVariant SipCall::videoPreviewWindow() const
{
    std::lock_guard guard(lock);
    return mVideoPreviewWindow;
}
void SipCall::setVideoPreviewWindow(const QVariant& view)
{
    std::lock_guard guard(lock);
    mVideoPreviewWindow = view;
}
bool SipCall::videoViewsAsked() const
{
    std::lock_guard guard(lock);
    return mVideoViewsAsked;
}
void SipCall::setVideoViewsAsked(bool asked)
{
    std::lock_guard guard(lock);
    mVideoViewsAsked = asked;
}
QVariantMap SipCall::accSets() const
{
    std::lock_guard guard(lock);
    return mAccSets;
}

CustomSipCall::CustomSipCall(SIP* sip)
    : SipCall(sip)
{
}

namespace {

SipUrlSet parsedOrEmpty(const QString& text)
{
    SipUrlSet set;
    // Empty text is normal and gives an empty set without a log line. Text that cannot be parsed
    // gives a fresh empty set, so nothing half filled by the parser gets out.
    if (!text.isEmpty() && !SipUri::parseSipUrl(text, &set)) {
        LOGW("failed to parse sip url %@", text);
        return {};
    }
    return set;
}

} // namespace

void CustomSipCall::setRemoteSipUri(const QString& value)
{
    // The text is stored first under the base's lock, then parsed without a lock, and the parts
    // are stored under setsLock. The two locks are not held together, so for a moment text and
    // parts can belong to different addresses.
    SipCall::setRemoteSipUri(value);
    const SipUrlSet set = parsedOrEmpty(value);
    std::lock_guard guard(setsLock);
    remoteSet = set;
}

void CustomSipCall::setMySipUri(const QString& value)
{
    SipCall::setMySipUri(value);
    const SipUrlSet set = parsedOrEmpty(value);
    std::lock_guard guard(setsLock);
    mySet = set;
}

SipUrlSet CustomSipCall::remote() const
{
    std::lock_guard guard(setsLock);
    return remoteSet;
}

SipUrlSet CustomSipCall::my() const
{
    std::lock_guard guard(setsLock);
    return mySet;
}

// Goes through the text form instead of storing the set, so the text and the parts stay in step:
// remote() gives back what parsing the formatted address yields.
void CustomSipCall::setRemote(const SipUrlSet& set) { setRemoteSipUri(SipUri::formatSipUrl(set)); }
void CustomSipCall::setMy(const SipUrlSet& set) { setMySipUri(SipUri::formatSipUrl(set)); }

SipCallParking::SipCallParking(SIP* sip)
    : SipCall(sip)
{
    LOGI("SipCallParking %p", this);
}

QString SipCallParking::sipParkingDorvoNumber() const
{
    // The number has its own mutex, apart from the base class's lock, and leaves as a copy.
    QMutexLocker guard(&parkingLock);
    return parkingNumber;
}

void SipCallParking::setSipParkingDorvoNumber(const QString& number)
{
    QMutexLocker guard(&parkingLock);
    parkingNumber = number;
}

} // namespace sip
