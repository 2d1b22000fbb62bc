#include "core/LoggableUrl.h"

#include <QRegularExpression>

namespace core {

namespace {

// What of one address in a text is shown: from its scheme to the end of its path, without the
// user info of its authority. Done on the text itself, so that an address Qt would not parse
// loses its secrets too.
QString shortened(const QString& address)
{
    const qsizetype authority = address.indexOf(QLatin1String("://")) + 3;
    qsizetype end = address.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(stop, authority);
        if (at >= 0 && at < end)
            end = at;
    }
    qsizetype authorityEnd = address.indexOf(QLatin1Char('/'), authority);
    if (authorityEnd < 0 || authorityEnd > end)
        authorityEnd = end;
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    const qsizetype hostStart = at >= authority ? at + 1 : authority;
    return address.left(authority) + address.mid(hostStart, end - hostStart);
}

} // namespace

QString loggableUrl(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    if (!url.isValid())
        return loggableText(url.toString());
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
}

QString loggableText(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s\"'<>]*"));
    QString out;
    qsizetype done = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(done, match.capturedStart() - done);
        out += shortened(match.captured());
        done = match.capturedEnd();
    }
    if (done == 0)
        return text;
    return out + text.mid(done);
}

} // namespace core
