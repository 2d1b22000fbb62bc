/*
 * Keeps the call panels on the screen in step with the calls of the SIP engine. Engine events
 * enter through handleSIPEvent() and callOut(), reach the main thread through onMain(), and end in
 * handleCallState() or presentCallingScreen(), which update callsDict and tell callsUI. The sound,
 * picture, message and statistics code reads the same callsDict, so a new state must be stored
 * there before those helpers run. The connector has to be owned by a shared_ptr before attach() or
 * any queued work, because both depend on shared_from_this() or weak_from_this().
 */
#include "calling/SIPUIConnector.h"

#include "calling/CallTones.h"
#include "calling/CallingAlerts.h"
#include "calling/Keys.h"
#include "calling/PersonPictures.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/Transform.h"
#include "core/Utils.h"
#include "core/Value.h"
#include "platform/Device.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "sip/SipUri.h"

#include <QCoreApplication>
#include <QThread>

namespace calling {

namespace {

// Used for the text of the warning in attach(); the lookup itself goes through kAvatarMgrInstance.
const QString kAvatarsKey = QStringLiteral("avatarMgr.instance");
const QString kRingtone = QStringLiteral("Marimba");
const QString kShortSound = QStringLiteral("beepbeep1s");
constexpr int kProximityAnswerMs = 1000;

bool onMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// "user@host" of an address, the host in lower case; empty for anything that is no SIP address.
QString userAtHost(const QString& address)
{
    const auto uri = sip::SipUri::parseSipUrl(address);
    if (!uri || uri->data.server.isEmpty())
        return {};
    return uri->data.userName + QLatin1Char('@') + uri->data.server.toLower();
}

} // namespace

std::shared_ptr<SIPUIConnector> SIPUIConnector::getInstance()
{
    static std::shared_ptr<SIPUIConnector> instance = [] {
        auto bridge = create();
        // Kept out of the constructor because shared_from_this() works only once a shared_ptr owns
        // the object.
        bridge->attach();
        return bridge;
    }();
    return instance;
}

std::shared_ptr<SIPUIConnector> SIPUIConnector::create(std::shared_ptr<CallViewUIProtocol> screen)
{
    return std::shared_ptr<SIPUIConnector>(new SIPUIConnector(std::move(screen)));
}

SIPUIConnector::SIPUIConnector(std::shared_ptr<CallViewUIProtocol> screen)
    : callsUI(screen ? std::move(screen) : std::make_shared<CallViewManager>())
{
    LOGV("SIPUIConnectorSingleton init %@", QStringLiteral("0x%1").arg(quintptr(this), 0, 16));
    // The screen is handed a plain this, so the destructor and setScreen() have to take it back.
    callsUI->setDelegate(this);
    proximityTimer.setSingleShot(true);
    proximityTimer.setInterval(kProximityAnswerMs);
    connect(&proximityTimer, &QTimer::timeout, this, [this] { proximityTimerMethod(); });
}

SIPUIConnector::~SIPUIConnector()
{
    // A screen that has since been given another delegate keeps it.
    if (callsUI->delegate() == this)
        callsUI->setDelegate(nullptr);
    QObject::disconnect(proximityWatch);
}

void SIPUIConnector::attach()
{
    if (attached)
        return;
    attached = true;
    core::Askable::registerConstValue(shared_from_this(), calling::kSipUIConnectorInstance);
    // An engine built later finds the bridge under the key itself.
    if (sip::SIP* engine = sip::SIP::getInstance()) {
        engine->addDelegate(shared_from_this());
        // A call can ring in while the boot is still building the screens.
        engine->reportRingingCallsTo(*this);
    }
    // Pictures come from the avatar service; without it panels show none, calls still work.
    if (!mPictures && !core::Askable::keyRegistered(calling::kAvatarMgrInstance))
        LOGW("No avatar service under %@: call panels show no pictures", kAvatarsKey);
}

void SIPUIConnector::setScreen(std::shared_ptr<CallViewUIProtocol> screen)
{
    if (callsUI->delegate() == this)
        callsUI->setDelegate(nullptr);
    callsUI = screen ? std::move(screen) : std::make_shared<CallViewManager>();
    callsUI->setDelegate(this);
    callsUI->setMessaging(mMessaging);
}

void SIPUIConnector::setMessaging(std::shared_ptr<InCallMessaging> messaging)
{
    // The listener must leave the old messaging object before mMessaging changes, since
    // listenToMessages() acts on whatever that field holds.
    const bool wasListening = listening;
    listenToMessages(false);
    mMessaging = std::move(messaging);
    callsUI->setMessaging(mMessaging);
    if (wasListening)
        listenToMessages(true);
}

void SIPUIConnector::listenToMessages(bool on)
{
    if (on == listening)
        return;
    // Noted even while there is no messaging object: setMessaging() reads the flag and adds the
    // listener once one arrives, for example in the middle of a call.
    listening = on;
    if (!mMessaging)
        return;
    if (on)
        mMessaging->addListener(shared_from_this());
    else
        mMessaging->removeListener(shared_from_this());
}

void SIPUIConnector::setPictures(std::shared_ptr<PersonPictures> pictures)
{
    mPictures = std::move(pictures);
    if (!mPictures)
        return;
    // The watcher holds a weak pointer, so the picture source does not keep the connector alive,
    // and a change that comes after its end does nothing.
    const std::weak_ptr<SIPUIConnector> weak = weak_from_this();
    mPictures->watchChanges([weak](const QVariant& picture, const QString& uid) {
        if (const auto self = weak.lock())
            self->avatarChanged(picture, uid);
    });
}

void SIPUIConnector::detach()
{
    if (!attached)
        return;
    attached = false;
    listenToMessages(false);
    // The calls hold the bridge: letting them go breaks the cycle.
    callsDict.clear();
    // Another connector may have been registered under the key since; its entry must stay.
    if (core::Askable::askFor(calling::kSipUIConnectorInstance).get() == this)
        core::Askable::unregisterKey(calling::kSipUIConnectorInstance);
    if (sip::SIP* engine = sip::SIP::getInstance())
        engine->removeDelegate(shared_from_this());
}

void SIPUIConnector::onMain(std::function<void()> work, bool alwaysQueued)
{
    // Work that may run at once does so when already on the main thread, so its effects are there
    // when onMain() returns. Otherwise it waits in the event queue and is dropped if the connector
    // is gone by then.
    if (!alwaysQueued && onMainThread()) {
        work();
        return;
    }
    const std::weak_ptr<SIPUIConnector> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, work = std::move(work)] {
            if (weak.lock())
                work();
        },
        Qt::QueuedConnection);
}

