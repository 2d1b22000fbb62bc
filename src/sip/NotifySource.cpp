#include "sip/NotifySource.h"

#include "sip/SipAccountTable.h"
#include "stack/SipAddress.h"

namespace sip {

namespace {

// "host", "host:port", "user@host" or a SIP URI: the host, or empty.
QString hostOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    auto address = stack::parseSipAddress(trimmed);
    if (!address)
        address = stack::parseSipAddress(QStringLiteral("sip:") + trimmed);
    return address ? address->host : QString();
}

} // namespace

bool isFromAccountServer(const stack::IncomingRequest& request, const SipAccountTable* accounts)
{
    if (!accounts || request.account < 0)
        return false;
    const auto settings = accounts->getSetsForAccIndex(request.account);
    const auto from = stack::parseSipAddress(request.from);
    if (!settings || !from || from->host.isEmpty())
        return false;
    QStringList servers{hostOf(settings->value(QStringLiteral("server")).toString())};
    const QString voicemail = settings->value(QStringLiteral("vmNumber")).toString();
    // A voicemail number is dialled, not a host.
    if (voicemail.contains(QLatin1Char('@')) || stack::isSipUri(voicemail))
        servers << hostOf(voicemail);
    servers.removeAll(QString());
    return servers.contains(from->host, Qt::CaseInsensitive);
}

} // namespace sip
