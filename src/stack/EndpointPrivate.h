#pragma once
// State of an Endpoint. Everything here lives on the stack's thread.
#include "stack/Endpoint.h"

#include <belle-sip/belle-sip.h>

#include "stack/Authentication.h"
#include "stack/BindingIds.h"
#include "stack/CodecParams.h"
#include "stack/EventThread.h"
#include "stack/IceAgent.h"
#include "stack/SdpNegotiator.h"
#include "stack/SipRef.h"
#include "stack/VideoSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace stack {

// Where the registrar says our REGISTER came from.
struct PublicAddress {
    QString host;
    int port = 0;
    QString transport; // "UDP", "TCP", "TLS"
    bool isSet() const { return !host.isEmpty(); }
};

struct AccountSlot {
    bool used = false;
    quint64 serial = 0; // tells a later account in the same slot from this one
    AccountConfig cfg;
    QString user;
    QString domain;
    QString fromTag;
    QString contactToken;
    belle_sip_refresher_t* refresher = nullptr;
    bool unregistering = false;
    int statusCode = 0;
    QString reason;
    int expires = 0;
    unsigned long refreshTimer = 0;
    qint64 refreshAtMs = 0;
    unsigned long answerTimer = 0; // the REGISTER in flight times out
    PublicAddress publicAddress; // what our Contact carries once rewritten
    int mwiSubscription = 0; // the message-summary subscription, 0: none
    QString serverSource; // "address:port" that answered the last successful REGISTER
    BindingId binding; // the Call-ID every REGISTER of the binding carries, and the last CSeq
    QString bindingKey; // set while the slot holds its binding's entry of BindingIds
};

// The unregistration of a binding the account left (removed, changed, moved): it keeps what it
// needs to answer a challenge.
struct RetiredBinding {
    belle_sip_refresher_t* refresher = nullptr;
    AccountConfig cfg;
    QString user;
    QString domain;
    unsigned long timer = 0;
    quint64 serial = 0; // the account whose binding it was
    QString bindingKey; // set when it holds the binding's entry of BindingIds until it is over
    // Runs once the unregistration is over.
    std::function<void()> then;
};

struct PagerTx {
    quint64 id = 0;
    PagerRequest req;
    QString callId;
    std::function<void(const PagerOutcome&)> done;
    bool finished = false;
    bool reauthenticated = false;
    unsigned long timer = 0;
    QString route;
    int transactions = 0; // in pagerByTx
};

struct SubscriptionSlot {
    int id = 0;
    SubscriptionConfig cfg;
    // Read on the event thread; emptied when the subscription is given up.
    std::shared_ptr<std::atomic<SubscriptionListener*>> listener;
    belle_sip_client_transaction_t* tx = nullptr; // the SUBSCRIBE in flight or last answered, referenced
    belle_sip_request_t* initial = nullptr; // the first SUBSCRIBE, whose headers refreshes repeat; referenced
    belle_sip_dialog_t* dialog = nullptr; // referenced
    QString callId;
    QString localTag;
    SubscriptionState state = SubscriptionState::Sent;
    unsigned long refreshTimer = 0;
    bool ending = false;
    bool challengeAnswered = false; // the request in flight already carries our answer to a challenge
};

struct ServerSubscription {
    int id = 0;
    belle_sip_dialog_t* dialog = nullptr;
    QString event;
    qint64 expiresAtMs = 0;
    unsigned long expiryTimer = 0;
    int cseq = 0;
};

struct Publication {
    int id = 0;
    PublishConfig cfg;
    std::function<void(PublishState, int)> done;
    QString etag;
    QString callId;
    unsigned cseq = 20;
    unsigned long refreshTimer = 0;
    bool published = false;
    bool removing = false;
    // A PUBLISH is out and its answer not in yet.
    bool inFlight = false;
    bool removalSent = false;
    // A new body arrived while a PUBLISH was out: it goes as soon as that one is answered.
    bool bodyPending = false;
    // The server lost our entry (412) and a fresh PUBLISH with the body is out.
    bool recreating = false;
};

