/*
 * Follows the calls and the application's lifecycle and adjusts the audio session, music player,
 * proximity sensor, idle timer and background strategy to them. Events enter through updateState,
 * which records the state, passes it to the handler of its category and then refreshes sensor and
 * timer from the number of active calls. The call list, the strategy, the last states and the
 * waits for hold answers each have their own lock, as callers may be on different threads. Other
 * code asks the list for counts, or waits through whenNoHoldInProgress until holdsChanged or a
 * deadline settles the matter.
 */
#include "sip/BackgroundServiceAndAudioHelper.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/RunLoopingThread.h"
#include "platform/AudioSession.h"
#include "platform/Device.h"
#include "platform/IdleTimerSwitch.h"
#include "platform/MediaPlayer.h"
#include "platform/UserDefaults.h"
#include "sip/BackgroundMode.h"
#include "sip/Keys.h"
#include "sip/SIP.h"
#include "sip/SipUtils.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace sip {

namespace {

using platform::AudioCategory;
using platform::AudioRouteOverride;
using platform::AudioSession;

// The always-online strategy, whose delayed return to the foreground a new call cancels.
constexpr int kAlwaysOnMode = 4;

// Gives a null reference when the event carries no call, so callers test it before use.
SipCallRef callOf(const QVariantMap& userData) { return userData.value(QStringLiteral("sipCall")).value<SipCallRef>(); }

// The fallback stands in only for a missing value. Callers pass -1 for media, which matches none
// of the states they look for.
int intOf(const QVariant& value, int fallback) { return value.isValid() ? value.toInt() : fallback; }

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

bool isPlaying(platform::PlaybackState state)
{
    using platform::PlaybackState;
    // Seeking counts as playing, so music being wound forward or back is also paused for a call
    // and resumed after it.
    return state == PlaybackState::Playing || state == PlaybackState::SeekingForward
        || state == PlaybackState::SeekingBackward;
}

// Activation errors are only reported; the session keeps its other settings either way.
void activateSession()
{
    QString error;
    if (!AudioSession::shared().setActive(true, &error))
        LOGE(" %@", error);
}

void routeToSpeaker() { AudioSession::shared().overrideOutputRoute(AudioRouteOverride::Speaker); }

// Idle in the foreground: active, on the loudspeaker, not interrupting other audio.
void idleSession(bool activateFirst)
{
    // The flag chooses when the session is activated: before route and category when the
    // application becomes active, after them once the sound device has closed.
    if (activateFirst)
        activateSession();
    routeToSpeaker();
    AudioSession::shared().setCategory(AudioCategory::Ambient);
    if (!activateFirst)
        activateSession();
}

std::shared_ptr<platform::IdleTimerSwitch> idleTimerSwitch(const QVariant& provider)
{
    // A shared pointer is taken as it is. A plain object is wrapped with a deleter that does
    // nothing, so the result does not own it and must not be kept longer than the application
    // object lives.
    if (auto shared = core::as<platform::IdleTimerSwitch>(provider))
        return shared;
    // The application registers itself as a plain object it keeps alive.
    if (auto* object = provider.value<QObject*>())
        if (auto* plain = dynamic_cast<platform::IdleTimerSwitch*>(object))
            return std::shared_ptr<platform::IdleTimerSwitch>(plain, [](platform::IdleTimerSwitch*) {});
    return {};
}

} // namespace

BackgroundServiceAndAudioHelper::BackgroundServiceAndAudioHelper()
{
    // A direct connection runs the handler on the thread that emits the signal, before the emitter
    // goes on.
    connect(
        &platform::Device::current(), &platform::Device::proximityStateChanged, this,
        [this](quint64 oldState, quint64 newState) {
            LOGI("proximityState %@ change %@", newState,
                 QVariantMap{{QStringLiteral("old"), oldState}, {QStringLiteral("new"), newState}});
            mProximityState = newState;
        },
        Qt::DirectConnection);
    connect(
        &defaults(), &platform::UserDefaults::changed, this,
        [this](const QString& key) {
            // Only the engine's own companion owns a strategy.
            if (key == QLatin1String("useMultitasking") && !givenEngine.expired())
                configureBackgroundMode(int(defaults().integer(key)));
        },
        Qt::DirectConnection);
}

