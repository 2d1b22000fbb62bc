#pragma once
// The SIP endpoint over belle-sip: one per process. Every member may be called from any thread;
// the work runs on the stack's thread (Loop) and the caller waits for it with a time-out (work
// that could not start in time answers Status::TimedOut). Listeners, the outgoing hook and the
// done callbacks run on the stack's event thread, one at a time in the order of the events, and
// may wait for threads that call the endpoint; onTransferRequest too, behind the reports that
// came before the REFER, whose answer waits for it. The other callbacks whose result answers a
// request from the network (RequestHook, MethodHandler, onOutOfDialogNotify,
// onIncomingSubscribe) run on the stack's thread itself and must not wait for a thread that calls
// the endpoint.
#include "stack/CallTypes.h"
#include "stack/Loop.h"
#include "stack/MediaHooks.h"
#include "stack/MediaSession.h"
#include "stack/Status.h"
#include "stack/Types.h"
#include "stack/VideoTypes.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace stack {

class EndpointListener {
public:
    virtual ~EndpointListener() = default;
    virtual void onRegistrationState(int account, const RegistrationInfo& info)
    {
        (void)account;
        (void)info;
    }
    virtual void onIncomingMessage(const IncomingMessage& message) { (void)message; }
    // An out-of-dialog NOTIFY that matches none of our subscriptions and no hook took: the
    // answer's status code (the engine decides whom it accepts).
    virtual int onOutOfDialogNotify(const IncomingRequest& request)
    {
        (void)request;
        return 481;
    }
    // An incoming SUBSCRIBE: 200 or 202 accepts it under the given id (NOTIFYs go out with
    // Endpoint::notify), anything else rejects it with that code.
    virtual int onIncomingSubscribe(int id, const IncomingRequest& request)
    {
        (void)id;
        (void)request;
        return 489;
    }
    // The subscriber ended it (Expires 0) or it expired; the final NOTIFY was sent.
    virtual void onIncomingSubscriptionEnded(int id) { (void)id; }

    // Calls. After the Disconnected state the call id is free again.
    virtual void onIncomingCall(int call, const CallInfo& info, const IncomingRequest& invite)
    {
        (void)call;
        (void)info;
        (void)invite;
    }
    // Our SDP offer of an outgoing call is made; the INVITE goes out after (state Null).
    virtual void onCallSdpCreated(int call, const CallInfo& info)
    {
        (void)call;
        (void)info;
    }
    virtual void onCallState(int call, const CallInfo& info)
    {
        (void)call;
        (void)info;
    }
    virtual void onCallMediaState(int call, const CallInfo& info)
    {
        (void)call;
        (void)info;
    }
    // Each state a call's transaction enters, once; none after the call's Disconnected state.
    virtual void onCallTransactionState(int call, const TransactionEvent& event)
    {
        (void)call;
        (void)event;
    }
    // A REFER from the call's own peer: true takes it (a new call goes to target).
    virtual bool onTransferRequest(int call, const QString& target)
    {
        (void)call;
        (void)target;
        return false;
    }
    // A new call made for an accepted REFER.
    virtual void onTransferCall(int call, int newCall)
    {
        (void)call;
        (void)newCall;
    }
    virtual void onTransferProgress(int call, const TransferProgress& progress)
    {
        (void)call;
        (void)progress;
    }
    // SIP INFO in a call; a DTMF relay body is reported as its digit too.
    virtual void onCallInfo(int call, const QString& contentType, const QByteArray& body)
    {
        (void)call;
        (void)contentType;
        (void)body;
    }
    virtual void onCallDtmf(int call, QChar digit)
    {
        (void)call;
        (void)digit;
    }
    // No RTP and no RTCP came for the media time-out while the call should receive (not held by
    // us, not inactive). true keeps the call (reported again after another time-out); false
    // ends it with a BYE, Disconnected with 408 "Media timeout".
    virtual bool onCallMediaInactive(int call, const CallInfo& info)
    {
        (void)call;
        (void)info;
        return false;
    }
    // The call's first RTP packet came in (once per call; ringback may stop here).
    virtual void onCallFirstRtp(int call) { (void)call; }