// A transfer progress NOTIFY we owe the transferor.
struct ReferNotify {
    int code = 0;
    QString reason;
    bool final = false;
};

// Where a call's SDP offer/answer exchange stands.
enum class OfferAnswer {
    None, // nothing offered yet (an incoming INVITE without SDP)
    RemoteOffer, // the peer offered; our answer is due
    LocalOffer, // we offered in a request; the answer comes in its response
    LocalOfferInResponse, // we offered in our 2xx; the answer comes in the ACK
    Complete,
};

struct CallSlot {
    int id = -1;
    int account = -1;
    CallRole role = CallRole::Caller;
    CallState state = CallState::Null;
    int lastCode = 0;
    QString lastReason;
    QString callId;
    QString localUri, localContact, remoteUri, remoteContact;
    QString route; // next hop of our requests, empty: the request URI
    SipRef<belle_sip_dialog_t> dialog;
    SipRef<belle_sip_client_transaction_t> inviteTx; // our INVITE
    SipRef<belle_sip_server_transaction_t> serverTx; // the peer's INVITE being answered
    SipRef<belle_sip_request_t> serverInvite; // its request
    bool reauthenticated = false;
    bool dtlsRefused = false; // our INVITE offering DTLS-SRTP got a 488, and went again without it
    bool provisional = false;
    bool cancelWanted = false;
    bool cancelSent = false;
    bool answered = false;
    OfferAnswer offerAnswer = OfferAnswer::None;
    std::vector<SipRef<belle_sip_dialog_t>> forks; // extra dialogs of forked 2xx
    std::unique_ptr<MediaSession> media;
    SdpNegotiator sdp;
    QByteArray remoteOffer; // the peer's last offer, as reported
    MediaDirection wanted = MediaDirection::SendRecv;
    MediaDirection agreed = MediaDirection::SendRecv; // what the last answered re-INVITE asked for
    MediaDirection offeredWanted = MediaDirection::SendRecv; // what the re-INVITE in flight asks for
    bool reinvitePending = false;
    SipRef<belle_sip_client_transaction_t> reinviteTx;
    unsigned long retryTimer = 0;
    unsigned long answerTimer = 0; // our INVITE without any answer yet
    QElapsedTimer since;
    qint64 connectedAtMs = -1;
    qint64 endedAtMs = -1;
    int replacedCall = -1;
    bool callingPending = false; // the Calling state is reported after makeCall returned
    QString infoDigits; // DTMF waiting for the answer to the INFO before
    SipRef<belle_sip_client_transaction_t> dtmfInfoTx; // the DTMF INFO in flight
    // Transfers: the call whose REFER this call carries out (NOTIFYs go there).
    int referredBy = -1;
    bool referSubscription = false; // we accepted a REFER on this call: NOTIFYs are ours to send
    QList<ReferNotify> referNotifies; // waiting; the first is in flight while referNotifyTx is set
    SipRef<belle_sip_client_transaction_t> referNotifyTx;
    unsigned long referNotifyTimer = 0;
    int referNotifyTries = 0;
    bool secureSignalling = false; // the INVITE travels over TLS (sips end to end when asked)
    // Media addressing: the URI our signalling goes to (route or target; the INVITE's source for
    // an incoming call) and the address our SDP carries.
    QString signallingPeer;
    QString mediaAddress;
    bool firstRtpReported = false;
    std::shared_ptr<CallUserData> userData = std::make_shared<CallUserData>();
    // Video (CallVideo.cpp): whether our offers and answers carry a live video line, in which
    // direction, and what the last answered exchange agreed (a refused re-INVITE falls back).
    std::unique_ptr<VideoSession> video;
    bool videoWanted = false;
    MediaDirection videoDirection = MediaDirection::SendRecv;
    bool videoAgreed = false;
    MediaDirection videoAgreedDirection = MediaDirection::SendRecv;
    int captureDevice = -1; // -1: the endpoint's
    std::shared_ptr<VideoSink> videoSink;
    QElapsedTimer lastFastUpdate; // our last SIP INFO asking for a key frame

