/*
 * Sends and fetches whole XCAP documents without blocking and hands each outcome to a callback.
 * The public calls build a path from the identity and pass it to one common routine, which
 * resolves it below the root, sends the request and reduces the finished reply to a plain value.
 * The identity has to be set before a request, which otherwise fails at once; without a user name,
 * authentication challenges stay unanswered. Callbacks hold what they need themselves and do not
 * refer back to the client.
 */
#include "presence/XCapRFC5025Client.h"

#include "accounts/Member.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "presence/XCapRFC5025ClientDelegate.h"
#include "presence/XCapTransport.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace presence {

namespace {

// Dynamic property set on a reply once its challenge has been answered.
const char* const triedCredential = "xcap.triedCredential";

// Replies are children of their manager, so destroying the manager would take a running reply with
// it. Being a QObject, this holder can also serve as the context of the finished connection and be
// removed through deleteLater.
class NetworkKeeper : public QObject {
public:
    explicit NetworkKeeper(std::shared_ptr<QNetworkAccessManager> held)
        : network(std::move(held))
    {
    }
    std::shared_ptr<QNetworkAccessManager> network;
};

// A map instead of the raw bytes lets the receiver tell failure from a document. A 404 carries
// both "error" and "status"; a status of 0 leaves only "error".
QVariant failureObject(const xcap::Reply& reply)
{
    QVariantMap error{{QStringLiteral("error"), reply.error}};
    if (reply.status > 0)
        error.insert(QStringLiteral("status"), reply.status);
    return error;
}

} // namespace

XCapRFC5025Client::XCapRFC5025Client(const QUrl& baseUrl, QObject* parent)
    : QObject(parent)
    , base(normalizedBaseUrl(baseUrl))
    , credential(std::make_shared<Credential>())
    , network(std::make_shared<QNetworkAccessManager>())
{
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Captures the shared credential, not the client, so challenges are still answered after the
    // client is gone. Returning without filling in the authenticator leaves the challenge
    // unanswered, and the request ends as an authentication failure.
    connect(network.get(), &QNetworkAccessManager::authenticationRequired, network.get(),
            [given = credential](QNetworkReply* reply, QAuthenticator* authenticator) {
                // One answer per request: a refused credential ends it instead of asking again.
                if (reply->property(triedCredential).toBool() || given->user.isEmpty()
                    || !xcap::isAllowedUrl(reply->url()))
                    return;
                reply->setProperty(triedCredential, true);
                authenticator->setUser(given->user);
                authenticator->setPassword(given->password);
            });
}

XCapRFC5025Client::~XCapRFC5025Client() = default;

// Resolving "pres-rules/x" against "/a/xcap" would replace the last segment and give
// "/a/pres-rules/x"; with the slash added it gives "/a/xcap/pres-rules/x". Path and setter both
// use the encoded form, so an escaped "%2F" does not turn into a separator.
QUrl XCapRFC5025Client::normalizedBaseUrl(const QUrl& url)
{
    QUrl normalized = url;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        normalized.setPath(path + QLatin1Char('/'), QUrl::StrictMode);
    return normalized;
}

bool XCapRFC5025Client::sameBaseUrl(const QUrl& a, const QUrl& b)
{
    return normalizedBaseUrl(a).adjusted(QUrl::NormalizePathSegments)
        == normalizedBaseUrl(b).adjusted(QUrl::NormalizePathSegments);
}

// Changes the shared object in place: the challenge handler holds the same one, so requests
// already running see the new values too.
void XCapRFC5025Client::setDefaultCredential(const QString& name, const QString& secret)
{
    credential->user = name;
    credential->password = secret;
}

QString XCapRFC5025Client::documentPath(const QString& application) const
{
    if (identity.isEmpty())
        return {};
    return application + QStringLiteral("/users/")
        + core::StringUtils::encodeToPercentEscape(QStringLiteral("sip:") + identity) + QStringLiteral("/index");
}