void SIPUIConnector::handleSIPEvent(const QVariantMap& callInfo, int type)
{
    if (type != 2)
        return;
    // Always queued, even from the main thread, so the engine's own call returns before any panel
    // changes. The event map is captured by value because the caller's may be gone by then.
    onMain([this, callInfo] { handleCallState(callInfo); }, true);
}

void SIPUIConnector::callOut(const std::shared_ptr<sip::SipCall>& call, QObject* parentViewController)
{
    // The QPointer turns null if the parent object is destroyed while the work is queued.
    QPointer<QObject> parent(parentViewController);
    onMain([this, call, parent] { presentCallingScreen(call, parent); }, false);
}

void SIPUIConnector::callRefused(const std::shared_ptr<sip::SipCall>&, const QString& title, const QString& message)
{
    // A refused call gets no record and no panel, just the alert.
    CallingAlerts::showErrorLater(title, message);
}

// Derives the panel state from the connection state first, then from the media state of a running
// call or the last SIP status of a finished one. Any other connection state falls back on the
// direction of the call.
CallViewState SIPUIConnector::sipCallStateToUIState(const sip::SipCall& call)
{
    switch (call.connectionState()) {
    case 1: return CallViewState::Calling;
    case 2: return CallViewState::Incoming;
    case 5:
        switch (call.mediaStateCallView()) {
        case 1: return CallViewState::Active;
        case 0:
        case 3: return CallViewState::RemoteHold;
        default: return CallViewState::Hold;
        }
    case 6: {
        // A status that is no number reads as 0 and so ends up as Failed.
        const int status = call.lastStatus().toInt();
        switch (status) {
        case 200:
        // Both codes can follow a hang-up by either side, so hangupByUser() decides. A 487 after
        // the user cancels gives Ended, which handleCallState() leaves without an end sound; the
        // same code without it gives RemoteEnded, which plays one.
        case 487: return call.hangupByUser() ? CallViewState::Ended : CallViewState::RemoteEnded;
        case 402: return CallViewState::PaymentRequired;
        case 410: return CallViewState::Ended;
        case 486:
        case 603: return CallViewState::Busy;
        default: return CallViewState::Failed;
        }
    }
    default: return call.incomingCall() ? CallViewState::Incoming : CallViewState::Calling;
    }
}

