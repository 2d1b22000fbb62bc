#pragma once
// State of an Endpoint. Everything here lives on the stack's thread.
#include "stack/Endpoint.h"

#include <belle-sip/belle-sip.h>

#include "stack/SdpNegotiator.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <map>
#include <mutex>

namespace stack {

struct AccountSlot {
    bool used = false;
    AccountConfig cfg;
    QString user;
    QString domain;
    QString fromTag;
    belle_sip_refresher_t* refresher = nullptr;
    bool unregistering = false;
    int statusCode = 0;
    QString reason;
    int expires = 0;
    unsigned long refreshTimer = 0;
    qint64 refreshAtMs = 0;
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
};

struct SubscriptionSlot {
    int id = 0;
    SubscriptionConfig cfg;
    SubscriptionListener* listener = nullptr;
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
};

// A transfer progress NOTIFY we owe the transferor.
struct ReferNotify {
    int code = 0;
    QString reason;
    bool final = false;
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
    belle_sip_dialog_t* dialog = nullptr; // referenced
    belle_sip_client_transaction_t* inviteTx = nullptr; // our INVITE, referenced
    belle_sip_server_transaction_t* serverTx = nullptr; // the peer's INVITE being answered, referenced
    belle_sip_request_t* serverInvite = nullptr; // its request, referenced
    bool reauthenticated = false;
    bool provisional = false;
    bool cancelWanted = false;
    bool answered = false;
    bool ackWithAnswer = false; // we offered in our 2xx: the ACK carries the answer
    QList<belle_sip_dialog_t*> forks; // extra dialogs of forked 2xx, referenced
    std::unique_ptr<MediaSession> media;
    SdpNegotiator sdp;
    QByteArray remoteOffer;
    MediaDirection wanted = MediaDirection::SendRecv;
    bool reinvitePending = false;
    belle_sip_client_transaction_t* reinviteTx = nullptr;
    unsigned long retryTimer = 0;
    QElapsedTimer since;
    qint64 connectedAtMs = -1;
    qint64 endedAtMs = -1;
    int replacedCall = -1;
    bool callingPending = false; // the Calling state is reported after makeCall returned
    QString infoDigits; // DTMF waiting for the answer to the INFO before
    bool infoPending = false;
    // Transfers: the call whose REFER this call carries out (NOTIFYs go there).
    int referredBy = -1;
    bool referSubscription = false; // we accepted a REFER on this call: NOTIFYs are ours to send
    QList<ReferNotify> referNotifies; // waiting; the first is in flight while referNotifyTx is set
    belle_sip_client_transaction_t* referNotifyTx = nullptr;
    unsigned long referNotifyTimer = 0;
    int referNotifyTries = 0;
    bool secureSignalling = false; // the INVITE travels over TLS (sips end to end when asked)
};

// A call's transaction as last reported to the engine.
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
    std::vector<std::pair<TransportInfo, belle_sip_listening_point_t*>> transports;
    int nextTransportId = 0;

    std::vector<AccountSlot> accounts;
    std::vector<belle_sip_refresher_t*> orphanRefreshers; // unregistrations of removed accounts
    int defaultAccount = -1;

    EndpointListener* endpointListener = nullptr;
    std::vector<RequestHook*> hooks;
    std::map<QString, MethodHandler> handlers;
    OutgoingRequestHook outgoingHook;

    std::map<belle_sip_client_transaction_t*, quint64> pagerByTx;
    std::map<quint64, PagerTx> pagers;
    quint64 nextPagerId = 1;

    std::map<int, SubscriptionSlot> subscriptions;
    int nextSubscriptionId = 1;

    std::map<int, ServerSubscription> serverSubscriptions;
    int nextServerSubscriptionId = 1;
    std::map<int, Publication> publications;
    int nextPublicationId = 1;

    std::map<QString, QStringList> caps; // header -> values
    QStringList featureTags;

    AudioBridge* bridge = nullptr;
    QList<CodecSpec> audioCodecs;
    bool connectCalls = true;
    std::vector<std::unique_ptr<CallSlot>> calls; // index = call id
    std::map<belle_sip_transaction_t*, int> callByTx;
    std::map<belle_sip_transaction_t*, TrackedTransaction> trackedTx; // referenced
    unsigned long mediaTimer = 0;

    Impl(Endpoint* owner, const EndpointConfig& config);

    // accounts (Accounts.cpp)
    bool validIndex(int index) const;
    int resolveAccount(int index) const;
    QString markedTag(const QString& tag) const;
    Status startRegistration(int index);
    Status stopRegistration(int index, bool sendUnregister);
    void releaseRefresher(AccountSlot& slot);
    void onRegisterAnswer(int index, belle_sip_refresher_t* refresher, unsigned status, const char* reason);
    void scheduleRegisterRefresh(int index, int expires);
    void answerAuth(belle_sip_auth_event_t* event);
    belle_sip_uri_t* outboundRoute(const AccountConfig& cfg) const;
    void addRouteHeaders(belle_sip_request_t* request, const AccountConfig& cfg) const;
    belle_sip_header_contact_t* makeContact(const AccountConfig& cfg, const QString& user) const;
    int accountForUri(const QString& uri) const;