    bool hasFork(const belle_sip_dialog_t* d) const
    {
        return std::any_of(forks.begin(), forks.end(), [d](const auto& fork) { return fork.get() == d; });
    }
    // Gives back every belle-sip reference the call holds.
    void dropSipRefs()
    {
        dialog.reset();
        inviteTx.reset();
        serverTx.reset();
        serverInvite.reset();
        reinviteTx.reset();
        referNotifyTx.reset();
        dtmfInfoTx.reset();
        forks.clear();
    }
};

// A response to one of a call's requests, as its handlers read it.
struct CallResponse {
    belle_sip_client_transaction_t* tx = nullptr;
    belle_sip_response_t* response = nullptr;
    belle_sip_dialog_t* dialog = nullptr; // the dialog belle-sip matched it to
    belle_sip_request_t* request = nullptr; // the request it answers
    int code = 0;
    QString reason;
    unsigned cseq = 0;
};

// A call's transaction as last reported to the engine.
// Hands one account slot's message-summary subscription to the endpoint listener of the moment.
class MwiWatch : public SubscriptionListener {
public:
    MwiWatch(const std::atomic<EndpointListener*>& listener, int account)
        : listener(listener)
        , account(account)
    {
    }
    void onSubscriptionState(int, SubscriptionState state, int, const QString&) override
    {
        if (EndpointListener* l = listener.load())
            l->onMwiState(account, state);
    }
    void onNotify(int, const NotifyInfo& info) override
    {
        if (EndpointListener* l = listener.load())
            l->onMwiInfo(account, info);
    }

private:
    const std::atomic<EndpointListener*>& listener;
    const int account;
};

struct TrackedTransaction {
    int call = -1;
    TransactionState state = TransactionState::Null;
    int statusCode = 0;
    bool holdRequest = false;
};

struct Endpoint::Impl {
    Endpoint* self = nullptr;
    EndpointConfig cfg;
    Loop loop;
    bool started = false;
    bool destroyed = false;
    belle_sip_provider_t* provider = nullptr;
    belle_sip_listener_t* listener = nullptr;
    // Parsed once from the configuration: every answer and request carries a copy.
    belle_sip_header_t* userAgent = nullptr;
    std::vector<std::pair<TransportInfo, belle_sip_listening_point_t*>> transports;
    std::map<int, TransportConfig> transportConfigs; // by transport id
    int nextTransportId = 0;

    std::vector<AccountSlot> accounts;
    std::vector<RetiredBinding> retired;
    int defaultAccount = -1;
    quint64 nextAccountSerial = 1;

    // Set at once from any thread; read when a notification runs.
    std::atomic<EndpointListener*> endpointListener{nullptr};
    std::vector<RequestHook*> hooks;
    std::map<QString, MethodHandler> handlers;
    std::map<QString, SubscribeHandler> subscribeHandlers;
    OutgoingRequestHook outgoingHook;

    std::map<belle_sip_client_transaction_t*, quint64> pagerByTx;
    std::map<quint64, PagerTx> pagers;
    // Incoming MESSAGEs whose answer the listener gives (deferMessageAnswers), by token.
    struct HeldMessage {
        belle_sip_server_transaction_t* tx = nullptr; // referenced
        unsigned long timer = 0;
        QString callId;
    };
    std::atomic<bool> messageAnswersDeferred{false};
    std::map<quint64, HeldMessage> heldMessages;
    quint64 nextPagerId = 1;

    std::map<int, SubscriptionSlot> subscriptions;
    int nextSubscriptionId = 1;
    // One per account slot, made on first use and kept while the endpoint lives: a callback may
    // still be running on the event thread when its subscription ends.
    std::vector<std::unique_ptr<MwiWatch>> mwiWatches;

    std::map<int, ServerSubscription> serverSubscriptions;
    int nextServerSubscriptionId = 1;
    std::map<int, Publication> publications;
    int nextPublicationId = 1;

