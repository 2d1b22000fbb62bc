#pragma once
// What every presence handler shares: the registered and active bits, the last known presence
// of the watched addresses, the incoming subscriptions waiting for the user, and the account's
// record. One lock (the record's) guards all of them; no stack, manager or listener call is
// made while it is held.
#include "presence/PresenceHandlerProtocol.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>

namespace presence {

class AbstractPresenceHandler : public PresenceHandlerProtocol {
public:
    static constexpr int kRegistered = 1;
    static constexpr int kActive = 2;

    AbstractPresenceHandler();
    ~AbstractPresenceHandler() override;

    void setRegisteredState(bool registered) override;
    void activate() override;
    void deactivate() override;
    void configureWith(const accounts::MemberProtocol* account,
                       const std::shared_ptr<PresenceAccount>& record) override;
    void cleanupOnAccountRemove() override;
    void publishStatus(int, const QString&) override {}
    void requestSubscriptionFor(const QString&) override {}
    void resignSubscriptionFor(const QString&) override {}
    void allowMyStatusFor(const QString&) override {}
    void denyMyStatusFor(const QString&) override {}
    void removeSubscriptionData(const QString& bareAddress) override;
    QVariantMap subscriptiorsList() const override;
    QVariant requestHelperObject(const QVariant&) override { return {}; }
    bool obtainStatus(int* status, QString* note, const QString& bareAddress) const override;
    void buddyChange(const QString&, int, const QString&) override {}
    void handleSubscriptionFrom(const QString&, int) override {}
    std::shared_ptr<PresenceAccount> presenceAccount() const override { return record; }
    PresenceHub* listenerHub() const override { return hub; }
    void setListenerHub(PresenceHub* h) override { hub = h; }

    int ctrlFlags() const;
    int memberProtocolUID() const { return uid; }

protected:
    // The handler's start-up work, after every change of a bit; it acts only with both set.
    virtual void updateOnStart() = 0;
    int obtainPjIndex() const;
    bool bothBits() const;
    // The record's lock, or the handler's own until a record is given.
    QRecursiveMutex& mutex() const;

    int uid = -1;
    std::shared_ptr<PresenceAccount> record;
    PresenceHub* hub = nullptr;
    // Under the record's lock.
    int flags = 0;
    bool hasStatuses = false;
    QHash<QString, QString> statuses; // "%d|%@"
    QHash<QString, int> requestToHandle;

private:
    mutable QRecursiveMutex ownLock;
};

} // namespace presence