MessagesPossibility SIPUIConnector::messagesPossibilityFor(const sip::SipCall& call)
{
    if (call.incomingCall())
        return MessagesPossibility::TextAndAttachments;
    const QString dst = sip::SipUri::getDst(call.remoteSipUri());
    // Has to come before the "int" prefix test, which "int950" would pass too and so be allowed
    // text.
    if (dst == QLatin1String("int950") || dst == QLatin1String("950"))
        return MessagesPossibility::None;
    if (dst.startsWith(QLatin1String("int")))
        return MessagesPossibility::TextOnly;
    return MessagesPossibility::TextAndAttachments;
}

// Brings one engine event to the panel of its call: video requests first, then the state, then the
// video picture, and the sounds last. An event for a call without a panel can do no more than open
// one.
void SIPUIConnector::handleCallState(const QVariantMap& callInfo)
{
    LOGV("New SIP changeState %@", callInfo);
    const auto call = callInfo.value(QStringLiteral("SipCall")).value<sip::SipCallRef>();
    if (!call) {
        LOGW("sipCall empty not going further.");
        return;
    }
    const QString tag = callInfo.value(QStringLiteral("sourceTag")).toString();
    const std::optional<int> known = callIdForSipCall(call.get());
    if (!known) {
        // A call that replaces another one keeps that one's panel.
        if (tag == QLatin1String("callState") && callInfo.value(QStringLiteral("State")).toInt() == 2
            && !call->transfered())
            presentCallingScreen(call, nullptr);
        return;
    }
    const int id = *known;
    if (tag == QLatin1String("mediaStateVideoOffer")) {
        LOGV("New SIP changeState - video enabled in %@", callInfo);
        callsUI->callWantVideoEnabled(id);
    }
    if (tag == QLatin1String("mediaState") && callInfo.value(QStringLiteral("videoDirection")).toInt() == 3) {
        LOGV("New SIP changeState - video disbaled in %@", callInfo);
        callsUI->callWantVideoDisabled(id);
    }
    Record& record = callsDict.at(id);
    const CallViewState state = sipCallStateToUIState(*call);
    // A panel that is already Active is not set back to Incoming. The record keeps Active too, and
    // followVideo() below goes by the record, not by the state computed here.
    if (state == CallViewState::Incoming && record.callState == CallViewState::Active) {
        LOGI("Call %d Active->Incoming", id);
    } else {
        callsUI->callStateChanged(id, state, call->lastStatus().toLongLong());
        record.callState = state;
    }
    // This and the other numeric comparisons depend on the order of the values in CallViewState; a
    // value inserted in the middle would shift them.
    if (int(state) >= 5)
        removeVideoForCallID(id);
    else
        followVideo(id, callInfo);
    switch (state) {
    case CallViewState::RemoteEnded:
    case CallViewState::Failed:
    case CallViewState::PaymentRequired:
        stopSoundIfShould();
        playSoundOnEnd();
        break;
    case CallViewState::Busy:
        stopSoundIfShould();
        playSoundOnBusy();
        break;
    default: break;
    }
}

// Gives the call a panel in one of three ways: it takes over the panel of a finished call with the
// same peer, refreshes the panel it already has, or opens a new one under the next free id.
void SIPUIConnector::presentCallingScreen(const std::shared_ptr<sip::SipCall>& call, QObject* parentViewController)
{
    if (!call) {
        LOGW("presentCallingScreen without a call");
        return;
    }
    // Counted before the record is added below, so that 0 means this call opens the first panel.
    const size_t before = callsDict.size();
    const std::optional<int> ended = endedCallIdForDstNumber(sip::SipUri::getDst(call->remoteSipUri()));
    const std::optional<int> known = callIdForSipCall(call.get());
    CallViewState state = sipCallStateToUIState(*call);
    int id = 0;
    if (ended) {
        id = *ended;
        // The finished call's record is replaced as a whole while the id stays, so the screen goes
        // on with the same panel for the new call.
        callsDict[id] = Record{call, state};
        callsUI->watchStats(id, call);
        if (int(state) < 3)
            callsUI->callStateChanged(id, state);
        else
            callsUI->callStateChangedWithVideo(id, state, call->video());
    } else if (known) {
        id = *known;
        callsDict[id].callState = state;
        callsUI->callStateChanged(id, state);
    } else {
        id = nextFreeID++;
        callsDict[id] = Record{call, state};
        callsUI->watchStats(id, call);
        callsUI->addCall(id, state, displayNameForSipCall(*call), avatarForRemoteSipUri(call->remoteSipUri()),
                         call->video());
        callsUI->setMessagesPosibility(messagesPossibilityFor(*call), id);
        // The first panel brings up the call view and starts the message listener; later calls
        // join the view that is already there.
        if (before == 0) {
            listenToMessages(true);
            tryToShowCallViewOnParent(parentViewController);
        }
    }
    state = sipCallStateToUIState(*call);
    if (int(state) <= 2 && call->videoWindow().isValid() && !callsDict.at(id).videoShown)
        addVideoForCallID(id);
    else if (state == CallViewState::Incoming)
        playSoundOnNewIncomingCall();
}