    std::map<QString, QStringList> caps; // header -> values
    QStringList featureTags;
    std::function<QStringList(const IncomingRequest&)> optionsTags;
    std::atomic<bool> shuttingDown{false};

    AudioBridge* bridge = nullptr;
    // Unset: the engine's whole table; empty: no codec at all.
    std::optional<QList<CodecSpec>> audioCodecs;
    bool connectCalls = true;
    // Unset: the engine's whole video table; empty: no video.
    std::optional<QList<CodecSpec>> videoCodecs;
    VideoParams videoParams;
    int captureDevice = -1; // -1: the first camera, else the test pattern
    bool acceptVideo = false; // a live video line the peer offers is answered with video
    std::vector<std::unique_ptr<CallSlot>> calls; // index = call id
    // Released during the current stack event; freed after it, as callers up the stack may still
    // hold them.
    std::vector<std::unique_ptr<CallSlot>> endedCalls;
    bool endedCallsSweep = false;
    std::map<belle_sip_transaction_t*, int> callByTx;
    std::map<belle_sip_transaction_t*, TrackedTransaction> trackedTx; // referenced
    unsigned long mediaTimer = 0;

    Impl(Endpoint* owner, const EndpointConfig& config);

    // Engine code runs through these (Notify.cpp), on the event thread, in order: the stack
    // thread never waits for it, as the engine's callbacks may wait for a thread that waits for
    // the stack. Only the callbacks that answer a request from the network run on the stack thread.
    void later(std::function<void()> fn);
    // Reaches the listener of the moment it runs, if any.
    void notify(std::function<void(EndpointListener&)> fn);
    // Reaches the subscription's listener while it has one (unsubscribe takes it away).
    void notifySubscription(int id, std::function<void(SubscriptionListener&)> fn);
    // send at once without an outgoing hook; with one, the hook runs on the event thread and
    // send back on the stack thread after it (a failure then goes to failed).
    Status sendHooked(belle_sip_request_t* request, std::function<Status()> send, std::function<void(Status)> failed);
    // The stack thread or the event thread, where the endpoint cannot be destroyed.
    bool onOwnThread() const { return loop.isLoopThread() || events.isCurrent(); }
    // Forgets every engine-supplied listener, hook and callback (the endpoint goes away on its own
    // thread).
    void dropEngineCallbacks();
    // The shutdown from outside the stack thread; the loop is stopped after it.
    void close(DestroyMode mode);