    // pager (Pager.cpp)
    Status sendPager(const PagerRequest& req, std::function<void(const PagerOutcome&)> done, QString* callIdOut);
    bool onPagerResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response);
    bool onPagerFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);
    void finishPager(quint64 id, Delivery delivery, int code, const QString& reason, const HeaderList& headers = {});
    void onIncomingMessage(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in);

    // subscriptions (Subscription.cpp)
    Status startSubscription(const SubscriptionConfig& config, SubscriptionListener* listener, int* id);
    Status sendSubscribe(SubscriptionSlot& slot, belle_sip_request_t* request, bool newDialog);
    Status sendRefresh(SubscriptionSlot& slot, int expires);
    bool onSubscribeResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response);
    bool onSubscribeFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);
    Status endSubscription(int id);
    void onSubscribeAnswer(int id, int status, const QString& reason, int expires);
    bool onNotify(belle_sip_request_t* request, belle_sip_dialog_t* dialog, belle_sip_server_transaction_t* tx);
    void scheduleSubscriptionRefresh(int id, int expires);
    void releaseSubscription(SubscriptionSlot& slot);

    // incoming subscriptions and publications (Notifier.cpp)
    void onIncomingSubscribe(belle_sip_request_t* request, belle_sip_dialog_t* dialog,
                             belle_sip_server_transaction_t* tx, const IncomingRequest& in);
    Status sendNotify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                      const QString& reason);
    void endServerSubscription(int id, bool tellListener);
    void expireServerSubscription(int id);
    Status sendPublish(int id, bool withBody, int expires);
    void onPublishOutcome(int id, const PagerOutcome& outcome);

    // calls (Calls.cpp)
    CallSlot* call(int id) const;
    int freeCallId() const; // -1 when every slot is taken
    CallSlot* callOfDialog(belle_sip_dialog_t* dialog) const;
    Status startCall(const CallConfig& config, int* id);
    Status sendInvite(CallSlot& c, belle_sip_request_t* request);
    bool onCallRequest(belle_sip_request_t* request, belle_sip_dialog_t* dialog, belle_sip_server_transaction_t* tx,
                       const IncomingRequest& in);
    bool onCallAck(belle_sip_request_t* request, belle_sip_dialog_t* dialog);
    bool onCallResponse(belle_sip_client_transaction_t* tx, belle_sip_response_t* response, belle_sip_dialog_t* dialog);
    bool onCallFailure(belle_sip_client_transaction_t* tx, int code, const QString& reason);
    void onIncomingInvite(belle_sip_request_t* request, belle_sip_server_transaction_t* tx, const IncomingRequest& in);
    void onInDialogInvite(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                          const IncomingRequest& in);
    void onIncomingRefer(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                         const IncomingRequest& in);
    void onReferNotify(CallSlot& c, belle_sip_request_t* request, belle_sip_server_transaction_t* tx,
                       const IncomingRequest& in);
    Status answerIncoming(CallSlot& c, int code, const QString& reason, const HeaderList& headers);
    Status endCall(CallSlot& c, int code, const QString& reason);
    Status sendReinvite(CallSlot& c);
    Status sendInDialog(CallSlot& c, const char* method, const HeaderList& headers, const QString& contentType,
                        const QByteArray& body, belle_sip_client_transaction_t** sentTx = nullptr);
    void pumpReferNotify(CallSlot& c);
    void retryReferNotify(CallSlot& c);
    void finishReferNotify(CallSlot& c, bool delivered);
    void sendNextDtmfInfo(CallSlot& c);
    void endForkedAnswer(CallSlot& c, belle_sip_request_t* invite, belle_sip_response_t* response);
    void sendReferNotify(int callId, int code, const QString& reason, bool final);
    void noteCall(belle_sip_transaction_t* tx, int id);
    // Sends one of the call's requests and reports its transaction; 0 when it went out.
    int sendCallRequest(CallSlot& c, belle_sip_client_transaction_t* tx, bool holdRequest = false,
                        belle_sip_uri_t* route = nullptr);
    void trackTransaction(belle_sip_transaction_t* tx, int call, TransactionCause cause,
                          TransactionState forced = TransactionState::Null);
    TrackedTransaction& tracked(belle_sip_transaction_t* tx, int call); // found or made, referenced
    void forgetTransactions(int call);
    SrtpPolicy srtpPolicy(const CallSlot& c) const;
    void reportState(CallSlot& c, CallState state, int code, const QString& reason);
    void reportMedia(CallSlot& c);
    void flushCalling(CallSlot& c);
    void applyNegotiation(CallSlot& c, const MediaNegotiation& negotiation);
    LocalMedia localMedia(CallSlot& c) const;
    bool ensureMedia(CallSlot& c);
    void releaseCall(int id);
    void scheduleMedia();
    CallInfo infoOf(const CallSlot& c) const;
    void endAllCalls(bool network);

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
    void applyOutgoingHook(belle_sip_request_t* request);
    void answerOptions(belle_sip_request_t* request, belle_sip_server_transaction_t* tx);
    void shutdown(DestroyMode mode);
};

// Helpers shared by the implementation files.
QString text(const char* s);
IncomingRequest describe(belle_sip_request_t* request);
HeaderList headersOf(belle_sip_message_t* message);
// The message's body, empty when it has none.
QByteArray bodyOf(belle_sip_message_t* message);
QString randomToken(int length = 10);
// The challenged request again with the account's answer to its 401/407; nothing when no account
// answers the challenge.
belle_sip_request_t* requestWithCredentials(belle_sip_client_transaction_t* challenged);
void logMessage(const char* what, belle_sip_message_t* message);
// Whether our stricter check of incoming messages replaced belle-sip's (MessageCheck.cpp).
bool messageCheckInPlace();

} // namespace stack