    // The message-summary subscription of an account with AccountConfig::mwiEnabled; Terminated
    // also when the layer ended it (account removed, unregistered, MWI turned off).
    virtual void onMwiState(int account, SubscriptionState state)
    {
        (void)account;
        (void)state;
    }
    virtual void onMwiInfo(int account, const NotifyInfo& info)
    {
        (void)account;
        (void)info;
    }
};

// Sees out-of-dialog requests before anything else; taking one answers it 200.
class RequestHook {
public:
    virtual ~RequestHook() = default;
    virtual bool takeRequest(const IncomingRequest& request) = 0;
};

class SubscriptionListener {
public:
    virtual ~SubscriptionListener() = default;
    virtual void onSubscriptionState(int id, SubscriptionState state, int statusCode, const QString& reason)
    {
        (void)id;
        (void)state;
        (void)statusCode;
        (void)reason;
    }
    virtual void onNotify(int id, const NotifyInfo& notify)
    {
        (void)id;
        (void)notify;
    }
    virtual void onRefreshScheduled(int id, int delaySec)
    {
        (void)id;
        (void)delaySec;
    }
};

// Answers an out-of-dialog request of one method; the result is the status code of the answer.
using MethodHandler = std::function<int(const IncomingRequest&)>;

// Answers a new incoming SUBSCRIBE of one event package in the listener's place: 200 or 202
// accepts it under the id, anything else rejects it with that code.
using SubscribeHandler = std::function<int(int id, const IncomingRequest&)>;

// Sees the headers of every request the layer builds and may add or remove some; refreshes and
// the unregistration are built from the first request and keep what it set.
using OutgoingRequestHook = std::function<void(const QString& method, HeaderList& headers)>;

class Endpoint {
public:
    explicit Endpoint(const EndpointConfig& config = {});
    // destroy(DestroyMode::SendUnregistrations); on the stack's own threads (inside a callback) it
    // returns at once and the shutdown follows on a thread of its own, reporting nothing more.
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    Status start();
    bool isStarted() const;
    // AwaitUnregistrations waits up to 2 s for their answers. Pending requests are answered
    // "not delivered". Refused (logged) on the stack's own threads, e.g. inside a callback.
    void destroy(DestroyMode mode = DestroyMode::SendUnregistrations);
    EndpointConfig config() const;
    Loop& loop();
    // What the endpoint holds for requests still under way; it falls back as they end.
    struct KeptState {
        std::size_t challengedCallIds = 0; // Call-IDs whose challenges are kept for the next request
        std::size_t challengedCallIdLimit = 0; // past it the least recently used Call-ID goes
        std::size_t pagers = 0; // MESSAGE, INFO and OPTIONS requests not yet forgotten
        std::size_t pagerTransactions = 0;
    };
    KeptState keptState() const;

    // Each transport on its own: one failing leaves the others.
    Status createTransport(TransportType type, const TransportConfig& config, TransportInfo* info = nullptr);
    std::vector<TransportInfo> transports() const;

    // Accounts: indices 0..maxAccounts-1.
    Status addAccount(const AccountConfig& config, bool makeDefault, int* index);
    // Changes that leave the binding alone (retry interval, publish, MWI, keep-alive, media) apply
    // in place; any other unregisters the old binding and then registers the new one.
    Status modifyAccount(int index, const AccountConfig& config);
    Status removeAccount(int index); // unregisters when registered
    Status setDefaultAccount(int index); // -1 clears
    int defaultAccount() const;
    bool isValidAccount(int index) const;
    std::vector<int> accounts() const;
    AccountInfo accountInfo(int index) const;
    // Renew registers (or refreshes now), Unregister sends Expires 0.
    Status setRegistration(int index, RegistrationAction action);
    // Forgets the registration client without sending anything.
    Status dropRegistration(int index);
    // Closes the TCP/TLS connections of the transport the account registers over, so that the
    // next REGISTER opens a new one (after a network change). Nothing to do over UDP.
    Status closeRegistrationConnection(int index);
    int accountForIncoming(const QString& toUri) const;