void SIPUIConnector::tryToShowCallViewOnParent(QObject* parent)
{
    onParent = parent;
    callsUI->present(parent);
    // Without a call there is no audio state to show and nothing to watch the proximity sensor
    // for.
    if (callsDict.empty())
        return;
    const auto& first = callsDict.begin()->second.call;
    // The second argument is the opposite of mute, so a muted call passes false.
    callsUI->setAudio(first->loudspeaker(), !first->mute());
    auto& device = platform::Device::current();
    device.setProximityMonitoringEnabled(true);
    // Connected once and kept: a second connection would run proximityChanged() twice for each
    // change of the sensor.
    if (!proximityWatch)
        proximityWatch = connect(&device, &platform::Device::proximityStateChanged, this,
                                 [this](quint64, quint64 now) { proximityChanged(now); });
}

std::optional<int> SIPUIConnector::callIdForSipCall(const sip::SipCall* call) const
{
    // Compares the objects, not the addresses, so two calls with the same peer keep separate
    // panels.
    for (const auto& [id, record] : callsDict)
        if (record.call.get() == call)
            return id;
    return std::nullopt;
}

std::shared_ptr<sip::SipCall> SIPUIConnector::sipCallForId(int callId) const
{
    const auto it = callsDict.find(callId);
    return it == callsDict.end() ? nullptr : it->second.call;
}

// Gives the state last stored for the panel, which can differ from what the call itself reports,
// as when handleCallState() holds on to Active.
std::optional<CallViewState> SIPUIConnector::stateOf(int callId) const
{
    const auto it = callsDict.find(callId);
    if (it == callsDict.end())
        return std::nullopt;
    return it->second.callState;
}

std::optional<int> SIPUIConnector::callIdForDstNumber(const QString& number) const
{
    for (const auto& [id, record] : callsDict)
        if (sip::SipUri::getDst(record.call->remoteSipUri()) == number)
            return id;
    return std::nullopt;
}

std::optional<int> SIPUIConnector::endedCallIdForDstNumber(const QString& number) const
{
    // Without this, two calls whose addresses yield no number would match each other and share a
    // panel.
    if (number.isEmpty())
        return std::nullopt;
    // A panel the user ended is already going away on the screen (its record stays until the
    // screen reports it gone): a new call of that peer needs a panel of its own.
    for (const auto& [id, record] : callsDict)
        if (record.call->connectionState() == 6 && record.callState != CallViewState::Ended
            && sip::SipUri::getDst(record.call->remoteSipUri()) == number)
            return id;
    return std::nullopt;
}

std::optional<int> SIPUIConnector::callIdForMessage(const QString& sender, const QString& recipient) const
{
    // Only the whole address: user parts alone are shared by peers of different servers.
    const QString from = userAtHost(sender);
    const QString to = userAtHost(recipient);
    for (const auto& [id, record] : callsDict) {
        const QString peer = userAtHost(record.call->remoteSipUri());
        // An address that cannot be read gives an empty text, and two of those would otherwise
        // match. Sender and recipient are both tried, so the peer is found whichever way the
        // message went.
        if (!peer.isEmpty() && (peer == from || peer == to))
            return id;
    }
    return std::nullopt;
}

// Finds the record for an operation on a panel and logs the operation's name when there is none.
// The pointer leads into callsDict, so it must not be used after that record is erased.
SIPUIConnector::Record* SIPUIConnector::recordFor(int callId, const char* operation)
{
    const auto it = callsDict.find(callId);
    if (it == callsDict.end() || !it->second.call) {
        LOGW("Sip call with id %d not exists in ui connector in %@", callId, QString::fromLatin1(operation));
        return nullptr;
    }
    return &it->second;
}

