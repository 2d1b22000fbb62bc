#pragma once
// The SIP engine: one object owning the stack for the whole process, its three event-loop
// threads, the event hub, the call-state delegates, the stack extension modules and the message
// channel. start / stop / stop2 / reload / reload2 / sip_cleanup are serialised by one recursive
// engine lock; stack callbacks reach it as the endpoint's listener, each bracketed on the hub.
#include "accounts/AccountStatesSource.h"
#include "accounts/MembersManagerDelegateProtocol.h"
#include "core/WeakList.h"
#include "settings/SettingsReloadable.h"
#include "sip/ReachabilityService.h"
#include "stack/AudioBridge.h"
#include "stack/Endpoint.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace core {
class IOLayer;
class RunLoopingThread;
} // namespace core

namespace platform {
class NetworkReachability;
enum class ReachabilityStatus;
} // namespace platform

namespace stack {
class AudioBridge;
class MediaEngine;
} // namespace stack

namespace sip {

class MessageIntake;
class SipAccount;
class SipAccountTable;
class SipCall;
class SipLocalNotificationProtocol;
class SipMwi;

class BackgroundServiceAndAudioHelper;
class InfoCenter;
class PJSipExtModule;
class SipStateDelegateProtocol;
class WWAN;

class SIP : public QObject,
            public accounts::MembersManagerDelegateProtocol,
            public accounts::MembersManagerDataDelegateProtocol,
            public accounts::AccountStatesSource,
            public ::settings::SettingsReloadable,
            public stack::EndpointListener,
            public ReachabilityServiceProtocol,
            public SIPReachabilityCheckProtocol {
    Q_OBJECT
public:
    SIP();
    ~SIP() override;

    static SIP* getInstance();

    // The stack start-up on the calling thread; false when the stack did not start.
    bool start();
    void stop();
    void stop2();
    // Restarts on a worker thread of their own and return at once.
    void reload();
    void reload2();
    // The settings screens restart the engine after a change.
    void reloadSettings() override { reload(); }
    // Destroys the stack: 1 sends final requests without waiting, 3 sends nothing, a negative
    // value waits for the answers. True when the destruction succeeded or nothing was running.
    bool sip_cleanup(int flags = 1);
    // The running stack answers OPTIONS 480 meanwhile.
    void setIsShutingdown(bool shuttingDown);
    bool isShutingdown() const { return mIsShutingdown; }
    bool isRunning() const { return mStartDone; }
    bool ignoresInputEvents() const { return mIgnoreInputEvents; }
    // Waits for the reload workers started so far.
    void waitForReloads();
    // Reload workers that have not ended yet.
    int runningReloads() const;

    void addDelegate(const std::shared_ptr<SipStateDelegateProtocol>& delegate);
    void removeDelegate(const std::shared_ptr<SipStateDelegateProtocol>& delegate);
    // Each live delegate in list order, under the list's lock.
    void forEachDelegate(const std::function<void(SipStateDelegateProtocol&)>& call);
    // Tells a delegate that came late (the call screen's bridge is bound after the engine starts)
    // of each call that rang in before it and is still unanswered, as the engine reported it then.
    void reportRingingCallsTo(SipStateDelegateProtocol& delegate) const;

    // The codec policy of the prefix ("wifiCodecs." / "cellCodecs.") on the running stack.
    void sip_manage_codec(const QString& prefix);
    void sip_manage_codec2(const QString& prefix);

    // The stack has no per-thread registration; the thread is only recorded, so every engine
    // operation can keep the call at its entry.
    static void registerThreadToPjsip();
    static QString fetchUniqueString();
    // From the smaller bound up to, not including, the larger; the bound when both are equal.
    static int rnd(int a, int b);
    static QString getOptionString(const QVariantMap& settings);
    static bool checkTransportTcpOrTls(const QVariantMap& settings);
    QString getOptionStringByAccIndex(int stackIndex) const;
    bool checkTransportTcpOrTlsByAccIndex(int stackIndex) const;
    static void doLog(const QString& text);

    InfoCenter& infoCenter() const { return *mInfoCenter; }
    core::RunLoopingThread* sipCoreThread() const { return mSipCoreThread.get(); }
    core::RunLoopingThread* sipUserThread() const { return mSipUserThread.get(); }
    core::RunLoopingThread* sipSoundThread() const { return mSoundThread.get(); }
    std::shared_ptr<BackgroundServiceAndAudioHelper> bsh() const { return mBsh; }
    void setBsh(std::shared_ptr<BackgroundServiceAndAudioHelper> helper) { mBsh = std::move(helper); }
    // Filled during boot, before the engine starts.
    QList<std::shared_ptr<PJSipExtModule>>& extModules() { return mExtModules; }
    std::shared_ptr<core::IOLayer> sipMessagesIOLayer() const { return mSipMessagesIOLayer; }
    // The final answer of a received MESSAGE held by the running stack.
    void answerMessage(quint64 token, int code);
    void answerMessages(std::vector<stack::MessageAnswer> answers);
    // Blocks until every received MESSAGE taken so far is stored and answered (tests).
    bool waitForStoredMessages(int timeoutMs);
    QVariant localNotifHandler() const { return mLocalNotifHandler; }
    void setLocalNotifHandler(const QVariant& handler) { mLocalNotifHandler = handler; }
    SipAccountTable* accountTable() const { return mSipAccounts.get(); }
    // Message-waiting counts per stack account index.
    SipMwi& mwi() const { return *mMwi; }

    // The running stack's transports; empty when stopped.
    std::vector<stack::TransportInfo> transports() const;
    // The configuration of the last start-up.
    stack::EndpointConfig stackConfig() const;
    // The running endpoint, null when stopped; engine threads only, under the engine's rules.
    stack::Endpoint* endpoint() const { return mEndpoint.get(); }
    stack::AudioBridge* audioBridge() const { return mBridge.get(); }
    int ringbackSlot() const { return mRingbackSlot; }

    // Followers of the accounts manager: each returns at once; the work runs on "SipCoreThread"
    // in call order (SipAccounts.cpp).
    void addAccount(const std::shared_ptr<accounts::Member>& account) override;
    void removeAccountWithUID(int uid) override;
    void accountReloadedWithUID(int uid) override;
    void accountReloadedWithUIDData(int uid, QVariantMap& data) override;
    void accountEnabledChanged(int uid, bool enabled) override;
    std::shared_ptr<accounts::Member> defaultAccount() const override;
    void setDefaultAccount(const std::shared_ptr<accounts::Member>& account) override;
    void addAccountStatesListener(const std::shared_ptr<accounts::AccountStatesListener>& listener) override;

    // Lookups on the caller's thread.
    std::shared_ptr<SipAccount> findAccountFor(int uid) const;
    std::shared_ptr<SipAccount> findPjAccountFor(int pjIndex) const;
    int findPjAccIndexFor(int uid) const;
    int findAccountUIDFor(int pjIndex) const;
    std::optional<QVariantMap> getSetsForAccIndex(int pjIndex) const;
    bool isRegisterd(int pjIndex) const;
    QString getDefaultAccName() const;
    // The stack's own default account; -1 when none or stopped.
    static int getDefaultAccId();
    int defaultAccId() const;
    // Runs on "SipCoreThread" while the caller waits.
    QList<int> accountsIdList(bool withSubAccounts);
    // Runs the work with the running endpoint, which no stop can take away meanwhile: its answer,
    // none when stopped. The work must not call back into the engine's stack lock
    // (fetchUniqueString).
    std::optional<stack::Status> withEndpoint(const std::function<stack::Status(stack::Endpoint&)>& work) const;
    // Empty (index -1) when the stack is stopped or has no such account.
    stack::AccountInfo accountInfo(int pjIndex) const;

    // Network changes (SipReachability.cpp). The reaction runs on the thread of the change (the
    // main thread for the engine's watchers) and queues every stack operation on "SipCoreThread".
    void reachabilityChanged(platform::NetworkReachability& monitor) override;
    // Whether the default account's server can be reached now; no default account: false.
    bool SIPReachabilityCheck() const override;
    // Null while the engine is stopped.
    std::shared_ptr<ReachabilityService> reachabilityService() const;
    WWAN& wwan() const { return *mWwan; }
    // The interface whose routes mean the server is behind the VPN ("vpnInterfaceName").
    static QString vpnInterfaceName();
    // That interface's IPv4 address; empty while it has none (the VPN is down).
    static QString vpnAddress();
    // The VPN address the running stack bound to at its start; empty: none.
    QString boundVpnAddress() const;

    // Registration (SipRegistration.cpp), on "SipCoreThread"; "accIndex" limits it to one account.
    void registerAllAccounts(const QVariantMap& options);
    void registerAllAccounts() { registerAllAccounts(QVariantMap()); }
    void registerAllAccountsFromTimer(const QVariantMap& userInfo) { registerAllAccounts(userInfo); }
    bool needReRegister(int pjIndex, int minSeconds) const;
    void registerIfneeded(const QVariantMap& options);
    // "AccountState..." of one account, in the category its default-ness gives.
    void postAccountState(const QString& state, int pjIndex, const QVariantMap& userData, bool offlineAnswer = false);

    // Listener of the stack: each callback is bracketed with "RawSIP_<name>" and "..._leave".
    void onRegistrationState(int account, const stack::RegistrationInfo& info) override;
    void onIncomingMessage(const stack::IncomingMessage& message) override;
    int onOutOfDialogNotify(const stack::IncomingRequest& request) override;
    int onIncomingSubscribe(int id, const stack::IncomingRequest& request) override;
    void onIncomingCall(int call, const stack::CallInfo& info, const stack::IncomingRequest& invite) override;
    void onCallSdpCreated(int call, const stack::CallInfo& info) override;
    void onCallState(int call, const stack::CallInfo& info) override;
    void onCallMediaState(int call, const stack::CallInfo& info) override;
    void onCallTransactionState(int call, const stack::TransactionEvent& event) override;
    void onTransferProgress(int call, const stack::TransferProgress& progress) override;
    // A REFER in the call's dialog: taken only towards the call's own account domain.
    bool onTransferRequest(int call, const QString& target) override;
    void onMwiState(int account, stack::SubscriptionState state) override;
    void onMwiInfo(int account, const stack::NotifyInfo& info) override;

    // Call events (SipCallEvents.cpp). The handlers run on the stack's event thread.
    void on_incoming_call(int accId, int callId, const stack::CallInfo& info);
    void on_call_state(int callId, const stack::CallInfo& info);
    void on_call_media_state(int callId, const stack::CallInfo& info);
    void on_call_sdp_created(int callId, const stack::CallInfo& info);
    void on_call_tsx_state(int callId, const stack::TransactionEvent& event);
    void on_call_transfer_status(int callId, const stack::TransferProgress& progress);
    void on_call_replaced(int oldCallId, int newCallId);
    // The call user-info dictionary of a call; without stack information only the engine's own
    // keys are filled.
    QVariantMap buildCallUserInfo(int callId, const stack::CallInfo* info, const QString& sourceTag) const;
    // The single path of every call-state notification: the call object first, then every
    // delegate.
    void postCallStateNotification(int callId, const stack::CallInfo* info, const QVariantMap* userInfo,
                                   const QString& sourceTag);
    std::shared_ptr<SipCall> getAssociatedSipCall(int callId) const;
    // The call's video views from the video device, fed by the call's pictures.
    void takeVideoWindows(int callId, const std::shared_ptr<SipCall>& call);
    void callDump(int callId) const;
    void rescheduleLocalNotificationForIncomingCall(const QVariantMap& data);
    // Posts a call state to the call counter's class only, at once on this thread.
    void postCallState(const QString& state, const std::shared_ptr<SipCall>& call);
    // The same to the offline history's class, when one is registered.
    void postCallStateToOfflineHistory(const QString& state, const std::shared_ptr<SipCall>& call);
    bool appIsActive() const;

    // Dialling and call control (SipCallControl.cpp), on "SipCoreThread".
    int sip_dial_with_uri(const std::shared_ptr<SipCall>& call);
    // A call that is not placed: "Error making call", the failure sound, the two "callState"
    // notifications (states 0 and 6, 503 "Call failed") and "CallFailed" with the status; with
    // fromStack and 70010 also "CallFailedTooManyObjects".
    void reportDialFailure(const std::shared_ptr<SipCall>& call, int status, bool fromStack = true);
    // Seconds a call was connected, for the rate-the-application object.
    void collectConnectedTime(qint64 seconds);
    // The MOS estimate of the call's audio since the previous one; none without an audio stream.
    std::optional<float> audioQualityEstimate(int callId, int* prevLost, int* prevReceived) const;
    void sip_answer(const std::shared_ptr<SipCall>& call);
    void sip_ignore(const std::shared_ptr<SipCall>& call);
    void hangUp(const std::shared_ptr<SipCall>& call);
    void disconnectConfSlot(int slot, int callId);
    void hangupall();
    bool turnMute(bool mute, const std::shared_ptr<SipCall>& call);
    bool turnMute(bool mute) { return turnMute(mute, nullptr); }
    bool isMicMuted() const;
    bool turnLoudSpeaker(bool on, const std::shared_ptr<SipCall>& call);
    bool turnLoudSpeaker(bool on) { return turnLoudSpeaker(on, nullptr); }
    bool isLoudSpeakerON() const { return mLoudSpeaker; }
    void enableSndDev();
    void enableSndDevIfNeeded();
    void disableSndDev();
    void listDevs();
    int on_snd_dev_operation(int operation);
    bool transferCall(int callId, const QString& dstUri);
    QString generateUrlForTransfer(const QString& number, int accIndex) const;
    // The sound device the engine opens for calls; the default sound card unless set (a WAV pair
    // for tests and machines without cards).
    void setCallSoundDevice(const stack::SoundDevice& device);
    stack::SoundDevice callSoundDevice() const;
    // The stack's ids of the calls that exist, at most two.
    std::vector<int> enumCalls() const;
    // Runs the work with the running stack's audio bridge, as withEndpoint does: its answer, false
    // when stopped.
    bool withBridge(const std::function<bool(stack::AudioBridge&)>& work) const;
    void onBridge(const std::function<void(stack::AudioBridge&)>& work) const;

    // Hold and conference (SipHold.cpp), on "SipCoreThread" unless noted.
    void hold_addCallid(int callId);
    void hold_removeCallid(int callId);
    bool hold_check(int callId) const;
    bool setHoldOn(int callId);
    bool setHoldOff(int callId);
    void holdAllCalls(int keepCallId);
    void holdAllCalls2(const QVariant& keepCallId);
    void updateCall(int callId);
    void updateCalls();
    bool checkIfisInConference(int callId) const;
    bool everyBodyInConference() const;
    bool addToConf(int callId, bool forceAdd);
    bool createConf(const QList<int>& callIds, bool forceAdd = false);
    bool removeFromConf(int callId);
    void mergeAlltoConference();
    void splitConference();
    void conf_list() const {}

    // Ringback, ringing flag and wave playback (SipSounds.cpp).
    void sip_ringback_start();
    void sip_ring_stop();
    void sip_ring_start(bool background = false);
    void sip_ring_deinit();
    void sip_wave_play(const QString& nameOrPath);
    // Ends one playback: destroys its player (on "SipCoreThread").
    void closeWaveCallbackInfo(int playerPort);
    // The bundle's sound "<name>.wav"; empty when the bundle has none.
    static QString bundleSound(const QString& name);
    bool ringOn() const { return mRingON; }
    bool ringbackOn() const { return mRingbackON; }

    // DTMF (SipDtmf.cpp) and recording (SipRecording.cpp), on "SipCoreThread".
    // Each way the call's account switches on ("dtmfInband", "dtmfInfo", "dtmfRfc"); true when
    // at least one of them took the digits.
    bool sip_call_play_digit(int callId, char digit);
    bool sip_call_play_digits(int callId, const QString& digits);
    void sip_call_deinit_tonegen(int callId);
    void startRecording(const std::shared_ptr<SipCall>& call);
    bool stopRecording(const std::shared_ptr<SipCall>& call);
    void destroyRecorder(int callId);

    // Video streams and cameras (SipVideo.cpp), on "SipCoreThread". The call's video line
    // (media index 1 for our calls), -1 when it has none; the same only while its stream runs.
    int getVideoStreamIndex(int callId) const;
    int getActiveVideoStreamIndex(int callId) const;
    // Video on: the video line back to send and receive, else a new one; false when the call
    // already has active video or the stack refused.
    bool addVideoStream(int callId);
    // Video off: the line stays, inactive; false without active video.
    bool remVideoStream(int callId);
    // The next camera: device 1 or 2 with two cameras (more than three devices), else 1.
    void toggleCamera(int callId);
    // The stack's video device of the camera in use; the next call starts from it.
    int activeVideoCapDev() const;
    // Device questions of the platform's device object.
    static bool supportsTelephony(const QString& model, const QString& carrierName);
    static bool supportsVeryHighVideoQuality(const QString& machine);

private:
    friend class SipStartup;
    // The "mediaState" notification of a call after a mute or loudspeaker change.
    void notifyMediaChange(const std::shared_ptr<SipCall>& call);
    void resetMuteAndLoudspeaker();
    // The steps of a call's state and media reports (SipCallEvents.cpp).
    void callDisconnected(int callId, const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void notifyEndedInBackground(const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void startRingbackIfAlerting(const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void stopRingOnMedia(const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void mediaActive(int callId, const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void connectActiveMedia(int callId, const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    static void reconnectSlot(stack::AudioBridge& bridge, int callId, int slot);
    void mediaGone(int callId, const stack::CallInfo& info, const std::shared_ptr<SipCall>& call);
    void announceRefusedVideoOffer(int callId, const stack::CallInfo& info);
    std::shared_ptr<SipLocalNotificationProtocol> localNotificationHandler() const;
    void startReload(bool stopOnlyIfRunning);
    void runReload(bool stopOnlyIfRunning);
    void stopWith(int flags);
    std::shared_ptr<SipAccount> accountOrLog(int uid) const;
    stack::Status addToStack(const stack::AccountConfig& cfg, int* index);
    void addAccountTh(const QVariantMap& settings);
    void addSubAccount(const std::shared_ptr<SipAccount>& main, const QVariantMap& settings);
    void removeAccountWithUIDTh(int uid);
    void removeFromStack(const std::shared_ptr<SipAccount>& main);
    void accountReloadedWithUIDTh(int uid, const QVariantMap& settings);
    void accountEnabledChangedTh(int uid, bool enabled);
    void setDefaultAccountTh(const std::shared_ptr<accounts::Member>& account, int uid);
    void on_reg_state2(int pjIndex, const stack::RegistrationInfo& info);
    void cancelRetry(int pjIndex);
    void registerFailed(const std::shared_ptr<SipAccount>& account, int pjIndex, int code);
    void trace(const QString& callback, const QVariantMap& userData, const std::function<void()>& handle);
    void startReachabilityService();
    void stopReachabilityService();
    // Puts the server (and a different proxy) of the account at that index under watch.
    void watchServers(const QVariantMap& settings, int pjIndex);
    void unwatch(int pjIndex);
    unsigned activeCalls() const;
    bool routedThroughVpn(const SipAccount& account, const platform::NetworkReachability& monitor) const;
    // The steps of a change of the link that an account's server is watched through.
    void queueOnCore(QObject* target, const QString& name, std::function<void()> work);
    void queueLinkChangeWork(const std::shared_ptr<SipAccount>& account, int key, platform::ReachabilityStatus status);
    void relinkAfterChange(const std::shared_ptr<SipAccount>& account, const platform::NetworkReachability& monitor,
                           platform::ReachabilityStatus status, bool connectionRequired);
    void reloadOrRegister(const std::shared_ptr<SipAccount>& account, const platform::NetworkReachability& monitor);

    std::recursive_mutex engineLock;
    mutable std::mutex vpnLock;
    QString mBoundVpnAddress;
    std::unique_ptr<core::RunLoopingThread> mSipCoreThread, mSipUserThread, mSoundThread;
    std::unique_ptr<InfoCenter> mInfoCenter;
    mutable std::mutex reachabilityLock;
    std::shared_ptr<ReachabilityService> mReachabilityService;
    struct MainThreadDelete {
        void operator()(WWAN* wwan) const;
    };
    std::unique_ptr<WWAN, MainThreadDelete> mWwan;
    std::atomic<bool> mStartDone{false};
    std::atomic<bool> mIsShutingdown{false};
    std::atomic<bool> mIgnoreInputEvents{true};

    mutable std::mutex delegatesLock;
    core::WeakList<SipStateDelegateProtocol> mDelegates;
    QList<std::shared_ptr<PJSipExtModule>> mExtModules;
    std::shared_ptr<core::IOLayer> mSipMessagesIOLayer;
    // Received MESSAGEs into the store, answered once stored (made after the layer, gone first).
    std::unique_ptr<MessageIntake> mMessageIntake;
    std::shared_ptr<BackgroundServiceAndAudioHelper> mBsh;
    QVariant mLocalNotifHandler;
    QVariant mSIPUIConnector;
    mutable std::recursive_mutex sentHoldsLock;
    // Makes the media update's "is it a member, then link it" one step against a split, which
    // runs on another thread; taken before stackLock.
    std::recursive_mutex conferenceLock;
    QList<int> mSentHoldsCallIds;
    std::atomic<int> mActiveVideoCapDev{-1}; // -1 until the stack's devices were counted
    std::atomic<bool> mMute{false};
    std::atomic<bool> mLoudSpeaker{false};
    std::atomic<bool> mRingbackON{false};
    std::atomic<bool> mRingON{false};
    mutable std::mutex soundDeviceLock;
    std::optional<stack::SoundDevice> mCallSoundDevice;
    bool mNullSoundDevice = true; // the stack's device is "none" until a call needs it
    std::unique_ptr<SipAccountTable> mSipAccounts;
    std::unique_ptr<SipMwi> mMwi;
    mutable std::mutex defaultLock;
    std::shared_ptr<accounts::Member> mDefaultAccount;
    std::atomic<int> mDefaultAccId{0};

    mutable std::mutex stackLock; // guards the pointers below against readers on other threads
    stack::EndpointConfig mCfg;
    std::unique_ptr<stack::MediaEngine> mMedia;
    std::unique_ptr<stack::AudioBridge> mBridge;
    std::unique_ptr<stack::Endpoint> mEndpoint;
    int mRingbackSlot = -1;

    mutable std::mutex reloadsLock;
    std::condition_variable reloadsEnded;
    int mRunningReloads = 0;

    // Hold, conference, sounds, DTMF and recording (SipHold.cpp ... SipRecording.cpp).
    // The running stack's endpoint and bridge under the stack lock; false when stopped.
    bool withMedia(const std::function<void(stack::Endpoint&, stack::AudioBridge&)>& work) const;
    bool readCallInfo(int callId, stack::CallInfo* info) const;
    static void logStackError(const QString& title, int status);
    // Each true when the stack took the digits.
    bool sip_call_play_inband_digits(int callId, const QString& digits);
    bool sip_call_play_info_digits(int callId, const QString& digits);
    bool sip_call_play_rfc_digits(int callId, const QString& digits);
    // Replaces the announcement player with one of the sound, heard by the call and locally.
    void playAnnouncement(const QString& sound, int callPort);
    // Drops the recorder and announcement of any call (the stack is going away).
    void forgetRecorder();
    std::mutex ringbackLock;
    int mRingbackCnt = 0;
    mutable std::recursive_mutex recorderLock;
    int mRecordingId = -1; // the recorder's port, -1 once destroyed
    int mRec_port = -1; // kept after a stop until the call ends
    int mPlayer_id = -1;
    int mRecordedCallId = -1;
};

} // namespace sip