    // Once it returned, the listener before is called no more (outside its own callbacks).
    void setListener(EndpointListener* listener);
    void addRequestHook(RequestHook* hook);
    void removeRequestHook(RequestHook* hook);
    void setMethodHandler(const QString& method, MethodHandler handler);
    // A null handler gives the event back to the listener.
    void setSubscribeHandler(const QString& event, SubscribeHandler handler);
    void setOutgoingRequestHook(OutgoingRequestHook hook);

    // On: an incoming MESSAGE is answered only through answerMessage with its token (a message
    // left unanswered gets a 500 after kMessageAnswerTimeoutMs); off (the default): 200 at once.
    void deferMessageAnswers(bool on);
    // The final answer to a MESSAGE whose answerToken this is; from any thread, never waits.
    // A token answered already, timed out or unknown is ignored.
    void answerMessage(quint64 token, int code);
    // The answers to a batch of them, in one hop to the stack's thread.
    void answerMessages(std::vector<MessageAnswer> answers);
    static constexpr int kMessageAnswerTimeoutMs = 8000;

    // MESSAGE or INFO out of dialog; done is called once on the stack thread unless the
    // result is not Success. callId receives the Call-ID used.
    Status sendRequest(const PagerRequest& request, std::function<void(const PagerOutcome&)> done,
                       QString* callId = nullptr);

    Status subscribe(const SubscriptionConfig& config, SubscriptionListener* listener, int* id);
    // Reports the Terminated state itself before it returns; the listener is called no more.
    Status unsubscribe(int id);

