/*
 * Owns the SIP stack with its threads, account table and message intake, and moves them through
 * start, stop and reload. Stack callbacks arrive here, are reported to the info center through
 * trace, and go on to the part that handles them. engineLock keeps start, stop and reload apart
 * for their whole length, while stackLock is held briefly around uses of the endpoint, so callers
 * must be ready to find no endpoint. A reload runs on a worker thread of its own, and the
 * destructor waits for it.
 */
#include "sip/SIP.h"

#include "accounts/Keys.h"
#include "accounts/MembersManager.h"
#include "core/Askable.h"
#include "core/IOLayerImpl.h"
#include "core/Log.h"
#include "core/RunLoopingThread.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "sip/CodecPolicy.h"
#include "sip/InfoCenter.h"
#include "sip/Keys.h"
#include "sip/MessageIntake.h"
#include "sip/OfflineHistoryProtocol.h"
#include "sip/PJSipExtModule.h"
#include "sip/Settings.h"
#include "sip/SipAccount.h"
#include "sip/SipAccountTable.h"
#include "sip/SipMessageChannel.h"
#include "sip/SipMwi.h"
#include "sip/SipStartup.h"
#include "sip/SipStateDelegateProtocol.h"
#include "sip/SipUrlTransformer.h"
#include "sip/WWAN.h"
#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <QRandomGenerator>
#include <QThread>

