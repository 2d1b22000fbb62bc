#pragma once
// The message store as the call screen uses it: texts typed on a call go to the call's peer, and
// the peer's messages come back to the call's panel. The messaging subsystem provides it (the
// application adapts its store); the bridge only sees this.
#include <QString>
#include <QVariant>
#include <memory>

namespace calling {

class InCallMessageListener {
public:
    virtual ~InCallMessageListener() = default;
    // Any thread. The message as the store keeps it, with the SIP addresses of its two parties.
    virtual void onNewSipSimpleSms(const QVariant& message, const QString& sender, const QString& recipient) = 0;
};

class InCallMessaging {
public:
    virtual ~InCallMessaging() = default;
    // dialect 1: in-band message id and receipt; 0: plain. The stored message, or nothing when it
    // was not taken.
    virtual QVariant sendText(const QString& toSipUri, const QString& displayName, const QString& text, int dialect)
        = 0;
    // Held weakly; the listener hears every new message of the store until it is removed.
    virtual void addListener(const std::shared_ptr<InCallMessageListener>&) {}
    virtual void removeListener(const std::shared_ptr<InCallMessageListener>&) {}
};

} // namespace calling
