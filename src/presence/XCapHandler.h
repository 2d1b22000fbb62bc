#pragma once
// Presence mode 2: the user's watched contacts and watcher decisions live in the three resource
// lists of the XCAP server ("rcs", "rcs_blockedcontacts", "rcs_revokedcontacts"); the watched
// contacts' presence comes through one list subscription to the user's own URI
// (";pres-list=rcs") and the watchers through a watcher-information subscription to it. A local
// set or the watch list changes only once the server took the write that carries it; with the
// account inactive or unregistered only the local record changes.
#include "presence/SipPresenceHandler.h"

#include <QSet>
#include <functional>

namespace accounts {
class Member;
class MemberProtocol;
} // namespace accounts

namespace presence {

class PresenceStackPort;

class XCapHandler : public SipPresenceHandler, public std::enable_shared_from_this<XCapHandler> {
public:
    // Subscribes a buddy of the account's stack index to a full SIP URI; user data "winfo=true"
    // makes it a watcher-information subscription. Called on "xCap queue", behind the XCAP
    // requests queued before it.
    using OwnSubscriber = std::function<void(int stackIndex, const QString& uri, const QString& userData)>;
    static inline const QString winfoUserData = QStringLiteral("winfo=true");

    explicit XCapHandler(OwnSubscriber subscriber = {});

    // Runs work with the stack port while there is one.
    using PortAccess = std::function<void(const std::function<void(PresenceStackPort&)>&)>;
    // The own-URI subscriptions over a stack port: the watcher-information one for winfoUserData,
    // the resource-list one for the rest.
    static OwnSubscriber portSubscriber(PortAccess access);

    QString className() const override { return QStringLiteral("XCapHandler"); }
    // Publishing is that of plain SIP presence.
    void requestSubscriptionFor(const QString& bareAddress) override;
    void resignSubscriptionFor(const QString& bareAddress) override;
    void allowMyStatusFor(const QString& bareAddress) override;
    void denyMyStatusFor(const QString& bareAddress) override;
    void buddyChange(const QString& address, int status, const QString& note) override;
    void handleSubscriptionFrom(const QString& watcher, int subscription) override;

    // "+" (unless there is one) and the auth name as the account's full SIP URI, no dial plan.
    static QString ownUri(const accounts::MemberProtocol& account);
    // Without ";transport=udp", in angle brackets, for the list with ";pres-list=rcs" inside them.
    static QString buddyUri(const QString& uri, bool list);

protected:
    void updateOnStart() override;

private:
    std::shared_ptr<accounts::Member> member() const;
    void subscribeOwn(int stackIndex, const QString& uri, const QString& userData);
    // The decision in the record, and the listeners told; on the main thread once XCAP took it.
    void applyDecision(const QString& bareAddress, bool allow);
    void innerDecide(const QString& watcher, int pending, bool allow);
    void decideWatcher(const QString& bareAddress, bool allow);
    // Runs on the main thread while the handler lives.
    void later(std::function<void(XCapHandler&)> work);

    OwnSubscriber subscriber;
    QSet<QString> subscribedUris; // under mutex()
};

} // namespace presence
