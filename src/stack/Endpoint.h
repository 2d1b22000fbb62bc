#pragma once
// The SIP endpoint over belle-sip: one per process. Every member may be called from any thread;
// the work runs on the stack's thread (Loop) and the caller waits for it with a time-out. Every
// listener and hook is called on the stack's thread.
#include "stack/Loop.h"
#include "stack/Status.h"
#include "stack/Types.h"

#include <memory>
#include <vector>

namespace stack {

class EndpointListener {
public:
    virtual ~EndpointListener() = default;
    virtual void onRegistrationState(int account, const RegistrationInfo& info) { (void)account; (void)info; }
    virtual void onIncomingMessage(const IncomingMessage& message) { (void)message; }
    // An out-of-dialog NOTIFY that matches none of our subscriptions and no hook took: the
    // answer's status code (the engine decides whom it accepts).
    virtual int onOutOfDialogNotify(const IncomingRequest& request) { (void)request; return 481; }
    // An incoming SUBSCRIBE: 200 or 202 accepts it under the given id (NOTIFYs go out with
    // Endpoint::notify), anything else rejects it with that code.
    virtual int onIncomingSubscribe(int id, const IncomingRequest& request) { (void)id; (void)request; return 489; }
    // The subscriber ended it (Expires 0) or it expired; the final NOTIFY was sent.
    virtual void onIncomingSubscriptionEnded(int id) { (void)id; }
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
        (void)id; (void)state; (void)statusCode; (void)reason;
    }
    virtual void onNotify(int id, const NotifyInfo& notify) { (void)id; (void)notify; }
    virtual void onRefreshScheduled(int id, int delaySec) { (void)id; (void)delaySec; }
};

// Answers an out-of-dialog request of one method; the result is the status code of the answer.
using MethodHandler = std::function<int(const IncomingRequest&)>;

// Sees the headers of every request the layer builds and may add or remove some; refreshes and
// the unregistration are built from the first request and keep what it set.
using OutgoingRequestHook = std::function<void(const QString& method, HeaderList& headers)>;

class Endpoint {
public:
    explicit Endpoint(const EndpointConfig& config = {});
    ~Endpoint(); // destroy(1)
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    Status start();
    bool isStarted() const;
    // flags 1: send the unregistrations without waiting; -1: wait up to 2 s for their answers;
    // 3: nothing on the network. Pending requests are answered "not delivered".
    void destroy(int flags = 1);
    EndpointConfig config() const;
    Loop& loop();

    // Each transport on its own: one failing leaves the others.
    Status createTransport(TransportType type, const TransportConfig& config, TransportInfo* info = nullptr);
    std::vector<TransportInfo> transports() const;

    // Accounts: indices 0..maxAccounts-1.
    Status addAccount(const AccountConfig& config, bool makeDefault, int* index);
    Status modifyAccount(int index, const AccountConfig& config);
    Status removeAccount(int index); // unregisters when registered
    Status setDefaultAccount(int index); // -1 clears
    int defaultAccount() const;
    bool isValidAccount(int index) const;
    std::vector<int> accounts() const;
    AccountInfo accountInfo(int index) const;
    // renew true registers (or refreshes now), false sends the unregistration (Expires 0).
    Status setRegistration(int index, bool renew);
    // Forgets the registration client without sending anything.
    Status dropRegistration(int index);
    int accountForIncoming(const QString& toUri) const;

    void setListener(EndpointListener* listener);
    void addRequestHook(RequestHook* hook);
    void removeRequestHook(RequestHook* hook);
    void setMethodHandler(const QString& method, MethodHandler handler);
    void setOutgoingRequestHook(OutgoingRequestHook hook);

    // MESSAGE or INFO out of dialog; done is called once on the stack thread unless the
    // result is not Success. callId receives the Call-ID used.
    Status sendRequest(const PagerRequest& request, std::function<void(const PagerOutcome&)> done, QString* callId = nullptr);

    Status subscribe(const SubscriptionConfig& config, SubscriptionListener* listener, int* id);
    Status unsubscribe(int id);

    // A NOTIFY on an accepted incoming subscription; state "active", "pending" or "terminated"
    // (which ends it).
    Status notify(int id, const QString& state, const QString& contentType, const QByteArray& body,
                  const QString& reason = {});

    // PUBLISH with refresh by SIP-ETag; done is called on the stack thread for every outcome.
    Status publish(const PublishConfig& config, std::function<void(PublishState, int statusCode)> done, int* id);
    Status unpublish(int id);

    // OPTIONS answers and the Allow / Accept of our requests.
    void addCapability(const QString& header, const QString& value); // "Allow", "Accept", "Supported"
    void addFeatureTag(const QString& tag);                          // in the Contact of the answer
    QStringList capabilities(const QString& header) const;

    QString uniqueString() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Routes belle-sip's log into ours (installed by every Endpoint; safe to call more than once).
void routeStackLog();
// A SIP message or log text with credentials and password values masked.
QString maskSecrets(const QString& text);

} // namespace stack
