#pragma once
// The message store as the call screen uses it: texts typed on a call go to the call's peer.
// The messaging subsystem provides it; the bridge only sees this.
#include <QString>
#include <QVariant>

namespace calling {

class InCallMessaging {
public:
    virtual ~InCallMessaging() = default;
    // dialect 1: in-band message id and receipt; 0: plain. The stored message, or nothing when it
    // was not taken.
    virtual QVariant sendText(const QString& toSipUri, const QString& displayName, const QString& text, int dialect)
        = 0;
};

} // namespace calling