BackgroundServiceAndAudioHelper::~BackgroundServiceAndAudioHelper()
{
    {
        // A deadline still pending finds its wait gone.
        std::lock_guard lock(holdWaitsLock);
        holdWaits.clear();
    }
    std::lock_guard lock(listLock);
    calls.clear();
}

void BackgroundServiceAndAudioHelper::setEngine(const std::weak_ptr<SIP>& engine) { givenEngine = engine; }

std::shared_ptr<SIP> BackgroundServiceAndAudioHelper::engine() const
{
    // The engine given by setEngine comes first; the registry is asked when none was given or it
    // has ended.
    if (auto given = givenEngine.lock())
        return given;
    return core::Askable::askFor(sip::kSipManagerInstance);
}

void BackgroundServiceAndAudioHelper::updateState(const QString& state, const QString& category,
                                                  const QVariantMap& userData)
{
    LOGI("got state %@ cat %@", state, category);
    {
        // The lock covers only the table. It is released before the handlers run, so they may call
        // lastState.
        std::lock_guard lock(mutex);
        states.insert(category, state);
    }
    if (category == kInfoCenterCategoryCallStates)
        callStateChanged(state, callOf(userData));
    else if (category == kInfoCenterCategoryAppEvents)
        appEvent(state);
    else if (category == kInfoCenterCategorySndDev)
        soundDeviceEvent(state);
    else if (category == kInfoCenterCategorySipEvents && state == kSipStart) {
        // The strategy is chosen before sipStarted is sent, so a newly created one hears of this
        // start too.
        configureBackgroundMode(int(defaults().integer(QStringLiteral("useMultitasking"))));
        if (const auto current = bmHelper())
            current->sipStarted();
    }
    const AudioSession& session = AudioSession::shared();
    LOGI("Transiting (%d,%d,%d) audio category %@ mode %@ output %@", int(activeCallCounter()), int(mAppIsActive),
         int(mAppIsInForeground), session.categoryName(), session.mode(), getAudioOutput());
    // Comes last, because the handlers above change the call list and the active flag that the
    // updates read.
    runNecessaryUpdates();
}

void BackgroundServiceAndAudioHelper::callStateChanged(const QString& state, const SipCallRef& call)
{
    auto& player = platform::SystemMusicPlayer::shared();
    if (state == QLatin1String("CallCommercing") || state == QLatin1String("CallIncoming")) {
        if (call)
            addCall(call);
        // The flag is set only when music is really paused here. A second call finds the player
        // already paused and leaves the flag as the first one set it.
        if (isPlaying(player.playbackState())) {
            player.pause();
            shouldResumePlayer = true;
        }
    } else if (state == QLatin1String("CallDisconnected") || state == QLatin1String("CallFailed")) {
        if (call)
            remCall(call);
        // Counted after the removal, so the call that just ended is not included.
        const bool none = activeCallCounter() == 0;
        // The flag is read and cleared only once no call is left. With two calls, the end of the
        // first leaves a count of 1 and the flag set; the end of the second gives 0 and the music
        // resumes.
        if (none && shouldResumePlayer.exchange(false))
            player.play();
        if (none)
            if (const auto current = bmHelper())
                current->allCallsFinished();
    } else if (state == QLatin1String("CallFailedTooManyObjects")) {
        LOGI("Restarting SIP.");
        if (const auto sip = engine())
            sip->reload2();
        else
            LOGE("No SIP engine to restart");
    }
}

