#include "sip/NotifySource.h"

#include "sip/SipAccountTable.h"
#include "stack/SipAddress.h"

namespace sip {

namespace {

// "host", "host:port", "user@host" or a SIP URI: the host, or empty. Without a scheme the text
// is read as the part after "sip:" ("host:5070" is no URI of scheme "host").
QString hostOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const bool hasScheme = trimmed.contains(QLatin1String("sip:"), Qt::CaseInsensitive)
        || trimmed.contains(QLatin1String("sips:"), Qt::CaseInsensitive);
    const auto address = stack::parseSipAddress(hasScheme ? trimmed : QStringLiteral("sip:") + trimmed);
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

bool isAccountServerAddress(const QString& address, const QVariantMap& accountSettings)
{
    const QString server = hostOf(accountSettings.value(QStringLiteral("server")).toString());
    return !server.isEmpty() && hostOf(address).compare(server, Qt::CaseInsensitive) == 0;
}

} // namespace sip