    // accounts (Accounts.cpp)
    bool validIndex(int index) const;
    int resolveAccount(int index) const;
    QString markedTag(const QString& tag) const;
    Status startRegistration(int index);
    // The slot's binding takes the Call-ID and CSeq its registrar and identity had; false when a
    // retired binding of the same still unregisters, which starts the registration once over.
    bool claimBinding(int index);
    void letGoBinding(AccountSlot& slot);
    // Lets go when the account changes to next, another registrar or identity.
    void letGoBindingFor(AccountSlot& slot, const AccountConfig& next);
    bool waitsForRetired(int index);
    // A retired binding's last CSeq goes to its account, or, when it holds the binding's entry,
    // back to the process.
    void settleRetired(const RetiredBinding& done);
    // The slot's binding sent request: its CSeq is the last one used.
    static void noteSent(AccountSlot& slot, belle_sip_request_t* request);
    Status sendRegister(int index, belle_sip_request_t* request);
    Status stopRegistration(int index, bool sendUnregister);
    Status refreshRegistration(int index, int expires);
    void releaseRefresher(AccountSlot& slot);
    // Unregisters the slot's binding through a retired refresher; false when there was nothing
    // to unregister (then is not called).
    bool retireBinding(AccountSlot& slot, std::function<void()> then = {});
    void finishRetired(belle_sip_refresher_t* refresher, unsigned status);
    void releaseRetired();
    void onRegisterAnswer(belle_sip_refresher_t* refresher, unsigned status, const char* reason);
    bool rewriteContact(int index, belle_sip_request_t* request, belle_sip_response_t* response);
    void armRegisterTimer(int index);
    void scheduleRegisterRefresh(int index, int expires);
    void answerAuth(belle_sip_auth_event_t* event);
    // The user id and password of the account (or retired binding) whose From user and domain
    // these are and that trusts realm; false, logged, when none does.
    bool digestCredentials(const QString& realm, const QString& user, const QString& domain, QString* userid,
                           QString* password) const;
    // Challenges answered here, per Call-ID (Authentication.cpp).
    DigestCache digests;
    // The challenged request again with the answers to every challenge its Call-ID met; nothing
    // when no account answers them.
    belle_sip_request_t* requestWithCredentials(belle_sip_client_transaction_t* challenged);
    // Authorization for the challenges the request's Call-ID met before (a refresh in a dialog);
    // false when there are none.
    bool addStoredCredentials(belle_sip_request_t* request);
    // The request, dialog or subscription of this Call-ID is over.
    void forgetCredentials(const QString& callId);
    // The routes of the account's requests other than REGISTER: its proxies, else its registrar.
    QStringList requestRoutes(const AccountConfig& cfg) const;
    // The first of the routes, parsed; null for none.
    belle_sip_uri_t* outboundRoute(const QStringList& routes) const;
    void addRouteHeaders(belle_sip_request_t* request, const QStringList& routes) const;
    belle_sip_header_contact_t* makeContact(const AccountConfig& cfg, const QString& user) const;
    // The account of an incoming request: its Contact token, the request URI, then To.
    int accountForRequest(const IncomingRequest& in) const;
    // Whether source ("address:port") is the account's server (see IncomingContent).
    bool isAccountServerSource(int index, const QString& source) const;
    int accountForUri(const QString& uri) const;
    TransportType accountTransport(const AccountConfig& cfg) const;
    void applyKeepAlive();

