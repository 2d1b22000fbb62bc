/*
 * Judges who stands behind a request or command by comparing parsed SIP addresses with the
 * account's settings. isOperatorIdentity is the shared comparison: isFromVoicemailServer feeds it
 * the identity asserted for a request, isServerCommandSender the one stored in a message's
 * context. Both fetch the account's settings first and answer false without them. An identity that
 * does not parse as a SIP address matches nothing.
 */
#include "sip/NotifySource.h"

#include "sip/SipAccountTable.h"
#include "stack/SipAddress.h"

namespace sip {

namespace {

const QString kCommandServerKey = QStringLiteral("commandServer");

// "host", "host:port", "user@host" or a SIP URI, read as a SIP address: without a scheme the
// text is read as the part after "sip:" ("host:5070" is no URI of scheme "host").
std::optional<stack::SipAddress> addressOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const bool hasScheme = trimmed.contains(QLatin1String("sip:"), Qt::CaseInsensitive)
        || trimmed.contains(QLatin1String("sips:"), Qt::CaseInsensitive);
    // "host:5070" thus becomes "sip:host:5070", while text that already carries a scheme is parsed
    // as it stands.
    return stack::parseSipAddress(hasScheme ? trimmed : QStringLiteral("sip:") + trimmed);
}

QString hostOf(const QString& text)
{
    const auto address = addressOf(text);
    return address ? address->host : QString();
}

// Two empty hosts do not match: an account without a server would otherwise equal an identity
// whose host is missing.
bool sameHost(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

std::optional<QVariantMap> settingsOf(int account)
{
    const SipAccountTable* table = SipAccountTable::engineTable();
    return table && account >= 0 ? table->getSetsForAccIndex(account) : std::nullopt;
}

// The account's own address: its user on its server.
bool isAccountItself(const stack::SipAddress& identity, const QVariantMap& settings)
{
    const QString user = settings.value(QStringLiteral("username")).toString();
    return !user.isEmpty() && identity.user == user
        && sameHost(identity.host, hostOf(settings.value(QStringLiteral("server")).toString()));
}

} // namespace

bool isOperatorIdentity(const QString& identity, const QString& named, const QVariantMap& accountSettings)
{
    const auto asserted = stack::parseSipAddress(identity);
    const QString server = hostOf(accountSettings.value(QStringLiteral("server")).toString());
    if (!asserted)
        return false;
    const QString name = named.trimmed();
    // With no party named, only the bare server host counts; an identity with a user part is
    // refused here even on that host.
    if (name.isEmpty())
        return asserted->user.isEmpty() && sameHost(asserted->host, server);
    if (name.contains(QLatin1Char('@')) || stack::isSipUri(name)) {
        const auto expected = addressOf(name);
        return expected && asserted->user == expected->user && sameHost(asserted->host, expected->host);
    }
    // A user alone has to sit on the account's server host. The user part is compared with its
    // letter case, the host without.
    return asserted->user == name && sameHost(asserted->host, server);
}

bool isFromVoicemailServer(const stack::IncomingRequest& request, const SipAccountTable* accounts)
{
    const auto settings
        = accounts && request.account >= 0 ? accounts->getSetsForAccIndex(request.account) : std::nullopt;
    const QString identity = stack::serverAssertedIdentity(request);
    const auto asserted = stack::parseSipAddress(identity);
    if (!settings || !asserted)
        return false;
    const QString voicemail = settings->value(QStringLiteral("vmNumber")).toString();
    return isOperatorIdentity(identity, {}, *settings) || isOperatorIdentity(identity, voicemail, *settings)
        || isAccountItself(*asserted, *settings);
}

bool isServerCommandSender(const QVariantMap& context)
{
    bool ok = false;
    // ok keeps a missing or non-numeric "pj_accId" from being read as account 0.
    const int account = context.value(QStringLiteral("pj_accId")).toInt(&ok);
    const auto settings = ok ? settingsOf(account) : std::nullopt;
    if (!settings)
        return false;
    const QString named = settings->value(kCommandServerKey).toString();
    const QString identity = context.value(kServerIdentityContextKey).toString();
    if (!identity.isEmpty() && isOperatorIdentity(identity, named, *settings))
        return true;
    const auto commandServer = addressOf(named);
    if (!commandServer)
        return false;
    // Here the port counts, unlike in isOperatorIdentity: a setting without one stands for 5060,
    // so a message from port 5070 of that host does not match.
    const QString own = stack::hostPort(commandServer->host, commandServer->port > 0 ? commandServer->port : 5060);
    return !own.isEmpty() && own == stack::normalizedHostPort(context.value(kSourceContextKey).toString());
}

} // namespace sip