void BackgroundServiceAndAudioHelper::appEvent(const QString& state)
{
    if (state == QLatin1String("AppIsActive")) {
        platform::RemoteControlEvents::beginReceiving();
        // During a call the session belongs to the call, so the idle settings are applied only
        // when there is none.
        if (activeCallCounter() == 0)
            idleSession(true);
        mAppIsActive = true;
    } else if (state == QLatin1String("AppIsInBackground")) {
        mAppIsInForeground = false;
        if (const auto current = bmHelper())
            current->applicationDidEnterBackground();
    } else if (state == QLatin1String("AppWillResignActive")) {
        resignActive();
    } else if (state == QLatin1String("AppWillEnterForeground")) {
        mAppIsInForeground = true;
        if (const auto current = bmHelper())
            current->applicationWillEnterForeground();
    } else if (state == QLatin1String("AppDidFinishLaunching")) {
        mAppIsActive = true;
        if (const auto current = bmHelper())
            current->applicationDidFinishLaunching();
    } else if (state == QLatin1String("AppWillPlayWelcomeSound")) {
        // The welcome sound is moved to the loudspeaker only if it would come out of the receiver;
        // another output, such as a headset, is left alone.
        if (getAudioOutput() == QLatin1String("Receiver")) {
            LOGI("kAppWillPlayWelcomSound->Receiver->kAudioSessionOverrideAudioRoute_Speaker");
            routeToSpeaker();
        }
    } else if (state == QLatin1String("AppDidFinishPlayingWelcomeSound")
               || state == QLatin1String("AppStartingFromPushWelcomeSoundOmited")) {
        platform::RemoteControlEvents::beginReceiving();
        idleSession(true);
        mAppIsActive = true;
    }
}

void BackgroundServiceAndAudioHelper::resignActive()
{
    // Delivered twice (to us alone, then to every listener): only the first acts.
    if (!mAppIsActive.exchange(false))
        return;
    if (const auto current = bmHelper())
        current->applicationWillResignActive();
    core::NotificationCenter::defaultCenter().postNotificationOnMainThreadWithName(
        QStringLiteral("DismissAudioPlayers"));
    auto& session = AudioSession::shared();
    // Without a call the session is made active for playback; with one the category set for the
    // call stays. Mixing is allowed in both cases.
    if (activeCallCounter() == 0) {
        activateSession();
        session.setCategory(AudioCategory::Playback);
    }
    session.setMixWithOthers(true);
    LOGI("AVAudioSessionCategoryPlayback");
    holdCallsForCellularCall();
}

void BackgroundServiceAndAudioHelper::holdCallsForCellularCall()
{
    // Calls are held only when the setting is on, the server can be reached, and there is at least
    // one active SIP call as well as a cellular one.
    if (!defaults().boolValue(QStringLiteral("holdInBackground")))
        return;
    const auto sip = engine();
    if (!sip) {
        LOGE("No SIP engine: calls not held for the cellular call");
        return;
    }
    // Calls the server cannot reach anyway are left as they are.
    if (!sip->SIPReachabilityCheck() || activeCallCounter() == 0 || activeGsmCallsCount() == 0)
        return;
    // Holding is queued to the engine's own thread, so this method returns before any call is
    // held.
    core::RunLoopingThread* thread = sip->sipCoreThread();
    if (!thread || !thread->context()) {
        LOGE("SipCoreThread missing: calls not held for the cellular call");
        return;
    }
    LOGI("Holding all calls.");
    // Weak: the engine must not end on its own thread.
    QMetaObject::invokeMethod(
        thread->context(),
        [weak = std::weak_ptr<SIP>(sip)] {
            if (const auto running = weak.lock())
                running->holdAllCalls2(QVariant(-1));
        },
        Qt::QueuedConnection);
}