QString SIPUIConnector::displayNameForSipCall(const sip::SipCall& call) const
{
    const QString uri = call.remoteSipUri();
    // The first name that is not empty wins: the registered conversion, then the user part of the
    // address, then the whole address.
    if (core::Transform::hasTransformer(calling::kCommonDisplayName)) {
        const QString name = core::Transform::transform(uri, calling::kCommonDisplayName).toString();
        if (!name.isEmpty())
            return name;
    }
    const QString user = sip::SipUri::getDst(uri);
    return user.isEmpty() ? uri : user;
}

QVariant SIPUIConnector::avatarForRemoteSipUri(const QString& uri) const
{
    // The forms under which a contact may be stored, tried in this order: the whole address, the
    // number as it would be dialled, and its national form. With own code "49", the user
    // "+49301234" is also looked up as "301234".
    QStringList keys{uri};
    const QString user = sip::SipUri::getDst(uri);
    if (!user.isEmpty()) {
        keys << core::Transform::transform(user, sip::kDialPlanNumberTransform).toString()
             << core::Transform::transform(user, calling::kInternationalReverseNumberTransform).toString();
    }
    // Once a picture source is set it decides alone, and the contact conversion further down is
    // not asked.
    if (mPictures) {
        for (const QString& key : keys)
            if (!key.isEmpty())
                if (const QVariant picture = mPictures->pictureOfContact(key); picture.isValid())
                    return picture;
        return mPictures->defaultPicture();
    }
    if (core::Transform::hasTransformer(calling::kCtxCoreContactInexact)) {
        for (const QString& key : keys) {
            if (key.isEmpty())
                continue;
            // The first contact found settles it, even if its avatar is empty; the picture source
            // above moves on to the next key instead.
            if (const auto contact = core::objectOf(core::Transform::transform(key, calling::kCtxCoreContactInexact)))
                return contact->property("avatar");
        }
    }
    return defaultPicture();
}

QVariant SIPUIConnector::defaultPicture() const
{
    return mPictures ? mPictures->defaultPicture() : core::Askable::askForObject(core::kAvatarMgrAvatar);
}

void SIPUIConnector::avatarChanged(const QVariant& picture, const QString&)
{
    for (const auto& [id, record] : callsDict) {
        // The picture passed in is not shown itself. A valid one makes each panel look up its own
        // person again, since the change may concern somebody who is in no call.
        const QVariant image
            = picture.isValid() ? avatarForRemoteSipUri(record.call->remoteSipUri()) : defaultPicture();
        callsUI->replacePersonImage(image, id);
    }
}

void SIPUIConnector::followVideo(int id, const QVariantMap& callInfo)
{
    Record& record = callsDict.at(id);
    const int state = int(record.callState);
    // A running video line (the engine's active video stream, not inactive) with its views made.
    const bool running = state <= 2 && record.call->videoWindow().isValid()
        && callInfo.value(QStringLiteral("videoStreamIndex"), -1).toInt() >= 0
        && callInfo.value(QStringLiteral("videoDirection"), 0).toInt() != 0;
    if (running && !record.videoShown)
        addVideoForCallID(id);
    else if (!running && record.videoShown
             && callInfo.value(QStringLiteral("sourceTag")) == QLatin1String("mediaState"))
        removeVideoForCallID(id);
}

void SIPUIConnector::addVideoForCallID(int callId)
{
    LOGV("addVideoForCallID %d", callId);
    Record* record = recordFor(callId, "addVideoForCallID");
    if (!record)
        return;
    const QVariant view = record->call->videoWindow();
    if (!view.isValid()) {
        LOGW("Call with id %d has no video in addVideoForCallID", callId);
        return;
    }
    // Remembered so that followVideo() and presentCallingScreen() do not add the same view twice.
    record->videoShown = true;
    callsUI->addVideoView(view, callId);
    // The user's own preview is added only when this stored setting is on; the remote picture does
    // not depend on it.
    if (core::Utils::objectFromUserDefaultsForPath(QStringLiteral("videoCallPreviewVisible")).toBool())
        callsUI->addVideoPreviewView(record->call->videoPreviewWindow(), callId);
}

void SIPUIConnector::removeVideoForCallID(int callId)
{
    LOGV("removeVideoForCallID %d", callId);
    if (Record* record = recordFor(callId, "removeVideoForCallID")) {
        record->videoShown = false;
        callsUI->removeVideoViewOnCall(callId);
    }
}

