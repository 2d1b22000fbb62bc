#pragma once
// What contacts ask of the presence service ("presence.mgr"), which comes later in the build: a
// watched address's status and text, and the watched list of an account.
#include <QString>
#include <QVariantMap>

namespace accounts {
class MemberProtocol;
}

namespace contacts {

class ContactPresenceSource {
public:
    virtual ~ContactPresenceSource() = default;
    // The outputs keep what they hold when nothing is known; false without an account.
    virtual bool obtainStatus(int* status, QString* note, const QString& address,
                              const accounts::MemberProtocol* account) const = 0;
    // "watched": the watched addresses, in their user@domain form.
    virtual QVariantMap subscriptionsFor(const accounts::MemberProtocol* account) const = 0;
    virtual void requestSubscription(const QString& address, const accounts::MemberProtocol* account) = 0;
    virtual void resignSubscription(const QString& address, const accounts::MemberProtocol* account) = 0;
};

} // namespace contacts
