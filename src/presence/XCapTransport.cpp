/*
 * Prepares, runs and judges the HTTP requests of the XCAP clients. requestFor sets up a request,
 * runBlocking sends it and waits in a local event loop, and replyOf copies the finished reply into
 * a plain Reply that outlives it. The address, content and selector checks are separate calls for
 * the client to make, and no state is kept between calls.
 */
#include "presence/XCapTransport.h"

#include "core/LoggableUrl.h"
#include "core/SafeXml.h"
#include "platform/NetworkReachability.h"
#include "platform/ReplyLimits.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace presence::xcap {

const QStringList xmlReplyTypes{QStringLiteral("application/xml"), QStringLiteral("text/xml"),
                                QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"),
                                QStringLiteral("application/resource-lists+xml")};

bool isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && platform::NetworkReachability::isLoopbackHost(url.host());
}

bool isXmlReply(const QString& contentType, const QByteArray& body, QString* why)
{
    if (body.isEmpty())
        return true;
    // Parameters are cut off and case is ignored: "Text/XML; charset=utf-8" counts as "text/xml".
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!xmlReplyTypes.contains(type)) {
        *why = QStringLiteral("unexpected content type \"%1\"").arg(type);
        return false;
    }
    // The type alone proves little, as "text/html" is on the list, so the body must also parse.
    QString error;
    if (!core::SafeXml::parse(body, &error)) {
        *why = QStringLiteral("reply is no XML document: %1").arg(error);
        return false;
    }
    return true;
}

QString escapedUrlString(const QString& text)
{
    static const QByteArray escaped = "\"#%<>[\\]^`{|}";
    QString out;
    // Works on UTF-8 bytes, so "é" becomes %C3%A9. The percent sign is escaped too: text already
    // encoded as %20 comes out as %2520.
    for (const char c : text.toUtf8()) {
        const auto byte = quint8(c);
        if (byte <= 0x20 || byte >= 0x7f || escaped.contains(c))
            out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

bool isSafeSelectorValue(const QString& text)
{
    // Invisible format characters, such as a zero-width joiner, are refused too, and so is an
    // empty text.
    for (const QChar c : text)
        if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char(']')
            || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return !text.isEmpty();
}

QNetworkRequest requestFor(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // A redirect could lead a request (and its credential) from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

Reply runBlocking(QNetworkAccessManager& network, const QByteArray& method, const QNetworkRequest& request,
                  const QByteArray& body)
{
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    platform::capReply(reply.get());
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished emits no further signal, and the loop would never end.
    // While the loop runs, other events of this thread are handled too.
    if (!reply->isFinished())
        loop.exec();
    return replyOf(*reply);
}

Reply replyOf(QNetworkReply& reply)
{
    Reply result;
    result.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    result.body = reply.readAll();
    // An HTTP error status is a reply; only a failure to get one is a transport error.
    result.transportOk
        = (result.status > 0 || reply.error() == QNetworkReply::NoError) && !platform::replyOverCap(&reply);
    // A 404 keeps transportOk true and gets the error "status 404", while a reply over the size
    // cap fails even with status 200. A cancelled request is put down to the time-out unless the
    // cap was exceeded.
    if (!result.transportOk)
        result.error = reply.error() == QNetworkReply::OperationCanceledError && !platform::replyOverCap(&reply)
            ? QStringLiteral("no reply within %1 ms").arg(reply.request().transferTimeout())
            : core::loggableText(platform::replyError(&reply));
    else if (!result.success())
        result.error = QStringLiteral("status %1").arg(result.status);
    return result;
}

} // namespace presence::xcap