void BackgroundServiceAndAudioHelper::soundDeviceEvent(const QString& state)
{
    auto& session = AudioSession::shared();
    if (state == QLatin1String("SndDevWillOpen")) {
        // Remembered so that SndDevClosed restores the idle session only after a matching open; a
        // repeated close does nothing.
        wasSndOpen = true;
        // Only the value "normal" gives the default route; any other value, or none, means the
        // loudspeaker.
        if (defaults().string(QStringLiteral("enableSpeaker")) == QLatin1String("normal"))
            session.overrideOutputRoute(AudioRouteOverride::None);
        else {
            LOGI("Routing to speaker");
            routeToSpeaker();
        }
        session.setCategory(AudioCategory::PlayAndRecord);
        session.setMixWithOthers(true);
        session.setCategory(AudioCategory::PlayAndRecord);
    } else if (state == QLatin1String("SndDevWillClose")) {
        LOGI("SndDevWillClose");
    } else if (state == QLatin1String("SndDevClosed")) {
        if (wasSndOpen.exchange(false))
            idleSession(false);
    }
}

void BackgroundServiceAndAudioHelper::runNecessaryUpdates()
{
    // States also arrive while the application is inactive; sensor and timer then keep their last
    // setting until it is active again.
    if (!mAppIsActive)
        return;
    setProximity();
    setIdleTimer();
}

