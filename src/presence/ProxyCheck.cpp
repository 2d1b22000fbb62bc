#include "presence/ProxyCheck.h"

#include <QStringList>

namespace presence {

namespace {

struct HostPort {
    QString host;
    QString port;
};

HostPort split(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        text = text.mid(4);
    else if (text.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        text = text.mid(5);
    if (const qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0)
        text = text.mid(at + 1);
    text = text.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('>'), 0, 0);
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        return {text.mid(1, close - 1).toLower(),
                close >= 0 ? text.mid(close + 1).section(QLatin1Char(':'), 1) : QString()};
    }
    return {text.section(QLatin1Char(':'), 0, 0).toLower(), text.section(QLatin1Char(':'), 1, 1)};
}

} // namespace

bool cameThroughServer(const stack::IncomingRequest& request, const QString& server)
{
    const HostPort expected = split(server);
    if (expected.host.isEmpty())
        return false;
    // "SIP/2.0/UDP host:port;branch=..." of the first Via value.
    const QString via = stack::headerValue(request.headers, QStringLiteral("Via")).section(QLatin1Char(','), 0, 0);
    const QStringList parts = via.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    const HostPort sentBy = split(parts.at(1));
    if (sentBy.host != expected.host)
        return false;
    const QString port = sentBy.port.isEmpty() ? QStringLiteral("5060") : sentBy.port;
    return expected.port.isEmpty() || expected.port == port;
}

QString assertedIdentity(const stack::IncomingRequest& request)
{
    const QString asserted = stack::headerValue(request.headers, QStringLiteral("P-Asserted-Identity"));
    return asserted.trimmed().isEmpty() ? request.from : asserted.section(QLatin1Char(','), 0, 0).trimmed();
}

} // namespace presence
