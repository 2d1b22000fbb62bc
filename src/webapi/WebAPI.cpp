/*
 * Turns a WebAPIRequest into a QNetworkRequest and hands it to the main thread, where a
 * WebAPIConnectionData takes over until the delegate has its answer. Checks and headers are done
 * on the calling thread; from there the work goes through a queued call, whether the request is
 * sent or refused. The configuration is constant after construction, so any thread may read it,
 * while the network manager is used on the main thread alone. The connection comes back here to
 * resend a challenged request and to ask where a credential may go.
 */
#include "webapi/WebAPI.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "core/ProgrammingError.h"
#include "webapi/Keys.h"
#include "webapi/WebAPIBuildInfo.h"
#include "webapi/WebAPIConnectionData.h"
#include "webapi/WebAPIRequest.h"
#include "webapi/WebApiHelper.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace webapi {

namespace {

const QByteArray kFormContentType = QByteArrayLiteral("application/x-www-form-urlencoded");

} // namespace

WebAPIConfig WebAPIConfig::fromBuild()
{
    WebAPIConfig config;
    config.credentialUser = QStringLiteral(SOFTPHONE_WEBAPI_USER);
    config.credentialPassword = QStringLiteral(SOFTPHONE_WEBAPI_PASSWORD);
    // Blank entries between commas are dropped and spaces trimmed: "a, b,,c" gives the three hosts
    // a, b and c.
    for (const QString& host : QStringLiteral(SOFTPHONE_WEBAPI_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts))
        config.operatorHosts << host.trimmed();
    config.allowPlainHttp = OPERATOR_WEBAPI_ALLOW_HTTP != 0;
    config.timeoutMs = SOFTPHONE_WEBAPI_TIMEOUT_MS;
    return config;
}

WebAPI::WebAPI()
    : WebAPI(WebAPIConfig::fromBuild())
{
}

WebAPI::WebAPI(const WebAPIConfig& config)
    : m_config(config)
{
    // As a child, the manager moves along when the client changes thread below; without the parent
    // it would stay behind on the building thread.
    m_manager = new QNetworkAccessManager(this);
    // Connections run on the main thread, wherever the client was built.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

WebAPI::~WebAPI() = default;

bool WebAPI::startRequestURL(const QString& url, const QString& body,
                             const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
{
    return startRequestURL(url, body, 0, delegate);
}

bool WebAPI::startRequestURL(const QString& url, const QString& body, qint32 code,
                             const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
{
    // The request keeps its defaults: POST, no credential of its own and no content type named.
    return startRequest(std::make_shared<WebAPIRequest>(url, body, code), delegate);
}

bool WebAPI::startRequest(const std::shared_ptr<WebAPIRequest>& request,
                          const std::shared_ptr<WebAPIDelegateProtocol>& delegate)
{
    // Both checks come first because a refusal further down is reported through the delegate with
    // the request, so neither can be missing there.
    if (!request)
        core::ProgrammingError::raise("WebAPI request missing");
    if (!delegate)
        core::ProgrammingError::raise("WebAPI request without a delegate for %@", request->url());

    const QUrl url(request->url());
    LOGI("WEBAPI request %@ for code %d", core::loggableUrl(url), request->code());

    // Refusals are queued like real sends, so the delegate is not called before this method
    // returns, even when the caller is on the main thread. The result is true because the answer
    // still comes, as a communication error.
    auto fail = [this, request, delegate](const QString& why) {
        const WebAPIError error{int(QNetworkReply::ProtocolUnknownError), why};
        QMetaObject::invokeMethod(
            this, [request, delegate, error] { WebAPIConnectionData::failBeforeSending(request, delegate, error); },
            Qt::QueuedConnection);
        return true;
    };
    const QString scheme = url.scheme().toLower();
    // An empty or relative URL has no scheme and is refused here as well.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return fail(core::format("not an HTTP URL: %@", core::loggableUrl(url)));

    QNetworkRequest http(url);
    const QByteArray bytes = request->data();
    if (request->hasCredential()) {
        // Decided before the header is added, so a refused request never carries the credential.
        // The operator host list is not asked: it governs the client's own credential, not one the
        // caller supplied.
        if (!mayCarryCredential(url))
            return fail(core::format("credential refused over plain HTTP to %@", url.host()));
        WebApiHelper::addAuthHeaders(http, request->credentialUser(), request->credentialPassword());
        WebApiHelper::addUserAgent(http);
        // The credential stays with its host.
        http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }
    // False leaves out the provisioning credential, whose header would replace the Authorization
    // set just above.
    if (core::Askable::askForBool(webapi::kAppIsTolvPbx, false))
        WebApiHelper::setupEMCDHeaders(http, false);
    const QString contentType = request->contentType();
    if (!contentType.isEmpty())
        http.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    else if (!bytes.isEmpty())
        http.setHeader(QNetworkRequest::ContentTypeHeader, kFormContentType);
    http.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    // The HTTP client neither answers challenges nor reuses credentials it saw: the connection
    // answers a challenge itself, once, where the credential may go.
    http.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt aborts a transfer that exceeds this and reports it as cancelled, which
    // WebAPIConnectionData::onFinished translates into a time-out.
    http.setTransferTimeout(m_config.timeoutMs);

    // The captured shared pointers keep request and delegate alive until the queued call runs,
    // even if the caller drops its own.
    QMetaObject::invokeMethod(
        this, [this, request, delegate, http] { startOnMainThread(request, delegate, http); }, Qt::QueuedConnection);
    return true;
}

void WebAPI::startOnMainThread(const std::shared_ptr<WebAPIRequest>& request,
                               const std::shared_ptr<WebAPIDelegateProtocol>& delegate, const QNetworkRequest& http)
{
    // Nothing is stored here because the connection makes itself a child of the reply and is
    // deleted with it.
    new WebAPIConnectionData(this, request, delegate, send(*request, http));
}

QNetworkReply* WebAPI::send(const WebAPIRequest& request, const QNetworkRequest& http)
{
    const QByteArray bytes = request.data();
    // The custom request lets a GET carry the body too. The connection calls this a second time to
    // answer a challenge, so it must depend on nothing but its arguments.
    return request.requestMethod() == WebAPIRequest::Post
        ? m_manager->post(http, bytes)
        : m_manager->sendCustomRequest(http, request.methodName(), bytes);
}

bool WebAPI::mayCarryCredential(const QUrl& url) const
{
    return m_config.allowPlainHttp || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool WebAPI::isOperatorHost(const QString& host) const
{
    // Whole names are compared, ignoring case; a subdomain of a listed host does not match, and an
    // empty list matches nothing.
    return m_config.operatorHosts.contains(host, Qt::CaseInsensitive);
}

} // namespace webapi