void XCapRFC5025Client::run(const QByteArray& method, const QString& path, const QByteArray& body,
                            const QByteArray& contentType, Done done)
{
    // An empty path must not be resolved, as that would yield the root itself and send the request
    // there.
    const QUrl url = path.isEmpty() ? QUrl() : base.resolved(QUrl(path, QUrl::StrictMode));
    if (path.isEmpty() || !xcap::isAllowedUrl(url)) {
        xcap::Reply refused;
        refused.error = path.isEmpty() ? QStringLiteral("no XCAP identity set")
                                       : QStringLiteral("address refused: %1 is no https address").arg(url.host());
        // Outcomes always arrive later, never inside the call that asked.
        QTimer::singleShot(0, QCoreApplication::instance(), [refused, done = std::move(done)] { done(refused); });
        return;
    }
    QNetworkRequest request = xcap::requestFor(url, timeoutMs);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = network->sendCustomRequest(request, method, body);
    // Holds the network while the reply runs; both go after it finished, outside its signal.
    auto* keeper = new NetworkKeeper(network);
    // The keeper has no parent and is freed only here. deleteLater acts once control is back in
    // the event loop, so both objects still exist while the callback runs, and the callback gets a
    // separate result.
    connect(reply, &QNetworkReply::finished, keeper, [reply, keeper, done = std::move(done)] {
        const xcap::Reply result = xcap::replyOf(*reply);
        reply->deleteLater();
        keeper->deleteLater();
        done(result);
    });
}

// A success status alone is not enough for a PUT: the reply must also pass the XML check, which
// fills in the reason if it fails. The fetch does not use this test.
bool XCapRFC5025Client::putSucceeded(const xcap::Reply& reply, QString* why)
{
    if (!reply.success()) {
        *why = reply.error;
        return false;
    }
    return xcap::isXmlReply(reply.contentType, reply.body, why);
}

void XCapRFC5025Client::sendPresenceRules(const QByteArray& document)
{
    run("PUT", documentPath(QStringLiteral("pres-rules")), document, "application/auth-policy+xml",
        [](const xcap::Reply& reply) {
            QString why;
            if (putSucceeded(reply, &why))
                LOGI("Presence rules put successfuly");
            else
                LOGE("Presence rules put failed, reason:%@", why);
        });
}

void XCapRFC5025Client::fetchRemoteUsersList(const std::weak_ptr<XCapRFC5025ClientDelegate>& delegate,
                                             const std::shared_ptr<accounts::Member>& account)
{
    run("GET", documentPath(QStringLiteral("resource-lists")), {}, {}, [delegate, account](const xcap::Reply& reply) {
        // The delegate gets the raw bytes on success and the error map otherwise, so it has to
        // look at the type first.
        const QVariant outcome = reply.success() ? QVariant(reply.body) : failureObject(reply);
        if (!reply.success())
            LOGE("fetchRemoteUsersList failed, reason:%@", reply.error);
        // The delegate is held weakly, and an outcome for one already gone is dropped; the account
        // is held until the reply is in.
        if (const auto alive = delegate.lock())
            alive->onRemoteUserListFetched(outcome, account);
    });
}

void XCapRFC5025Client::sendRemoteUsersList(const QString& document,
                                            const std::weak_ptr<XCapRFC5025ClientDelegate>& delegate,
                                            const std::shared_ptr<accounts::Member>& account)
{
    run("PUT", documentPath(QStringLiteral("resource-lists")), document.toUtf8(), "application/resource-lists+xml",
        [delegate, account](const xcap::Reply& reply) {
            QString why;
            const bool ok = putSucceeded(reply, &why);
            if (ok)
                LOGI("Resource list put successfuly");
            else
                LOGE("Resource list put failed, reason:%@", why);
            // Reached on failure as well, so the delegate hears of each outcome while it lives.
            if (const auto alive = delegate.lock())
                alive->onRemoteUserListSent(ok, account);
        });
}

} // namespace presence
