#pragma once
// Records of the stack's calls: what a call is made with and what the engine is told about it.
#include "stack/MediaTypes.h"
#include "stack/Types.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

namespace stack {

enum class CallState {
    Null = 0,
    Calling = 1,
    Incoming = 2,
    Early = 3,
    Connecting = 4,
    Confirmed = 5,
    Disconnected = 6
};
QString callStateName(CallState state); // "CALLING", "INCOMING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNCTD"

enum class CallRole { Caller, Callee };

// What the engine keeps with a call. Every report of the call shares the one holder, so data
// attached while reports were queued is seen when they run.
class CallUserData {
public:
    std::shared_ptr<void> get() const
    {
        std::lock_guard guard(mutex);
        return value;
    }
    void set(std::shared_ptr<void> data)
    {
        std::lock_guard guard(mutex);
        value = std::move(data);
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<void> value;
};

struct CallConfig {
    int account = -1; // -1: the default account
    QString to; // the To of the INVITE, "sip:bob@host" or "Bob <sip:bob@host>"
    QString requestUri; // empty: the URI of `to`
    HeaderList headers; // added to the INVITE (Replaces among them)
    std::shared_ptr<void> userData; // attached before the call's first report
    bool video = false; // the offer carries a live video line
};

// One m= line of the call's session, in SDP order.
struct CallMediaLine {
    QString type; // "audio", "video", ...
    MediaDirection direction = MediaDirection::Inactive;
    MediaStatus status = MediaStatus::None; // None for a refused line
};

struct CallInfo {
    int id = -1;
    int account = -1;
    CallRole role = CallRole::Caller;
    CallState state = CallState::Null;
    QString stateText;
    int lastStatusCode = 0;
    QString lastReason;
    QString callId;
    QString localUri;
    QString localContact;
    QString remoteUri;
    QString remoteContact;
    qint64 connectDurationMs = 0; // from the 2xx on
    qint64 totalDurationMs = 0; // from the first INVITE on
    QByteArray remoteOffer; // the peer's last SDP offer (incoming calls, re-INVITEs)
    MediaStatus mediaStatus = MediaStatus::None;
    MediaDirection mediaDirection = MediaDirection::Inactive;
    QString codec;
    int replacedCall = -1; // an incoming INVITE with Replaces: the call it replaces
    int confSlot = -1; // the call's port on the audio bridge while it has a stream
    QList<CallMediaLine> mediaLines;
    // The m= lines of each type with a port in the peer's last SDP.
    int remoteAudioLines = 0;
    int remoteVideoLines = 0;
    // The call's video line: its index among the m= lines (-1: none), and its stream.
    int videoIndex = -1;
    MediaStatus videoStatus = MediaStatus::None;
    MediaDirection videoDirection = MediaDirection::Inactive;
    QString videoCodec;
    std::shared_ptr<CallUserData> userData; // never null in a report
    std::shared_ptr<void> data() const { return userData ? userData->get() : nullptr; }
};

// A step of a transfer we asked for: the sipfrag status line of the transferee's NOTIFY, or the
// answer to the REFER itself when it failed.
struct TransferProgress {
    int statusCode = 0;
    QString reason;
    bool final = false;
};

// Transaction states as the engine numbers them.
enum class TransactionState {
    Null = 0,
    Calling = 1,
    Trying = 2,
    Proceeding = 3,
    Completed = 4,
    Confirmed = 5,
    Terminated = 6
};

// What moved a transaction on.
enum class TransactionCause { SentMessage = 1, ReceivedMessage = 2, Timeout = 3, TransportError = 4, Ended = 5 };

// A change of state of one of a call's transactions (INVITE, re-INVITE, BYE, CANCEL, REFER, INFO,
// NOTIFY, ours or the peer's).
struct TransactionEvent {
    QString method;
    bool client = true; // we sent the request
    TransactionState state = TransactionState::Null;
    TransactionCause cause = TransactionCause::SentMessage;
    int statusCode = 0; // of the last answer sent or received; 0 before any
    QString reason;
    bool holdRequest = false; // our re-INVITE putting the call on hold
    CallState callState = CallState::Null;
};

} // namespace stack
