#pragma once
// Message-waiting indication in the engine: what each account's message-summary notifications
// say, kept per stack account index and announced as "SipMwiUpdate" on the hub.
#include "stack/Types.h"

#include <QByteArray>
#include <atomic>

namespace sip {

class InfoCenter;
class SipAccountTable;

inline const QString kSipMwiUpdate = QStringLiteral("SipMwiUpdate");

// What a message-summary body (RFC 3842) says.
struct MwiSummary {
    bool messageWaiting = false;
    int newMessages = 0;
    // The count after the "/" of "Voice-Message: 3/10 (1/2)": the messages heard already.
    int oldMessages = 0;
};

// Only the body's own header lines count, names and the yes/no keyword compared without case:
// the NOTIFY's SIP headers or a quoted text cannot fake them.
MwiSummary parseMessageSummary(const QByteArray& body);

class SipMwi {
public:
    SipMwi(InfoCenter& hub, const SipAccountTable& accounts);

    void onMwiState(int account, stack::SubscriptionState state);
    void onMwiInfo(int account, const stack::NotifyInfo& info);
    // An out-of-dialog NOTIFY the stack could not place: a message summary from the account's
    // own server is taken (200) when unsolicited notifications are on; any other gets 481.
    int onOutOfDialogNotify(const stack::IncomingRequest& request);
    // Read on the stack's thread, set at each start-up.
    void setUnsolicitedEnabled(bool enabled) { unsolicited = enabled; }

    // The count of the account's last notification, 0 before any or without an entry; kept on
    // the account, so an index that comes back for another account starts at 0.
    int newVoiceMessages(int account) const;

private:
    void announce(int account, const QByteArray& raw, const QByteArray& body);

    InfoCenter& hub;
    const SipAccountTable& accounts;
    std::atomic<bool> unsolicited{false};
};

} // namespace sip