    // pager (Pager.cpp)
    Status sendPager(const PagerRequest& req, std::function<void(const PagerOutcome&)> done, QString* callIdOut);
    bool onPagerResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response);
    bool onPagerFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);
    // A pager's transaction that could not be sent leaves its tables unless it already did.
    void forgetUnsent(belle_sip_client_transaction_t* tx);
    void finishPager(quint64 id, Delivery delivery, int code, const QString& reason, const HeaderList& headers = {});
    void onIncomingMessage(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in);
    void answerHeldMessage(quint64 token, int code);
    void answerAllHeldMessages(int code);

    // subscriptions (Subscription.cpp)
    Status startSubscription(const SubscriptionConfig& config, SubscriptionListener* listener, int* id);
    Status sendSubscribe(SubscriptionSlot& slot, belle_sip_request_t* request, bool newDialog);
    Status sendRefresh(SubscriptionSlot& slot, int expires);
    void retryRefresh(SubscriptionSlot& slot);
    bool onSubscribeResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response);
    bool onSubscribeFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);
    Status endSubscription(int id, SubscriptionListener** listener);
    void onSubscribeAnswer(int id, int status, const QString& reason, int expires);
    void adoptNotifyDialog(SubscriptionSlot& slot, belle_sip_dialog_t* dialog);
    bool onNotify(belle_sip_request_t* request, belle_sip_dialog_t* dialog, belle_sip_server_transaction_t* tx);
    void scheduleSubscriptionRefresh(int id, int expires);
    void releaseSubscription(SubscriptionSlot& slot);

    // message-waiting subscriptions of the accounts (Mwi.cpp)
    bool mwiRunning(int index) const;
    // Subscribes when the account wants it and has no live subscription.
    void startMwi(int index);
    // Ends the account's subscription (SUBSCRIBE Expires 0) and reports it terminated.
    void stopMwi(int index);
    // After the account's configuration changed in place.
    void followMwiSetting(int index);

    // incoming subscriptions and publications (Notifier.cpp)
    void onIncomingSubscribe(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                             belle_sip_server_transaction_t* tx, const IncomingRequest& in);
    Status sendNotify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                      const QString& reason);
    void endServerSubscription(int id, bool tellListener);
    void expireServerSubscription(int id);
    Status sendPublish(int id, bool withBody, int expires);
    void onPublishOutcome(int id, const PagerOutcome& outcome);

    // the call table (CallTable.cpp)
    CallSlot* call(int id) const;
    int freeCallId() const; // -1 when every slot is taken
    CallSlot* callOfDialog(belle_sip_dialog_t* dialog) const;
    void noteCall(belle_sip_transaction_t* tx, int id);
    // Sends one of the call's requests through the outgoing hook and reports its transaction; 0
    // when it went out or goes out once the waiting caller was released (a failure then ends up
    // where a transport error does).
    int sendCallRequest(CallSlot& c, belle_sip_client_transaction_t* tx, bool holdRequest = false,
                        belle_sip_uri_t* route = nullptr);
    Status sendInDialog(CallSlot& c, const char* method, const HeaderList& headers, const QString& contentType,
                        const QByteArray& body, belle_sip_client_transaction_t** sentTx = nullptr);
    void trackTransaction(belle_sip_transaction_t* tx, int call, TransactionCause cause,
                          TransactionState forced = TransactionState::Null);
    TrackedTransaction& tracked(belle_sip_transaction_t* tx, int call); // found or made, referenced
    void forgetTransactions(int call);
    SrtpPolicy srtpPolicy(const CallSlot& c) const;
    void reportState(CallSlot& c, CallState state, int code, const QString& reason);
    void reportMedia(CallSlot& c);
    void flushCalling(CallSlot& c);
    // call(id) answers nullptr at once; the slot itself is freed after the current stack event.
    void releaseCall(int id);
    void freeEndedCalls();
    CallInfo infoOf(const CallSlot& c) const;

    // the stack's call events, routed to the handlers below (CallDispatch.cpp)
    bool onCallRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog, belle_sip_server_transaction_t* tx,
                       const IncomingRequest& in);
    bool onCallResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response, belle_sip_dialog_t* dialog);
    bool onCallFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);

    // our INVITE (CallOutgoing.cpp)
    Status startCall(const CallConfig& config, int* id);
    Status sendInvite(CallSlot& c, belle_sip_request_t* request);
    void armInviteTimer(CallSlot& c);
    bool sendCancel(CallSlot& c);
    void sendForkBye(CallSlot& c, belle_sip_request_t* bye);
    void onInviteResponse(CallSlot& c, const CallResponse& r);
    void onInviteProvisional(CallSlot& c, const CallResponse& r);
    void onInviteAccepted(CallSlot& c, const CallResponse& r);
    void onInviteRefused(CallSlot& c, const CallResponse& r);
    void endForkedAnswer(CallSlot& c, belle_sip_request_t* invite, belle_sip_response_t* response);

    // the peer's INVITE (CallIncoming.cpp)
    void onIncomingInvite(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in);
    Status answerIncoming(CallSlot& c, int code, const QString& reason, const HeaderList& headers);
    bool onCallAck(belle_sip_request_t* request, belle_sip_dialog_t* dialog);
    void onIncomingCancel(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in);

    // re-INVITEs both ways (CallReinvite.cpp)
    Status sendReinvite(CallSlot& c);
    void retryReinvite(CallSlot& c, int delayMs);
    // A re-INVITE that did not go out or was refused: the direction asked for falls back.
    void dropWantedDirection(CallSlot& c);
    void onReinviteResponse(CallSlot& c, const CallResponse& r);
    void onInDialogInvite(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                          const IncomingRequest& in);
    void onIncomingUpdate(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                          const IncomingRequest& in);
    // A 200 to a request in the dialog: our answer to its offer, or with none our offer when
    // offerWhenEmpty; a refused offer gets the negotiation's code.
    void answerInDialog(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                        const IncomingRequest& in, bool offerWhenEmpty);

    // ending (CallEnd.cpp)
    // Ends the call on the wire; after a BYE it is over for us at once (Disconnected).
    // code/reason refuse an unanswered incoming call; a confirmed call ends with a BYE and is
    // reported Disconnected with endedCode/endedReason (empty: "Normal call clearing").
    Status endCall(CallSlot& c, int code, const QString& reason, int endedCode = 200, const QString& endedReason = {});
    Status sendBye(CallSlot& c, int reasonCause = 0, const QString& reasonText = {});
    void endOnFailedAnswer(CallSlot& c);
    void endAllCalls(bool network);
    void onIncomingBye(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx);
    void onByeResponse(CallSlot& c, const CallResponse& r);

    // transfers and Replaces (CallTransfer.cpp)
    // The call an INVITE's Replaces names, -1 when it names none we may give up.
    int replacedCallOf(belle_sip_request_t* request, const IncomingRequest& in, const QString& replaces) const;
    void onIncomingRefer(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                         const IncomingRequest& in);
    // The REFER's answer once the engine's came back from the event thread, and the new call.
    void answerRefer(int id, const QString& target, const HeaderList& headers, belle_sip_request_t* request,
                     belle_sip_server_transaction_t* tx, bool accepted);
    void onReferNotify(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                       const IncomingRequest& in);
    void onReferResponse(CallSlot& c, const CallResponse& r);
    void onReferNotifyResponse(CallSlot& c, const CallResponse& r);
    void sendReferNotify(int callId, int code, const QString& reason, bool final);
    void pumpReferNotify(CallSlot& c);
    void retryReferNotify(CallSlot& c);
    void finishReferNotify(CallSlot& c, bool delivered);

    // INFO and DTMF (CallDtmf.cpp)
    void sendNextDtmfInfo(CallSlot& c);
    void onIncomingInfo(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                        const IncomingRequest& in);
    void onInfoResponse(CallSlot& c, const CallResponse& r);

    // media (CallMedia.cpp)
    void applyNegotiation(CallSlot& c, const MediaNegotiation& negotiation);
    LocalMedia localMedia(CallSlot& c);
    QList<CodecSpec> offeredCodecs() const;
    // false, with the status an incoming call is to be answered with in *failure.
    bool ensureMedia(CallSlot& c, int* failure = nullptr);
    void scheduleMedia();

    // video (CallVideo.cpp)
    QList<CodecSpec> offeredVideoCodecs() const;
    void describeVideo(CallSlot& c, LocalMedia* m);
    bool ensureVideo(CallSlot& c);
    void applyVideo(CallSlot& c, const VideoNegotiation& negotiation);
    int captureDeviceOf(const CallSlot& c) const;
    // A re-INVITE for a new video state; a failure puts back what was agreed.
    Status reofferVideo(CallSlot& c);
    void dropWantedVideo(CallSlot& c);
    // The peer offers: a live video line makes the call want video when the endpoint accepts it.
    void takeVideoOffer(CallSlot& c, const QByteArray& offer);
    // Asks the peer for a key frame by RTCP and by SIP INFO (at most one INFO a second).
    void requestKeyFrame(CallSlot& c);
    // A SIP INFO picture fast update from the peer; false when the body is none.
    bool takeFastUpdate(CallSlot& c, const QString& contentType, const QByteArray& body);

    // media addressing, keep-alive and inactivity (CallMediaWatch.cpp)
    std::unique_ptr<MediaSession> openMedia(CallSlot& c);
    // ICE of the call's account (CallIce.cpp): gathering when its media opens, the local
    // description in its SDP, the checks once the peer's candidates are known.
    // restarted: the agent a fresh one replaces (RFC 8445 9), whose role it keeps.
    void openIce(CallSlot& c, const IceAgent* restarted = nullptr);
    // The video line's own ICE session, beside the audio's and in its role.
    void openVideoIce(CallSlot& c, const IceAgent* restarted = nullptr);
    [[nodiscard]] bool iceSettingsFor(const CallSlot& c, IceSettings* settings) const;
    // After a move of our media, or before answering an offer with new ICE credentials.
    void restartIce(CallSlot& c);
    void restartIceIfOffered(CallSlot& c, const QByteArray& offer);
    void describeIce(CallSlot& c, LocalMedia* m) const;
    void startIce(CallSlot& c, const MediaNegotiation& negotiation);
    Status rebindMedia(CallSlot& c);
    // The refresh re-INVITE, from the address the call's media has now.
    Status reofferMedia(CallSlot& c);
    // Once per media tick: ends (or reports) a call whose peer went silent.
    void watchMedia(CallSlot& c);
    void endSilentCall(int id);
    const TransportConfig* transportFor(const CallSlot& c) const;
    // The call's account's media address (AccountConfig::rtpAddress); empty without one.
    QString accountMediaAddress(const CallSlot& c) const;
    int drawRtpPort() const;
    // The even port after port (its RTCP port between them), wrapping to the range's start.
    int nextRtpPort(int port) const;

    // requests (Endpoint.cpp)
    void onRequest(const belle_sip_request_event_t* event);
    void routeRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog, belle_sip_server_transaction_t* tx,
                      const IncomingRequest& in);
    void trackFailure(belle_sip_client_transaction_t* tx, TransactionCause cause);
    void onResponse(const belle_sip_response_event_t* event);
    void onTimeout(const belle_sip_timeout_event_t* event);
    void onIoError(const belle_sip_io_error_event_t* event);
    void onTransactionTerminated(const belle_sip_transaction_terminated_event_t* event);
    void answer(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, int code);
    belle_sip_header_t* userAgentHeader();
    void applyPublicAddress(belle_sip_request_t* request);
    void applyHeaderChange(belle_sip_request_t* request, const HeaderList& before, const HeaderList& after);
    void answerOptions(belle_sip_request_t* request, belle_sip_server_transaction_t* tx);
    void shutdown(DestroyMode mode);

    // The bridge's events (sound device, end of a WAV) come onto this thread; its capture path
    // follows the media configuration (EndpointSound.cpp).
    void attachBridge(AudioBridge* next);
    void detachBridge();
    // media hooks (MediaHooks.cpp)
    MediaTransportHook mediaTransportHook;
    // false: the hook could not make the call's transport.
    [[nodiscard]] bool attachMediaHooks(CallSlot& c);
    void noteFirstRtp(CallSlot& c);
    CodecParamTable codecParams; // (CodecParams.cpp)
    // TLS client certificates (TlsClientCert.cpp)
    void answerClientCertificate(belle_sip_auth_event_t* event);

    EventThread events; // last: it ends first, while the rest is still there
};

