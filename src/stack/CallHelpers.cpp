/*
 * Turns SIP addresses and headers into plain Qt values for the call code, and adds headers, bodies
 * and ACKs to what is sent. The URI readers go through parseUri and so through bareAddress, which
 * lets them take a URI bare or in angle brackets. Text that does not parse gives an empty result
 * or false. Nothing is remembered between calls: changes land on the message or dialog passed in.
 */
#include "stack/CallHelpers.h"

#include "core/Log.h"
#include "stack/SipRef.h"

#include <algorithm>

namespace stack {

QString bareAddress(const QString& uri)
{
    QString u = uri.trimmed();
    // The first '<' and the last '>' bound the URI, so "Bob <sip:bob@host>;tag=1" gives
    // "sip:bob@host". Without a proper pair the trimmed text is returned whole.
    const int open = u.indexOf(QLatin1Char('<'));
    const int close = u.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        u = u.mid(open + 1, close - open - 1);
    return u;
}

QString addressString(const belle_sip_header_address_t* address)
{
    if (!address || !belle_sip_header_address_get_uri(address))
        return {};
    // The rendered string is a heap copy that belongs to us; it is freed once the QString has
    // taken its contents.
    char* rendered = belle_sip_uri_to_string(belle_sip_header_address_get_uri(address));
    QString result = QLatin1Char('<') + QString::fromUtf8(rendered) + QLatin1Char('>');
    belle_sip_free(rendered);
    const QString name = text(belle_sip_header_address_get_displayname(address));
    if (!name.isEmpty())
        result = QStringLiteral("\"%1\" %2").arg(name, result);
    return result;
}

static SipRef<belle_sip_uri_t> parseUri(const QString& uri)
{
    return SipRef<belle_sip_uri_t>(belle_sip_uri_parse(bareAddress(uri).toUtf8().constData()));
}

QString hostPort(const QString& uri)
{
    const SipRef<belle_sip_uri_t> parsed = parseUri(uri);
    if (!parsed)
        return {};
    const int port = belle_sip_uri_get_port(parsed);
    return text(belle_sip_uri_get_host(parsed)) + QLatin1Char(':') + QString::number(port > 0 ? port : 5060);
}

bool tlsUri(const QString& uri, bool* sips)
{
    const SipRef<belle_sip_uri_t> parsed = parseUri(uri);
    if (!parsed)
        return false;
    const bool secure = belle_sip_uri_is_secure(parsed) != 0;
    // "sip:host;transport=TLS" leaves over TLS but is no sips URI, while "sips:host" is both.
    // *sips stays untouched when the URI does not parse, so callers initialise it.
    const bool tls = secure
        || text(belle_sip_uri_get_transport_param(parsed)).compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0;
    if (sips)
        *sips = secure;
    return tls;
}

bool topViaHop(belle_sip_request_t* request, ViaHop* hop)
{
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    if (!via)
        return false;
    const char* received = belle_sip_header_via_get_received(via);
    // Behind a NAT the sent-by is the sender's private view. The received and rport values tell
    // where the packet came from, so they win: a sent-by port 5060 with rport=40312 gives 40312.
    hop->host = text(received ? received : belle_sip_header_via_get_host(via));
    const int rport = belle_sip_header_via_get_rport(via);
    hop->port = rport > 0 ? rport : std::max(0, belle_sip_header_via_get_port(via));
    hop->transport = text(belle_sip_header_via_get_transport_lowercase(via));
    return true;
}

QString sourceOf(belle_sip_request_t* request)
{
    ViaHop hop;
    if (!topViaHop(request, &hop))
        return {};
    return hop.host + QLatin1Char(':') + QString::number(hop.port > 0 ? hop.port : 5060);
}

void addHeaders(belle_sip_message_t* message, const HeaderList& headers)
{
    for (const auto& h : headers) {
        belle_sip_header_t* header
            = belle_sip_header_create(h.first.toUtf8().constData(), h.second.toUtf8().constData());
        if (header)
            belle_sip_message_add_header(message, header);
        else
            LOGE("header %@ with value %@ does not parse, left out", h.first, h.second);
    }
}

void addUserAgent(belle_sip_message_t* message, const QString& userAgent)
{
    belle_sip_message_add_header(message, belle_sip_header_create("User-Agent", userAgent.toUtf8().constData()));
}

void setBody(belle_sip_message_t* message, const QString& contentType, const QByteArray& body)
{
    // No body, no content headers: answerIncoming relies on this when it has no SDP to send.
    if (body.isEmpty())
        return;
    belle_sip_message_add_header(
        message,
        BELLE_SIP_HEADER(belle_sip_header_content_type_parse(("Content-Type: " + contentType).toUtf8().constData())));
    // The length counts bytes, not characters, as SIP requires.
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(size_t(body.size()))));
    belle_sip_message_set_body(message, body.constData(), size_t(body.size()));
}

void sendAck(belle_sip_dialog_t* dialog, unsigned cseq)
{
    // The cseq must be that of the INVITE being acknowledged. Without an ACK from the dialog
    // nothing is sent.
    if (belle_sip_request_t* ack = belle_sip_dialog_create_ack(dialog, cseq))
        belle_sip_dialog_send_ack(dialog, ack);
}

bool parseSipfrag(const QByteArray& body, int* code, QString* reason)
{
    // "SIP/2.0 486 Busy Here\r\n" loses its line end here, then field 1 gives 486 and the fields
    // from 2 on give "Busy Here".
    const QString line = QString::fromUtf8(body).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.startsWith(QLatin1String("SIP/2.0 ")))
        return false;
    bool ok = false;
    *code = line.section(QLatin1Char(' '), 1, 1).toInt(&ok);
    *reason = line.section(QLatin1Char(' '), 2);
    // Both outputs are already written when this fails, so they count only on true.
    return ok && *code >= 100 && *code < 700;
}

QString defaultReason(int code)
{
    switch (code) {
    case 180: return QStringLiteral("Ringing");
    case 183: return QStringLiteral("Session Progress");
    case 200: return QStringLiteral("OK");
    case 403: return QStringLiteral("Forbidden");
    case 486: return QStringLiteral("Busy Here");
    case 487: return QStringLiteral("Request Terminated");
    case 488: return QStringLiteral("Not Acceptable Here");
    case 603: return QStringLiteral("Decline");
    }
    return {};
}

bool srtpRefused(const AccountConfig& account, bool secureSignalling)
{
    // Only a mandatory policy can refuse a call; for the others sdesPolicy is not even asked.
    return account.useSrtp == SrtpPolicy::Mandatory
        && sdesPolicy(SrtpPolicy::Mandatory, account.srtpSecureSignaling != SecureSignalling::Any, secureSignalling)
        == SrtpPolicy::Disabled;
}

} // namespace stack
