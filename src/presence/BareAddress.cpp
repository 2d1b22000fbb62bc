/*
 * Reduces address text to one comparable key by letting the SIP parser split it.
 */
#include "presence/BareAddress.h"

#include "stack/SipAddress.h"

namespace presence {

QString bareAddress(const QString& address)
{
    QString text = address.trimmed();
    // The parser is given a scheme when plain user@host text lacks one.
    if (!text.contains(QLatin1Char(':')) && text.contains(QLatin1Char('@')))
        text.prepend(QStringLiteral("sip:"));
    const auto parsed = stack::parseSipAddress(text);
    if (!parsed || parsed->user.isEmpty() || parsed->host.isEmpty())
        return {};
    // SIP user parts are case-sensitive, so only the host is lowercased.
    return parsed->user + QLatin1Char('@') + parsed->host.toLower();
}

} // namespace presence