// Helpers shared by the implementation files.
QString text(const char* s);
IncomingRequest describe(belle_sip_request_t* request);
HeaderList headersOf(belle_sip_message_t* message);
void addContactTags(belle_sip_header_contact_t* contact, const QStringList& tags);
// The message's body, empty when it has none.
QByteArray bodyOf(belle_sip_message_t* message);
// The URI of "<uri>", trimmed; any other text as it is.
QString unbracketed(const QString& uri);
QString randomToken(int length = 10);
// The transport a request to uri goes over: sips or transport=tls, tcp, else UDP.
TransportType transportOf(belle_sip_uri_t* uri);
void logMessage(const char* what, belle_sip_message_t* message);
// An account's client certificate and key can be read and parsed; none at all is fine too.
bool checkClientCertificate(const AccountConfig& config, QString* error);
// Whether our stricter check of incoming messages replaced belle-sip's (MessageCheck.cpp).
bool messageCheckInPlace();
// Whether the plain headers of incoming messages are read by our own parsers (HeaderParsers.cpp).
bool headerParsersInPlace();
// The provider whose listening points the check of requests arriving on this stack thread asks;
// set on the stack thread when the provider is made, null when it goes.
void setThreadProvider(belle_sip_provider_t* provider);
// "address:port" the channel received the message from (IPv6 in brackets); empty for a message
// that came from no channel.
QString messageSource(belle_sip_message_t* message);

} // namespace stack
