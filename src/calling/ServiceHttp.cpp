/*
 * Sends one HTTP request and boils its outcome down to a single ServiceReply. The address is
 * checked first, then the request goes out over one shared network manager with a time-out, a size
 * cap and no redirects. When the reply finishes, its error, status and content type are tested in
 * that order, and the caller's completion gets either ok or the first failure.
 */
#include "calling/ServiceHttp.h"

#include "core/LoggableUrl.h"
#include "platform/NetworkReachability.h"
#include "platform/ReplyLimits.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace calling {

const QStringList ServiceHttp::jsonTypes
    = {QStringLiteral("application/json"), QStringLiteral("text/json"), QStringLiteral("text/javascript")};
// As text/html is accepted too, an ordinary web page can pass the type check; the caller's parser
// still has to judge the body.
const QStringList ServiceHttp::xmlTypes = {QStringLiteral("application/xml"), QStringLiteral("text/xml"),
                                           QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml")};

bool ServiceHttp::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return platform::NetworkReachability::isLoopbackHost(url.host());
}

QNetworkAccessManager& ServiceHttp::network()
{
    // Built once, on first use, as a child of the application object, so that object must exist by
    // then and the manager must not be used after it is gone.
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects could lead a request from https to plain http: none are followed.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

void ServiceHttp::send(const QByteArray& method, QNetworkRequest request, const QByteArray& body,
                       const QStringList& acceptedTypes, Done done, int timeoutMs)
{
    if (!isAllowedUrl(request.url())) {
        ServiceReply refused;
        refused.error = QStringLiteral("address refused: https is required");
        // Runs before send() returns, unlike the other outcomes, so a caller must have its state
        // ready before calling.
        done(refused);
        return;
    }
    request.setTransferTimeout(timeoutMs);
    // An attribute on the request outranks the manager's policy, so this also overrides whatever
    // the caller's request carried.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network().sendCustomRequest(request, method, body);
    platform::capReply(reply, kMaxReplyBytes);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, acceptedTypes, done = std::move(done)] {
        reply->deleteLater();
        ServiceReply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Parameters are cut off: "application/json; charset=utf-8" is compared as
        // "application/json". The accepted lists must be in lower case.
        result.contentType
            = reply->header(QNetworkRequest::ContentTypeHeader).toString().section(QLatin1Char(';'), 0, 0).trimmed();
        result.body = reply->readAll();
        // Qt reports 4xx and 5xx as errors itself; the status test after it catches the likes of
        // an unfollowed 302, and a status of 0 when no HTTP answer was recorded.
        if (reply->error() != QNetworkReply::NoError)
            result.error = core::loggableText(platform::replyError(reply));
        else if (result.status < 200 || result.status > 299)
            result.error = QStringLiteral("status %1").arg(result.status);
        else if (!acceptedTypes.contains(result.contentType.toLower()))
            result.error = QStringLiteral("unexpected content type \"%1\"").arg(result.contentType);
        else
            result.ok = true;
        done(result);
    });
}

} // namespace calling
