#pragma once
// Small helpers the call files share: SIP texts, headers and bodies of messages we build.
#include "stack/EndpointPrivate.h"

namespace stack {

// Runs fn on the stack's thread with the live call; NotFound without one.
template <typename Fn> Status onCall(Endpoint::Impl* d, int id, Fn fn)
{
    Status result = Status::NotFound;
    d->loop.callFor(result, [&] {
        if (CallSlot* c = d->call(id))
            result = fn(*c);
    });
    return result;
}

// The URI inside "Name <uri>", or the text itself.
QString bareAddress(const QString& uri);
// "Name <sip:user@host>" without header name or tag.
QString addressString(const belle_sip_header_address_t* address);
// host:port of a SIP URI text, port 5060 when absent.
QString hostPort(const QString& uri);
// Whether a request to this URI leaves over TLS, and whether the URI itself is sips.
bool tlsUri(const QString& uri, bool* sips = nullptr);
// The last hop of a request as its top Via tells it: the received address and rport, else the
// sent-by (port 0 when none is given). False when it has no Via.
struct ViaHop {
    QString host;
    int port = 0;
    QString transport; // lower case
};
bool topViaHop(belle_sip_request_t* request, ViaHop* hop);
// Where the request came from: host:port of its top Via's hop, port 5060 when none is given.
QString sourceOf(belle_sip_request_t* request);
void addHeaders(belle_sip_message_t* message, const HeaderList& headers);
void addUserAgent(belle_sip_message_t* message, const QString& userAgent);
void setBody(belle_sip_message_t* message, const QString& contentType, const QByteArray& body);
// ACK of a 2xx in the dialog it made.
void sendAck(belle_sip_dialog_t* dialog, unsigned cseq);
// "SIP/2.0 180 Ringing" of a sipfrag body.
bool parseSipfrag(const QByteArray& body, int* code, QString* reason);
QString defaultReason(int code);
// A mandatory policy the signalling cannot carry safely refuses the call instead of going plain.
bool srtpRefused(const AccountConfig& account, bool secureSignalling);

} // namespace stack