void BackgroundServiceAndAudioHelper::setProximity()
{
    const bool enable = activeCallCounter() > 0;
    platform::Device::current().setProximityMonitoringEnabled(enable);
    LOGI("proximityMonitoringEnabled=%@", enable ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void BackgroundServiceAndAudioHelper::setIdleTimer()
{
    const bool inCall = activeCallCounter() > 0;
    // The settings permit locking, the switch forbids it, hence the negation. In a call with
    // useAutoLockDuringCall off the result is true and the screen stays on; with it on the screen
    // may lock.
    const bool disabled = inCall ? !defaults().boolValue(QStringLiteral("useAutoLockDuringCall"))
                                 : !defaults().boolValue(QStringLiteral("useAutoLock"));
    if (const auto timer = idleTimerSwitch(core::Askable::askForObject(sip::kApplicationIdleTimerDisabledProvider)))
        timer->setIdleTimerDisabled(disabled);
    LOGI("idleTimerDisabled=%@", disabled ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void BackgroundServiceAndAudioHelper::configureBackgroundMode(int mode)
{
    std::lock_guard lock(bmLock);
    // The same number keeps the running strategy and whatever background task it holds.
    if (mode == mActBmMode) {
        LOGI("configureBackgroundMode not needed actBmMode==bmMode");
        return;
    }
    // The old strategy is let go before the new one is made, so the two do not overlap unless a
    // caller still holds the old one.
    strategy.reset();
    strategy = BackgroundMode::create(mode);
    // Recorded even if the number has no creator and the strategy is null; callers of bmHelper
    // therefore test for null.
    mActBmMode = mode;
    LOGI("configured bmMode=%d", mode);
}

int BackgroundServiceAndAudioHelper::actBmMode() const
{
    std::lock_guard lock(bmLock);
    return mActBmMode;
}

std::shared_ptr<BackgroundMode> BackgroundServiceAndAudioHelper::bmHelper() const
{
    std::lock_guard lock(bmLock);
    // Returns a shared reference, so the caller can use the strategy without the lock while
    // another thread replaces it.
    return strategy;
}

QString BackgroundServiceAndAudioHelper::getAudioOutput()
{
    const auto outputs = AudioSession::shared().currentRouteOutputs();
    // A route that cannot be read is logged; a route without outputs is not. Both give an empty
    // string.
    if (!outputs) {
        LOGE("AudioSessionGetProperty kAudioSessionProperty_AudioRoute error");
        return {};
    }
    return outputs->isEmpty() ? QString() : outputs->first();
}

void BackgroundServiceAndAudioHelper::logAudioOutput(const QString& text)
{
    LOGI("%@ AudioRoute output = %@", text, getAudioOutput());
}

QString BackgroundServiceAndAudioHelper::lastState(const QString& category) const
{
    std::lock_guard lock(mutex);
    return states.value(category);
}
unsigned BackgroundServiceAndAudioHelper::activeCallCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    // A call that the other side ended still counts until remCall takes it off the list; one the
    // user hung up stops counting at once.
    for (const auto& c : calls)
        n += !c->hangupByUser() && !c->ignore();
    return n;
}

unsigned BackgroundServiceAndAudioHelper::activeNotConnectedCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    // Unlike activeCallCounter this includes ignored calls, and it leaves out those the user has
    // accepted.
    for (const auto& c : calls)
        n += !c->hangupByUser() && !c->acceptByUser() && c->connectionState() < 5;
    return n;
}

unsigned BackgroundServiceAndAudioHelper::activeIncomingCallCounter() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += c->incomingCall() && !c->hangupByUser() && !c->acceptByUser() && !c->ignore();
    return n;
}

unsigned BackgroundServiceAndAudioHelper::callsCountInConfernece() const
{
    std::lock_guard lock(listLock);
    unsigned n = 0;
    for (const auto& c : calls)
        n += c->inConference() && !c->ignore() && !c->hangupBySip() && !c->hangupByUser();
    LOGI("callsCountInConfernece result %d", n);
    return n;
}

bool BackgroundServiceAndAudioHelper::allCallsHaveNoHoldInProgress() const
{
    std::lock_guard lock(listLock);
    // With no calls the answer is true, so a wait started then is settled at once.
    bool none = true;
    for (const auto& c : calls)
        none = none && !c->sentHold();
    LOGI("allCallsHaveNoHoldInProgress result %d", none);
    return none;
}

// One caller's wait for hold answers. The list holdWaits keeps it alive and the deadline timer
// refers to it weakly; ended lets only one of the two settle it.
struct BackgroundServiceAndAudioHelper::HoldWait {
    QPointer<QObject> context;
    std::function<void(bool)> settled;
    std::atomic_bool ended{false};
};

void BackgroundServiceAndAudioHelper::whenNoHoldInProgress(QObject* context, int deadlineMs,
                                                           std::function<void(bool inTime)> settled)
{
    auto wait = std::make_shared<HoldWait>();
    wait->context = context;
    wait->settled = std::move(settled);
    {
        std::lock_guard lock(holdWaitsLock);
        holdWaits.append(wait);
    }
    // Looked at only once listed: an answer that arrives meanwhile finds it.
    if (allCallsHaveNoHoldInProgress()) {
        // Even here the callback is queued to the context, so it does not run inside this call.
        endHoldWait(wait, true);
        return;
    }
    // The timer is started on the context's thread, which needs a running event loop, and the
    // deadline counts from that moment. Holding the wait weakly lets an early answer free it,
    // after which the timer finds nothing.
    const std::weak_ptr<HoldWait> weak = wait;
    QMetaObject::invokeMethod(
        context,
        [this, weak, context, deadlineMs] {
            QTimer::singleShot(deadlineMs, context, [this, weak] {
                if (const auto due = weak.lock())
                    endHoldWait(due, false);
            });
        },
        Qt::QueuedConnection);
}

void BackgroundServiceAndAudioHelper::holdsChanged()
{
    if (!allCallsHaveNoHoldInProgress())
        return;
    QList<std::shared_ptr<HoldWait>> settled;
    {
        std::lock_guard lock(holdWaitsLock);
        // Works on a copy, since endHoldWait takes the same lock and removes entries from the
        // list.
        settled = holdWaits;
    }
    for (const auto& wait : settled)
        endHoldWait(wait, true);
}

void BackgroundServiceAndAudioHelper::endHoldWait(const std::shared_ptr<HoldWait>& wait, bool inTime)
{
    // An answer and the deadline may come from different threads; whichever sets the flag first
    // settles the wait, the other returns.
    if (wait->ended.exchange(true))
        return;
    {
        std::lock_guard lock(holdWaitsLock);
        holdWaits.removeAll(wait);
    }
    if (!inTime)
        LOGW("the other calls' holds were not answered in time");
    // If the context has been destroyed, the callback is dropped without being called.
    if (wait->context)
        QMetaObject::invokeMethod(
            wait->context, [settled = std::move(wait->settled), inTime] { settled(inTime); }, Qt::QueuedConnection);
}

bool BackgroundServiceAndAudioHelper::allCallsHeld(const SipCall* excluded) const
{
    std::lock_guard lock(listLock);
    // callsCountInConfernece locks listLock a second time on this thread, so that mutex has to
    // stay a recursive one.
    const int c = int(callsCountInConfernece());
    // z is the number of calls that ought to be held, h the number that are. With four calls, one
    // excluded, one in conference, one just ended and one held, z starts at 4 - 1 - 1 = 2, the
    // ended call makes it 1, h becomes 1, and the answer is true. The excluded call is taken off
    // unseen, so it must be listed and outside the conference.
    int z = int(calls.size()) - c - (excluded ? 1 : 0);
    int h = 0;
    for (const auto& call : calls) {
        // A call that has just ended is still listed until its removal, but has nothing to hold.
        if (call.get() != excluded && !call->inConference() && (call->connectionState() == 6 || call->hangupBySip())) {
            --z;
            continue;
        }
        const int media = intOf(call->mediaStatus(), -1);
        // Held means connection state 5, media 0 or 2, and the hold request answered with 200, the
        // SIP code for success. A missing media status becomes -1 and does not count.
        h += call.get() != excluded && !call->inConference() && call->connectionState() == 5
            && (media == 0 || media == 2) && call->holdStatusCode() == 200;
    }
    LOGI("allCallsHeld result z=%d c=%d %d", z, c, h);
    return z == h;
}

SipCallRef BackgroundServiceAndAudioHelper::nextIncomingSipCall() const
{
    std::lock_guard lock(listLock);
    // Calls are appended as they come, so the one added first is returned.
    for (const auto& c : calls)
        if (!c->hangupByUser() && c->incomingCall() && !c->acceptByUser() && !c->ignore())
            return c;
    return {};
}

void BackgroundServiceAndAudioHelper::setAllCalls(const std::function<void(SipCall&)>& work) const
{
    // The work runs with the lock held, so it must not wait for another thread that needs the call
    // list.
    std::lock_guard lock(listLock);
    for (const auto& c : calls) {
        const int media = intOf(c->mediaStatus(), -1);
        if (c->connectionState() == 5 && (media == 1 || media == 3))
            work(*c);
    }
}

unsigned BackgroundServiceAndAudioHelper::activeGsmCallsCount() const { return SipUtils::cellularCallCount(); }

QList<SipCallRef> BackgroundServiceAndAudioHelper::activeSipCalls() const
{
    std::lock_guard lock(listLock);
    // Returns a copy: the caller may walk it without the lock, and its references keep the calls
    // alive after their removal.
    return calls;
}

void BackgroundServiceAndAudioHelper::addCall(const SipCallRef& call)
{
    {
        std::lock_guard lock(listLock);
        calls.append(call);
    }
    // A pending return to the foreground would disturb the new call.
    std::shared_ptr<BackgroundMode> current;
    {
        // Mode and strategy are read under one lock so that they belong together; the strategy is
        // then called after the lock is released.
        std::lock_guard lock(bmLock);
        if (mActBmMode == kAlwaysOnMode)
            current = strategy;
    }
    if (current && current->supportsCancelWillEnterForeground())
        current->cancelBMHelperWillEnterForeground();
}

void BackgroundServiceAndAudioHelper::remCall(const SipCallRef& call)
{
    {
        std::lock_guard lock(listLock);
        // Takes out every entry for this call, even if it was added twice. The lock must be
        // released before holdsChanged, which reads the list again and may settle waits.
        calls.removeAll(call);
    }
    // A call that goes with its hold outstanding holds up no one.
    holdsChanged();
}

} // namespace sip