namespace sip {

namespace {

// The engine that getInstance hands out: the one constructed last, null once that one is
// destroyed.
std::atomic<SIP*> theEngine{nullptr};
thread_local bool threadRegistered = false;

std::unique_ptr<core::RunLoopingThread> startThread(const char* name)
{
    auto thread = std::make_unique<core::RunLoopingThread>(QLatin1String(name));
    thread->start();
    return thread;
}

QString ptrText(const void* p) { return QStringLiteral("0x%1").arg(quintptr(p), 0, 16); }

} // namespace

SIP::SIP()
{
    theEngine.store(this);
    if (auto connector = core::Askable::askFor<SipStateDelegateProtocol>(sip::kSipUIConnectorInstance)) {
        mSIPUIConnector = core::Askable::askForObject(sip::kSipUIConnectorInstance);
        addDelegate(connector);
    }
    mInfoCenter = std::make_unique<InfoCenter>();
    mSipCoreThread = startThread("SipCoreThread");
    mSipUserThread = startThread("SipUserThread");
    mSoundThread = startThread("SoundThread");
    mInfoCenter->setCoreContext(mSipCoreThread->context());
    // While this is set, sip_manage_codec ignores its calls.
    mIgnoreInputEvents = true;
    startReachabilityService();
    mWwan.reset(new WWAN);
    mSipAccounts = std::make_unique<SipAccountTable>();
    // Published before the parts that follow are built; code outside the engine, such as the check
    // of server commands, finds account settings through this pointer.
    SipAccountTable::setEngineTable(mSipAccounts.get());
    mMwi = std::make_unique<SipMwi>(*mInfoCenter, *mSipAccounts);
    mSipMessagesIOLayer = std::make_shared<core::IOLayerImpl>();
    // The intake's thread calls back into this object, which is why the destructor stops it before
    // anything else is taken down.
    mMessageIntake = std::make_unique<MessageIntake>(
        mSipMessagesIOLayer, [this](std::vector<stack::MessageAnswer> answers) { answerMessages(std::move(answers)); });
    LOGI("SIP init called");
}

SIP::~SIP()
{
    // Reload workers are detached and use this object, so nothing may be torn down before the last
    // one has ended.
    waitForReloads();
    // Before the stack goes: what it holds is stored and answered; the intake itself stays until
    // the stack is gone, answering 503 to what still comes.
    mMessageIntake->stop();
    {
        std::lock_guard lock(engineLock);
        // engineLock has to be recursive: it is held here while stopWith and sip_cleanup take it
        // again, and runReload calls stop and start in the same way.
        if (mEndpoint)
            stopWith(1);
    }
    SipUrlTransformer::unregisterAsTransformer();
    // The threads first: a retry timer still pending on "SipCoreThread" reads the table.
    mSipCoreThread.reset();
    mSipUserThread.reset();
    mSoundThread.reset();
    stopReachabilityService();
    mWwan.reset();
    mMwi.reset();
    mSipAccounts.reset(); // stops being the engine table
    mInfoCenter.reset();
    // A failed exchange writes the current value into its first argument, hence the copy of this.
    // If a newer engine has been stored meanwhile, it stays in place.
    SIP* self = this;
    theEngine.compare_exchange_strong(self, nullptr);
    LOGI("SIP dealloc called");
}

SIP* SIP::getInstance() { return theEngine.load(); }

bool SIP::start()
{
    std::lock_guard lock(engineLock);
    LOGI("SIP start %@", ptrText(this));
    registerThreadToPjsip();
    // Needed on a second start, because stopWith ended the reachability service.
    startReachabilityService();
    const bool started = SipStartup::run(*this, SipStartup::settingsSnapshot());
    if (!started) {
        // A failed start-up is no start: the companion hears nothing and the caller learns it.
        LOGE("SIP start failed: the stack is not running");
        return false;
    }
    mInfoCenter->updateStateForClass(kSipStart, kInfoCenterCategorySipEvents, {},
                                     typeid(BackgroundServiceAndAudioHelper));
    return true;
}

// flags passes through to sip_cleanup and chooses how the accounts are unregistered: stop gives 1,
// stop2 gives -1.
void SIP::stopWith(int flags)
{
    std::lock_guard lock(engineLock);
    registerThreadToPjsip();
    LOGI("SIP stop %@", ptrText(this));
    hangupall();
    const bool cleaned = sip_cleanup(flags);
    LOGI("SIP stop sip_cleanup OK %d %@", cleaned ? 1 : 0, ptrText(this));
    // The entries stay for the next start; no retry may register them on a stack that is gone.
    mSipCoreThread->cancelPerformSelectorsWithTarget(this);
    // The accounts keep their entries but lose the state that belonged to the old stack; left set,
    // it would show them as registered with nothing running.
    for (int index = 0; index < 8; ++index)
        if (const auto account = mSipAccounts->findPjAccountFor(index)) {
            account->setHasRegisterTransport(false);
            account->setEnabled(false);
            account->setRegistered(false);
        }
    // Lets a following reload2 skip its stop, since it stops only when this is true.
    mStartDone = false;
    stopReachabilityService();
    mInfoCenter->updateStateForClass(kSipStop, kInfoCenterCategorySipEvents, {},
                                     typeid(BackgroundServiceAndAudioHelper));
}

void SIP::stop() { stopWith(1); }

void SIP::stop2() { stopWith(-1); }

// Returns true when there was no endpoint to destroy, otherwise whether the endpoint really
// stopped. The order matters: ports and recorder are released first, then the modules unregister
// from an endpoint that still exists, then the endpoint goes, and last the audio bridge and media
// engine.
bool SIP::sip_cleanup(int flags)
{
    mIsShutingdown = true;
    std::lock_guard lock(engineLock);
    registerThreadToPjsip();
    std::unique_ptr<stack::Endpoint> endpoint;
    std::unique_ptr<stack::AudioBridge> bridge;
    std::unique_ptr<stack::MediaEngine> media;
    // The next start's bridge knows none of these ports.
    sip_ring_deinit();
    forgetRecorder();
    {
        // The parts are moved out under the lock and destroyed after it. Other threads then see a
        // null endpoint at once instead of waiting for the shutdown, and a callback that takes
        // stackLock during the shutdown is not blocked by it.
        std::lock_guard stackGuard(stackLock);
        endpoint = std::move(mEndpoint);
        bridge = std::move(mBridge);
        media = std::move(mMedia);
    }
    bool ok = true;
    if (endpoint) {
        for (const auto& module : mExtModules)
            module->doUnregister(*endpoint);
        // Any negative value waits for the unregistrations, 3 stays offline, and the rest, such as
        // 1 from stop, sends them without the waiting mode.
        const stack::DestroyMode mode = flags < 0 ? stack::DestroyMode::AwaitUnregistrations
            : flags == 3                          ? stack::DestroyMode::Offline
                                                  : stack::DestroyMode::SendUnregistrations;
        endpoint->destroy(mode);
        ok = !endpoint->isStarted();
        endpoint.reset();
    }
    if (bridge)
        bridge->stop();
    bridge.reset();
    media.reset();
    return ok;
}

void SIP::reload() { startReload(false); }

void SIP::reload2() { startReload(true); }

void SIP::startReload(bool stopOnlyIfRunning)
{
    std::lock_guard lock(reloadsLock);
    // Counted before the thread exists, so a wait that begins right after this call already
    // includes the new reload.
    ++mRunningReloads;
    // Detached and counted: a worker gives its thread back the moment it ends, so restarts over
    // the life of the process leave nothing behind; the engine's destruction waits for the count.
    std::thread([this, stopOnlyIfRunning] {
        runReload(stopOnlyIfRunning);
        std::lock_guard ended(reloadsLock);
        if (--mRunningReloads == 0)
            reloadsEnded.notify_all(); // under the lock: the waiter may destroy both once it wakes
    }).detach();
}

void SIP::waitForReloads()
{
    std::unique_lock lock(reloadsLock);
    // The predicate covers both an early wake-up and the case where no reload is running, which
    // returns at once.
    reloadsEnded.wait(lock, [this] { return mRunningReloads == 0; });
}

int SIP::runningReloads() const
{
    std::lock_guard lock(reloadsLock);
    return mRunningReloads;
}

void SIP::runReload(bool stopOnlyIfRunning)
{
    registerThreadToPjsip();
    // Held for the whole reload, so two reloads asked for together run one after the other and no
    // start or stop falls between the steps.
    std::lock_guard lock(engineLock);
    LOGI("SIP reload %@", ptrText(this));
    mIgnoreInputEvents = true;
    // reload always stops first; reload2 does so only after a completed start.
    if (!stopOnlyIfRunning || mStartDone)
        stop();
    mSentHoldsCallIds.clear();
    // stop leaves the account entries in place, so they are cleared here before the new stack
    // starts; the accounts manager then hands the accounts over again.
    mSipAccounts->clear();
    start();
    // Not required: a missing manager on this worker thread must not end the process.
    if (auto manager = core::Askable::askFor(accounts::kAccountsMgrInstance))
        manager->reloadAll();
    else
        LOGE("SIP reload: no accounts manager (\"accounts.mgr.instance\"); accounts not handed over again");
}

void SIP::addDelegate(const std::shared_ptr<SipStateDelegateProtocol>& delegate)
{
    // A null delegate is ignored.
    if (!delegate)
        return;
    std::lock_guard lock(delegatesLock);
    mDelegates.add(delegate);
}

void SIP::removeDelegate(const std::shared_ptr<SipStateDelegateProtocol>& delegate)
{
    std::lock_guard lock(delegatesLock);
    mDelegates.remove(delegate);
}

void SIP::forEachDelegate(const std::function<void(SipStateDelegateProtocol&)>& call)
{
    // Delegates run with the lock held: add and remove from other threads wait until the round is
    // over, and a slow delegate holds them up.
    std::lock_guard lock(delegatesLock);
    for (const auto& delegate : mDelegates.snapshot())
        call(*delegate);
}

void SIP::sip_manage_codec(const QString& prefix)
{
    registerThreadToPjsip();
    // Checked before stackLock is taken, so ignored calls do not wait for the stack.
    if (mIgnoreInputEvents) {
        LOGI("Ignoring inputs");
        return;
    }
    std::lock_guard stackGuard(stackLock);
    if (mEndpoint)
        CodecPolicy::apply(*mEndpoint, prefix);
}

void SIP::sip_manage_codec2(const QString& prefix) { sip_manage_codec(prefix); }

void SIP::registerThreadToPjsip()
{
    // Only marks the thread and logs it, once per thread, so entry points can call this freely.
    if (threadRegistered)
        return;
    threadRegistered = true;
    const QThread* thread = QThread::currentThread();
    LOGV("thread %@ registered with the stack",
         thread && !thread->objectName().isEmpty() ? thread->objectName() : QStringLiteral("SIP"));
}

QString SIP::fetchUniqueString()
{
    registerThreadToPjsip();
    if (SIP* engine = getInstance()) {
        // The pointer is tested and used under one lock, so that a stop on another thread cannot
        // take the endpoint away in between.
        std::lock_guard stackGuard(engine->stackLock);
        if (engine->mEndpoint)
            return engine->mEndpoint->uniqueString();
    }
    // Without a running stack: the same kind of string, from the system's generator.
    return QString::number(QRandomGenerator::system()->generate64(), 16)
        + QString::number(QRandomGenerator::system()->generate64(), 16);
}

int SIP::rnd(int a, int b)
{
    // The larger bound is excluded and the order of the arguments does not matter: rnd(5, 8) and
    // rnd(8, 5) both have lo 5 and span 3 and give 5, 6 or 7. The 64-bit arithmetic keeps the span
    // from overflowing when the bounds lie at opposite ends of int.
    const qint64 lo = std::min(a, b);
    const qint64 span = std::abs(qint64(a) - qint64(b));
    // An empty range has nothing to draw from, so equal bounds give that value.
    if (span == 0)
        return a;
    return int(lo + qint64(QRandomGenerator::global()->bounded(quint64(span))));
}

QString SIP::getOptionString(const QVariantMap& values)
{
    // Loose routing on, transport " tcp " and hidden route on give ";lr;transport=tcp;hide"; with
    // none of them set the result is empty.
    QString suffix;
    if (settings::boolOf(values, QStringLiteral("looseRoute")))
        suffix += QStringLiteral(";lr");
    // An empty value would make the proxy URI invalid.
    const QString transport = settings::stringOf(values, QStringLiteral("transportType")).trimmed();
    if (!transport.isEmpty())
        suffix += QStringLiteral(";transport=") + transport;
    if (settings::boolOf(values, QStringLiteral("hideRoute")))
        suffix += QStringLiteral(";hide");
    return suffix;
}

bool SIP::checkTransportTcpOrTls(const QVariantMap& values)
{
    // Tests for anything but "udp" in any letter case, so an empty value gives true as well.
    return settings::stringOf(values, QStringLiteral("transportType"))
               .compare(QLatin1String("udp"), Qt::CaseInsensitive)
        != 0;
}

QString SIP::getOptionStringByAccIndex(int stackIndex) const
{
    const auto values = mSipAccounts->getSetsForAccIndex(stackIndex);
    // An unknown account gives an empty suffix, which leaves a URI it is appended to unchanged.
    return values ? getOptionString(*values) : QString();
}

bool SIP::checkTransportTcpOrTlsByAccIndex(int stackIndex) const
{
    const auto values = mSipAccounts->getSetsForAccIndex(stackIndex);
    // Without settings for the index the answer is false, not the true that an empty transport
    // value would give.
    return values && checkTransportTcpOrTls(*values);
}

// The text goes in as an argument, not as the format, so percent signs in it are not interpreted.
void SIP::doLog(const QString& text) { LOGI("%@", text); }

std::vector<stack::TransportInfo> SIP::transports() const
{
    std::lock_guard stackGuard(stackLock);
    return mEndpoint ? mEndpoint->transports() : std::vector<stack::TransportInfo>{};
}

stack::EndpointConfig SIP::stackConfig() const
{
    // Returns a copy made under the lock, so the caller can read it while the engine goes on.
    std::lock_guard stackGuard(stackLock);
    return mCfg;
}

// --- stack callbacks -------------------------------------------------------------------------

void SIP::trace(const QString& callback, const QVariantMap& userData, const std::function<void()>& handle)
{
    // Brackets a callback with two events: "on_reg_state2" is reported as "RawSIP_on_reg_state2"
    // before the handler and "RawSIP_on_reg_state2_leave" after it. The handler runs in between on
    // the same thread, so callers may capture locals by reference and read results when this
    // returns.
    const QString name = QStringLiteral("RawSIP_") + callback;
    mInfoCenter->updateState(name, kInfoCenterCategoryRawSIP, userData);
    if (handle)
        handle();
    mInfoCenter->updateState(name + QStringLiteral("_leave"), kInfoCenterCategoryRawSIP, QVariantMap(userData));
}

void SIP::onRegistrationState(int account, const stack::RegistrationInfo& info)
{
    trace(QStringLiteral("on_reg_state2"),
          {{"acc_id", account}, {"statusCode", info.statusCode}, {"statusDescription", info.reason}},
          [&] { on_reg_state2(account, info); });
}

void SIP::onIncomingMessage(const stack::IncomingMessage& message)
{
    trace(QStringLiteral("on_pager2"),
          {{"call_id", -1},
           {"acc_id", message.account},
           {"from", message.from},
           {"to", message.to},
           {"contact", message.contact},
           {"mime_type", message.contentType},
           {"CallID", message.callId}},
          [&] {
              // In history mode texts come from the server history instead.
              if (historyModeService()) {
                  LOGI("MESSAGE %@ left to the offline history", message.callId);
                  // Answered 200 although nothing is stored here: the sender need not retry, as
                  // the text comes through the history.
                  answerMessage(message.answerToken, 200);
              } else if (message.answerToken) {
                  // The final answer comes later, through answerMessages, once the batch is
                  // committed; the stack's thread does not wait for the store.
                  mMessageIntake->take(message);
              } else {
                  // Without a token there is no answer to send later, so the message is delivered
                  // directly on this thread.
                  SipMessageChannel::deliver(*mSipMessagesIOLayer, message);
              }
          });
}

void SIP::answerMessage(quint64 token, int code)
{
    // Token 0 means that the message expects no answer from here.
    if (!token)
        return;
    std::lock_guard stackGuard(stackLock);
    if (mEndpoint)
        mEndpoint->answerMessage(token, code);
}

void SIP::answerMessages(std::vector<stack::MessageAnswer> answers)
{
    // One lock for the whole batch. If the stack has stopped in the meantime, the answers are
    // dropped, as there is nothing left to send them.
    std::lock_guard stackGuard(stackLock);
    if (mEndpoint)
        mEndpoint->answerMessages(std::move(answers));
}

bool SIP::waitForStoredMessages(int timeoutMs) { return mMessageIntake->waitIdle(timeoutMs); }

int SIP::onOutOfDialogNotify(const stack::IncomingRequest& request)
{
    // Only a starting value: the handler replaces it with SipMwi's code before trace returns.
    int code = 481;
    trace(QStringLiteral("on_mwi_info"), {{"acc_id", request.account}, {"CallID", request.callId}},
          [&] { code = mMwi->onOutOfDialogNotify(request); });
    return code;
}

int SIP::onIncomingSubscribe(int id, const stack::IncomingRequest& request)
{
    int code = 489;
    trace(QStringLiteral("on_incoming_subscribe"),
          {{"acc_id", request.account}, {"buddy_id", id}, {"from", request.from}},
          [&] { code = stack::EndpointListener::onIncomingSubscribe(id, request); });
    return code;
}

void SIP::onMwiState(int account, stack::SubscriptionState state)
{
    trace(QStringLiteral("on_mwi_state"), {{"acc_id", account}, {"state", int(state)}},
          [&] { mMwi->onMwiState(account, state); });
}

void SIP::onMwiInfo(int account, const stack::NotifyInfo& info)
{
    // Shares its event name with onOutOfDialogNotify; only the events from there carry a "CallID".
    trace(QStringLiteral("on_mwi_info"), {{"acc_id", account}}, [&] { mMwi->onMwiInfo(account, info); });
}

} // namespace sip
