#pragma once
// What a presence handler asks of the SIP stack, by stack account index. Every call returns at
// once; the work runs later on the port's own thread, in the order of the calls.
#include <QString>

namespace presence {

class PresenceStackPort {
public:
    virtual ~PresenceStackPort() = default;
    // PUBLISH of our status, and a NOTIFY to each watcher we let see it.
    virtual void publish(int account, int status, const QString& note) = 0;
    virtual void subscribe(int account, const QString& bareAddress) = 0;
    virtual void unsubscribe(int account, const QString& bareAddress) = 0;
    // A waiting incoming subscription: active with our status, or terminated.
    virtual void answerSubscription(int subscription, bool allow) = 0;
    // Accepted but waiting for the user: a NOTIFY with the state pending.
    virtual void holdSubscription(int subscription) = 0;
    // The watcher-information subscription ("presence.winfo") to the account's own address; the
    // watchers it reports reach the manager as subscriptions without a waiting request.
    virtual void subscribeWatcherInfo(int account, const QString& ownUri)
    {
        (void)account;
        (void)ownUri;
    }
    virtual void unsubscribeWatcherInfo(int account) { (void)account; }
    // A resource-list subscription (RFC 4662): each member of the list that the NOTIFYs report
    // comes back as a buddy change of its own.
    virtual void subscribeList(int account, const QString& listUri)
    {
        (void)account;
        (void)listUri;
    }
    virtual void unsubscribeList(int account, const QString& listUri)
    {
        (void)account;
        (void)listUri;
    }
};

} // namespace presence
