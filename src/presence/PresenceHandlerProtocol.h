#pragma once
// One account's presence work. The manager owns one per account with presence on; user requests
// come from the main thread, stack events from the stack's threads.
#include <QString>
#include <QVariant>
#include <memory>

namespace accounts {
class MemberProtocol;
}

namespace presence {

class PresenceAccount;
class PresenceHub;

class PresenceHandlerProtocol {
public:
    virtual ~PresenceHandlerProtocol() = default;
    virtual QString className() const = 0;
    virtual void setRegisteredState(bool registered) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // A missing argument leaves the field as it is.
    virtual void configureWith(const accounts::MemberProtocol* account, const std::shared_ptr<PresenceAccount>& record)
        = 0;
    virtual void cleanupOnAccountRemove() = 0;
    virtual void publishStatus(int status, const QString& note) = 0;
    virtual void requestSubscriptionFor(const QString& bareAddress) = 0;
    virtual void resignSubscriptionFor(const QString& bareAddress) = 0;
    virtual void allowMyStatusFor(const QString& bareAddress) = 0;
    virtual void denyMyStatusFor(const QString& bareAddress) = 0;
    virtual void removeSubscriptionData(const QString& bareAddress) = 0;
    // "allowed", "denied", "watched": lists of bare addresses.
    virtual QVariantMap subscriptiorsList() const = 0;
    virtual QVariant requestHelperObject(const QVariant& argument) = 0;
    // Whether an answer was given; out values are written only when asked for.
    virtual bool obtainStatus(int* status, QString* note, const QString& bareAddress) const = 0;
    virtual void buddyChange(const QString& address, int status, const QString& note) = 0;
    // subscription: the stack's id of a waiting incoming subscription, -1 for none.
    virtual void handleSubscriptionFrom(const QString& watcher, int subscription) = 0;
    virtual std::shared_ptr<PresenceAccount> presenceAccount() const = 0;
    virtual PresenceHub* listenerHub() const = 0;
    virtual void setListenerHub(PresenceHub* hub) = 0;
};

} // namespace presence
