#pragma once
// The engine's side of its message channel: the parser, sender and in-modules it wires in, and
// each received MESSAGE turned into a text and its context.
#include <QString>
#include <QVariantMap>

#include <optional>

namespace core {
class IOLayer;
}

namespace stack {
struct IncomingMessage;
}

namespace sip {

struct InMessage {
    QString text;
    QVariantMap context; // "from", "to", "displayNumber", "pj_accId", "msgTxt", "CallID", "fromUri", "toUri", "CSeq"
};

class SipMessageChannel {
public:
    SipMessageChannel() = delete;

    // Input parser, sender, the server-command detector (also the "QNServerCmd" chain) and the
    // handler that keeps unused commands out of the chat.
    static void wire(core::IOLayer& layer);

    // Nothing for an empty body or one that is no UTF-8 text; a positive delivery notification
    // becomes the in-band receipt of the message it names.
    static std::optional<InMessage> inMessageOf(const stack::IncomingMessage& message);
    // Hands the message to the channel; its items reach the in-modules before this returns.
    // False when the store could not keep it (a message the channel drops counts as taken).
    static bool deliver(core::IOLayer& layer, const stack::IncomingMessage& message);

private:
    static InMessage textMessage(const stack::IncomingMessage& message, const QString& text);
};

} // namespace sip