bool SIPUIConnector::anyRecordIn(std::initializer_list<CallViewState> states) const
{
    return countRecordsIn(states) > 0;
}

int SIPUIConnector::countRecordsIn(std::initializer_list<CallViewState> states) const
{
    int n = 0;
    for (const auto& [id, record] : callsDict)
        if (std::find(states.begin(), states.end(), record.callState) != states.end())
            ++n;
    return n;
}

void SIPUIConnector::playSoundOnNewIncomingCall()
{
    using S = CallViewState;
    // The new call is already in callsDict, so a count of 1 is the call itself and 2 means another
    // one is ringing. With one call active, a second gets the short sound; a lone call gets the
    // ringtone.
    const bool busyLine = anyRecordIn({S::Active, S::Hold, S::RemoteHold}) || countRecordsIn({S::Incoming}) > 1;
    const QString sound = busyLine ? kShortSound : kRingtone;
    LOGV("playSoundOnNewIncomingCall %@", sound);
    if (mTones)
        mTones->playRingtone(sound, false);
}

void SIPUIConnector::playSoundOnEnd()
{
    if (mTones)
        mTones->playShortSound(kShortSound);
}

void SIPUIConnector::playSoundOnBusy()
{
    if (mTones)
        mTones->playShortSound(kShortSound);
}

void SIPUIConnector::stopSound()
{
    if (mTones)
        mTones->stopPlayingRingtone();
}

void SIPUIConnector::stopSoundIfShould()
{
    // Goes by the stored states: the call that has just ended no longer counts, while another one
    // still ringing or dialling keeps its tone.
    if (!anyRecordIn({CallViewState::Incoming, CallViewState::Calling}))
        stopSound();
}

void SIPUIConnector::proximityChanged(quint64 state)
{
    const std::optional<int> offered = callsUI->canAutomaticAnswerIncomingCall();
    if (!offered) {
        LOGV("In proximity: %d", int(state));
        return;
    }
    LOGV("In proximity: %d callID:%d", int(state), *offered);
    // Each change starts the wait afresh: a nonzero state has to last the full 1000 ms before the
    // call is answered, and a return to 0 within that time cancels it.
    proximityTimer.stop();
    if (state != 0)
        proximityTimer.start();
}

void SIPUIConnector::proximityTimerMethod()
{
    LOGV("proximityTimerMethod");
    // Asked again because the call offered when the timer started may have ended or been answered
    // during the wait.
    const std::optional<int> offered = callsUI->canAutomaticAnswerIncomingCall();
    if (offered && *offered >= 0)
        receiveOnCall(*offered, false);
}

void SIPUIConnector::onNewSipSimpleSms(const QVariant& message, const QString& sender, const QString& recipient)
{
    onMain(
        [this, message, sender, recipient] {
            // Looked up inside the queued work, so callsDict is read on the main thread; a message
            // that belongs to no open call is not passed to the screen.
            if (const auto id = callIdForMessage(sender, recipient))
                callsUI->newMessage(message, *id);
        },
        true);
}

void SIPUIConnector::refreshView() { callsUI->messagesUpdated(); }

void SIPUIConnector::showStatsForCall(int callId)
{
    if (const Record* record = recordFor(callId, "showStatsForCall"))
        callsUI->presentStats(callId, record->call);
}

void SIPUIConnector::pressentStatsForNextCall(const std::shared_ptr<sip::SipCall>& shown)
{
    presentStatsNextTo(shown, +1);
}

void SIPUIConnector::pressentStatsForPreviousCall(const std::shared_ptr<sip::SipCall>& shown)
{
    presentStatsNextTo(shown, -1);
}

void SIPUIConnector::presentStatsNextTo(const std::shared_ptr<sip::SipCall>& shown, int step)
{
    // Closed first, so stepping past either end leaves no statistics open. With panels 0, 2 and 5,
    // the next after 2 is 5, the one before it is 0, and after 5 nothing is shown.
    callsUI->dismissStats();
    const std::optional<int> id = callIdForSipCall(shown.get());
    if (!id)
        return;
    // Panel ids, not engine ids: the neighbour is the next panel in id order.
    auto it = callsDict.find(*id);
    if (step > 0)
        ++it;
    else if (it == callsDict.begin())
        return;
    else
        --it;
    if (it != callsDict.end())
        callsUI->presentStats(it->first, it->second.call);
}

} // namespace calling
