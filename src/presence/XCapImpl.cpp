/*
 * Turns an account, a contact and a list number into one authenticated XCAP request and runs it on
 * a single serial queue. Address and credential are worked out in the calling thread, so a queued
 * job works on its own copies and a later change to the account or the root does not reach it. The
 * job blocks until the reply is in, then reports through its callback on the queue's thread. The
 * root override is shared between callers and has its own lock.
 */
#include "presence/XCapImpl.h"

#include "accounts/MemberProtocol.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/UserDefaults.h"
#include "presence/XCapQueue.h"
#include "presence/XCapTransport.h"

#include <QMutex>
#include <QNetworkAccessManager>

namespace presence {

namespace {

constexpr int requestTimeoutMs = 30000;
const QString rootKey = QStringLiteral("xCapRoot");

// Guards rootOverride, which setXCapRoot writes and xCapRoot reads; an override without a value
// means the stored setting applies.
QMutex rootLock;
std::optional<QString> rootOverride;

struct Credential {
    QString user;
    QString password;
};

QByteArray basicAuthorization(const Credential& credential)
{
    return "Basic " + (credential.user + QLatin1Char(':') + credential.password).toUtf8().toBase64();
}

// One request to its end, on "xCap queue"; failures are logged without the credential.
bool runRequest(const QByteArray& method, const QUrl& url, const Credential& credential, const QByteArray& body,
                bool elementType)
{
    // This check has to stay ahead of the header below: the credential goes out without waiting
    // for a challenge, so a refused address must end here, before a request exists.
    if (!xcap::isAllowedUrl(url)) {
        LOGE("XCAP %@ refused: %@ is no https address", QString::fromLatin1(method), core::loggableUrl(url));
        return false;
    }
    // Made for each call, so that it belongs to the queue's thread; Qt network objects may only be
    // used from the thread they live in.
    QNetworkAccessManager network;
    QNetworkRequest request = xcap::requestFor(url, requestTimeoutMs);
    request.setRawHeader("Authorization", basicAuthorization(credential));
    if (elementType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xcap-el+xml"));
    const xcap::Reply reply = xcap::runBlocking(network, method, request, body);
    // The entry a DELETE is for is not there: what was asked for holds.
    if (method == "DELETE" && reply.transportOk && reply.status == 404)
        return true;
    if (!reply.success()) {
        LOGE("XCAP %@ %@ failed: %@", QString::fromLatin1(method), url.path(QUrl::FullyEncoded), reply.error);
        return false;
    }
    return true;
}

} // namespace

// Built by the first caller, which the language makes thread-safe for local statics, and destroyed
// at program exit, where the destructor waits for a job still running.
XCapQueue& XCapImpl::dispatchQueue()
{
    static XCapQueue queue(QStringLiteral("xCap queue"));
    return queue;
}

// A number outside 0 to 2 gives nothing, which queueElement turns into a refused request instead
// of an address with a wrong list.
std::optional<QString> XCapImpl::xCapMap(int type)
{
    switch (type) {
    case 0: return QStringLiteral("rcs");
    case 1: return QStringLiteral("rcs_blockedcontacts");
    case 2: return QStringLiteral("rcs_revokedcontacts");
    default: return std::nullopt;
    }
}

QString XCapImpl::buildUserFrom(const accounts::MemberProtocol& account)
{
    const QString user = account.username();
    return user.startsWith(QLatin1Char('+')) ? QStringLiteral("sip:%1@%2").arg(user, account.domain())
                                             : QStringLiteral("sip:+%1@%2").arg(user, account.domain());
}

QString XCapImpl::xCapRoot()
{
    QString root;
    {
        QMutexLocker locker(&rootLock);
        root = rootOverride ? *rootOverride : platform::UserDefaults::standard().string(rootKey);
    }
    // Works on the local copy, outside the lock. A root ending in "xcap" comes back ending in
    // "xcap/", since elementUrl appends its path directly; an empty root stays empty.
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

void XCapImpl::setXCapRoot(const QString& root)
{
    QMutexLocker locker(&rootLock);
    rootOverride = root.isEmpty() ? std::nullopt : std::optional<QString>(root);
}

std::optional<QUrl> XCapImpl::elementUrl(const QString& root, const QString& xui, const QString& list,
                                         const QString& contact)
{
    // The user identifier is one path segment, so a "/" in it would address a different document.
    // List and contact stand inside quoted selector values, where a "/" separates nothing.
    if (!xcap::isSafeSelectorValue(list) || !xcap::isSafeSelectorValue(contact) || !xcap::isSafeSelectorValue(xui)
        || xui.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString path = QStringLiteral("resource-lists/users/") + xui
        + QStringLiteral("/index/~~/resource-lists/list[@name=\"") + list + QStringLiteral("\"]/entry[@uri=\"")
        + contact + QStringLiteral("\"]");
    // StrictMode makes QUrl reject a malformed address instead of repairing it, so the caller gets
    // nothing rather than an altered selector.
    QUrl url = QUrl::fromEncoded(xcap::escapedUrlString(root + path).toLatin1(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The uri must be the contact that the selector in the address names, or the stored entry would
// not be the one addressed. Escaping keeps a quotation mark or "&" in it from breaking the XML.
QByteArray XCapImpl::entryBody(const QString& contact)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><entry "
                          "xmlns=\"urn:ietf:params:xml:ns:resource-lists\" uri=\"%1\" />")
        .arg(contact.toHtmlEscaped())
        .toUtf8();
}

void XCapImpl::queueElement(const QByteArray& method, const accounts::MemberProtocol& account, const QString& contact,
                            int type, Done done)
{
    const auto list = xCapMap(type);
    const QString xui = buildUserFrom(account);
    const auto url = list ? elementUrl(xCapRoot(), xui, *list, contact) : std::nullopt;
    const Credential credential{xui, account.password()};
    // Even a request already known to be refused goes through the queue: its callback then arrives
    // on the queue's thread and in its turn, as for the others.
    dispatchQueue().async([method, url, credential, contact, list, done = std::move(done)] {
        bool ok = false;
        if (!url)
            LOGE("XCAP %@ refused: list %@ or contact %@ cannot stand in a node selector", QString::fromLatin1(method),
                 list.value_or(QStringLiteral("(none)")), contact);
        else
            ok = runRequest(method, *url, credential, method == "PUT" ? entryBody(contact) : QByteArray(), true);
        // Runs inside the job, so the next request waits until the callback returns.
        if (done)
            done(ok);
    });
}

void XCapImpl::putFrom(const accounts::MemberProtocol& account) { putFrom(account, buildUserFrom(account), 0); }

void XCapImpl::putFrom(const accounts::MemberProtocol& account, const QString& contact, int type, Done done)
{
    queueElement("PUT", account, contact, type, std::move(done));
}

void XCapImpl::deleteFrom(const accounts::MemberProtocol& account, int type)
{
    deleteFrom(account, buildUserFrom(account), type);
}

// Two separate jobs without callbacks: the second delete is tried even if the first one failed.
void XCapImpl::deleteFrom(const accounts::MemberProtocol& account, const QString& contact)
{
    deleteFrom(account, contact, 2);
    deleteFrom(account, contact, 1);
}

void XCapImpl::deleteFrom(const accounts::MemberProtocol& account, const QString& contact, int type, Done done)
{
    queueElement("DELETE", account, contact, type, std::move(done));
}

void XCapImpl::getFor(const accounts::MemberProtocol& account)
{
    const QString xui = buildUserFrom(account);
    const QUrl url(xCapRoot()
                   + QStringLiteral("org.openmobilealliance.xcap-directory/users/%1/directory.xml").arg(xui));
    const Credential credential{xui, account.password()};
    // A whole document is asked for here, so the content type for single elements is left off.
    dispatchQueue().async([url, credential] { runRequest("GET", url, credential, {}, false); });
}

} // namespace presence
