#pragma once
// Plain SIP presence: our status goes out as a PIDF with RPID by PUBLISH (and NOTIFY to the
// watchers we let see it), the watched addresses are followed by "presence" subscriptions, and
// incoming subscriptions are answered from the user's stored decisions or put to the user.
#include "presence/AbstractPresenceHandler.h"

#include <QList>
#include <QPair>

namespace presence {

class SipPresenceHandler : public AbstractPresenceHandler {
public:
    QString className() const override { return QStringLiteral("SipPresenceHandler"); }
    void publishStatus(int status, const QString& note) override { publishStatus(status, note, true); }
    void publishStatus(int status, const QString& note, bool store);
    void requestSubscriptionFor(const QString& bareAddress) override;
    void resignSubscriptionFor(const QString& bareAddress) override;
    void allowMyStatusFor(const QString& bareAddress) override;
    void denyMyStatusFor(const QString& bareAddress) override;
    void buddyChange(const QString& address, int status, const QString& note) override;
    void handleSubscriptionFrom(const QString& watcher, int subscription) override;

protected:
    void updateOnStart() override;
    // The status the user chose last, or online while the user never chose one: a registered
    // account is reachable, and watchers must not see it offline until the user picks a status.
    void publishLastStatus();

private:
    void decide(const QString& bareAddress, bool allow);

    // Under the record's lock: incoming subscriptions that came before the account was up.
    QList<QPair<QString, int>> earlySubscriptions;
};

} // namespace presence
