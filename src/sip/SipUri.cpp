/*
 * Takes SIP addresses apart into a SipUrlSet and writes them back as name-address text. Parsing is
 * left to stack::parseSipAddress, and the record is filled only after it succeeds, while
 * formatting adds each separator only when the part it belongs to is present.
 */
#include "sip/SipUri.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "stack/SipAddress.h"

namespace sip {

QString SipUri::userAtServer() const { return QStringLiteral("%1@%2").arg(data.userName, data.server); }

// Without an "@" the server keeps its former value. Only the first "@" splits, so "bob@a@b" gives
// the user "bob" and the server "a@b".
void SipUri::setUserAtServer(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0) {
        data.userName = text;
        return;
    }
    data.userName = text.left(at);
    data.server = text.mid(at + 1);
}

bool SipUri::parseSipUrl(const QString& text, SipUrlSet* set)
{
    if (!set)
        core::ProgrammingError::raise(QStringLiteral("no destination urlSet provided"));
    const auto parsed = stack::parseSipAddress(text);
    if (!parsed) {
        // The text is cut to 256 characters, so that a huge malformed address does not flood the
        // log.
        LOGW("failed to parse sip url %@", text.left(256));
        return false;
    }
    set->displayName = parsed->displayName;
    set->userName = parsed->user;
    set->server = parsed->host;
    set->port = QString::number(parsed->port);
    set->transport = parsed->transport();
    return true;
}

std::optional<SipUri> SipUri::parseSipUrl(const QString& text)
{
    SipUri uri;
    if (!parseSipUrl(text, &uri.data))
        return std::nullopt;
    return uri;
}

// User "bob", server "pbx", port "5080" and transport "tcp" give sip:bob@pbx:5080;transport=tcp
// inside the angle brackets. Port "0" counts as no port and is left out.
QString SipUri::formatSipUrl(const SipUrlSet& set)
{
    QString text;
    if (!set.displayName.isEmpty()) {
        // Quotes and backslashes inside a quoted display name are escaped, or they end it early.
        QString escaped = set.displayName;
        // Backslashes have to be doubled first. In the other order, the backslash just added
        // before a quote would be doubled as well and the quote would end the name again.
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        text += QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    text += QLatin1String("<sip:");
    text += set.userName;
    // A record without user still names its server: "<sip:pbx:5080>" is an address, "<sip::5080>" is not.
    if (!set.userName.isEmpty() && !set.server.isEmpty())
        text += QLatin1Char('@');
    // The parser hands out an IPv6 host without its brackets.
    const bool ipv6 = set.server.contains(QLatin1Char(':')) && !set.server.startsWith(QLatin1Char('['));
    text += ipv6 ? QLatin1Char('[') + set.server + QLatin1Char(']') : set.server;
    if (!set.port.isEmpty() && set.port != QLatin1String("0") && !set.server.isEmpty())
        text += QLatin1Char(':') + set.port;
    if (!set.transport.isEmpty())
        text += QLatin1String(";transport=") + set.transport;
    return text + QLatin1Char('>');
}

QString SipUri::getDst(const QString& address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("sip:"), 0, Qt::CaseInsensitive);
    // Skips the four characters of "sip:"; text without it is read from its start. "SIP:12@pbx"
    // gives "12", and without an "@" the rest of the text is returned.
    const qsizetype from = scheme < 0 ? 0 : scheme + 4;
    const qsizetype at = address.indexOf(QLatin1Char('@'), from);
    return address.mid(from, at < 0 ? -1 : at - from);
}

} // namespace sip