    // A NOTIFY on an accepted incoming subscription; state "active", "pending" or "terminated"
    // (which ends it).
    Status notify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                  const QString& reason = {});

    // PUBLISH with refresh by SIP-ETag; done is called on the stack thread for every outcome.
    Status publish(const PublishConfig& config, std::function<void(PublishState, int statusCode)> done, int* id);
    Status unpublish(int id);
    // A new body for a live publication: the server's entry is modified in place (SIP-If-Match),
    // so watchers never see it removed between two states. NotFound once it is being removed.
    Status republish(int id, const QByteArray& body);

    // OPTIONS answers and the Allow / Accept of our requests.
    void addCapability(const QString& header, const QString& value); // "Allow", "Accept", "Supported"
    void addFeatureTag(const QString& tag); // in the Contact of the answer
    // The tags of each OPTIONS answer chosen per request, in place of the fixed ones; runs on
    // the stack's thread and must not wait for a thread that calls the endpoint.
    void setOptionsFeatureTags(std::function<QStringList(const IncomingRequest&)> source);
    QStringList capabilities(const QString& header) const;
    // While the engine goes down (and once destroyed) OPTIONS are answered 480 without a
    // transaction, so peers stop asking us for capabilities; any thread.
    void setShuttingDown(bool shuttingDown);

    QString uniqueString() const;

    // Calls carry audio through this bridge (owned by the caller, outliving the endpoint's
    // calls); without one a call cannot be made or answered.
    void setAudioBridge(AudioBridge* bridge);
    // Codecs offered and accepted, in priority order. An empty list allows none: calls cannot
    // be made and offers are refused with 488.
    void setAudioCodecs(const QList<CodecSpec>& codecs);
    // Back to the default: the media engine's whole table.
    void resetAudioCodecs();
    // Every audio codec calls can carry: the media engine's table, with the codecs registered
    // above the stack (the stack's own defaults without an audio bridge).
    QList<CodecSpec> audioCodecTable() const;
    // Whether calls have at least one audio codec to offer.
    bool hasAudioCodecs() const;
    // Whether a call's port is joined both ways to the sound device while its media is active
    // (default true).
    void setConnectCallsToSoundDevice(bool connect);

    // The call id is taken before the INVITE goes out; states follow at the listener.
    Status makeCall(const CallConfig& config, int* call);
    // 180/183 (183 with our answer), 2xx to accept, anything from 300 on rejects.
    Status answerCall(int call, int code, const QString& reason = {}, const HeaderList& headers = {});
    // CANCEL, BYE, or the reject code for an unanswered incoming call (0: 603).
    Status hangupCall(int call, int code = 0, const QString& reason = {});
    void hangupAllCalls();
    Status holdCall(int call); // re-INVITE sendonly (inactive when the peer holds us)
    Status resumeCall(int call); // re-INVITE sendrecv
    // A re-INVITE in the direction the call has, with a fresh Contact and our current media
    // address: after a network change the peer learns where we are.
    Status refreshCall(int call);
    Status transferCall(int call, const QString& target); // REFER
    Status transferCallReplaces(int call, int otherCall); // REFER to other's peer with Replaces
    Status sendCallInfo(int call, const QString& contentType, const QByteArray& body);
    Status sendDtmfInfo(int call, const QString& digits); // INFO application/dtmf-relay
    Status sendDtmf(int call, const QString& digits, DtmfMode mode); // RFC 2833 or in-band
    [[nodiscard]] bool callInfo(int call, CallInfo* info) const;
    // The engine's data of a live call, shared by the call's reports (CallInfo::data()).
    Status setCallUserData(int call, std::shared_ptr<void> data);
    std::shared_ptr<void> callUserData(int call) const;
    std::vector<int> calls() const;
    AudioBridge::PortId callPort(int call) const;
    CallStatistics callStatistics(int call) const;
    // A few lines for the log: the call's state, parties and its audio with its counters.
    QString callDump(int call) const;
    // After a network change: the call's RTP socket is made anew on the address that now routes
    // to its peer, and a re-INVITE offers it when the address or port changed. The call keeps
    // its direction.
    Status rebindCallMedia(int call);
    void rebindAllCallMedia();

    // Video. Codecs offered and accepted on the video line, in priority order (empty: none, the
    // line is refused); the picture our encoder sends; the capture device of new calls (an index
    // of videoDevices(); -1: the first camera, else the test pattern).
    void setVideoCodecs(const QList<CodecSpec>& codecs);
    void resetVideoCodecs();
    QList<CodecSpec> videoCodecs() const;
    void setVideoParams(const VideoParams& params);
    VideoParams videoParams() const;
    void setDefaultCaptureDevice(int device);
    // Whether a video line the peer offers (new call or re-INVITE) is taken (default false); an
    // incoming call is answered with or without it as setCallVideo says.
    void setAcceptVideo(bool accept);
    std::vector<VideoDeviceInfo> videoDevices() const;
    // An unanswered incoming call is answered with or without video; a confirmed call is
    // re-INVITEd with a video line added or refused (port 0).
    Status setCallVideo(int call, bool on);
    // The direction of the call's video line by re-INVITE (Inactive keeps the line with no
    // stream; a refused line is offered again); InvalidOperation when the call has no video line.
    Status setCallVideoDirection(int call, MediaDirection direction);
    // The camera of the call's stream; a device that is no camera is refused and the camera
    // before keeps sending.
    Status setCallCaptureDevice(int call, int device);
    int callCaptureDevice(int call) const;
    // Where the call's pictures go: the peer's and our preview.
    Status setCallVideoSink(int call, std::shared_ptr<VideoSink> sink);
    // Asks the peer for a key frame.
    Status requestCallKeyFrame(int call);
    // The media index of the call's video line, -1 when it has none.
    int callVideoStreamIndex(int call) const;
    VideoStatistics callVideoStatistics(int call) const;

    // Media hooks (MediaHooks.h). The hook runs on the stack's thread and must not wait for a
    // thread that calls the endpoint.
    void setMediaTransportHook(MediaTransportHook hook);
    // A codec's parameters by its id ("opus/48000/1"), for the offers and streams made from then
    // on; a codec without any keeps the defaults of CodecParams.
    void setCodecParams(const QString& codecId, const CodecParams& params);
    CodecParams codecParams(const QString& codecId) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Routes belle-sip's log into ours (installed by every Endpoint; safe to call more than once).
void routeStackLog();
// A SIP message or log text with credentials and password values masked.
QString maskSecrets(const QString& text);

} // namespace stack
