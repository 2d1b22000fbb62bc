#pragma once
// The message store as the call screen uses it: texts typed on a call go to the call's peer, and
// the peer's messages come back to the call's panel. The messaging subsystem provides it (the
// application adapts its store); the bridge only sees this.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>

namespace calling {

class InCallMessageListener {
public:
    virtual ~InCallMessageListener() = default;
    // Any thread. The message as the store keeps it, with the SIP addresses of its two parties.
    virtual void onNewSipSimpleSms(const QVariant& message, const QString& sender, const QString& recipient) = 0;
};

// What the call screen's chat reads of a stored message.
struct InCallMessageFields {
    qint64 primKey = 0;
    QString text;
    // Seconds since 1970.
    double time = 0;
    // Received (type 0), not sent.
    bool incoming = false;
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

    // The chat's view of a stored message; empty fields for anything that is not one.
    virtual InCallMessageFields fieldsOf(const QVariant&) const { return {}; }
    // Sets the stored "confirmed" flag and tells the store's listeners.
    virtual void setConfirmed(const QVariant&) {}
    // Attachments ("~[ATT " texts): the type (0 picture), the local file or nothing, and a
    // download whose transfer id (0 or less: none) is linked to the stored message.
    virtual int attachmentType(const QString&) const { return 0; }
    virtual QString attachmentPath(const QString&) const { return {}; }
    virtual qint64 downloadAttachment(const QVariant&) { return 0; }
    // A picture file uploaded for the peer: the stored message of the upload, or nothing.
    virtual QVariant sendPicture(const QString&, const QString&, const QUrl&) { return {}; }
};

} // namespace calling
