/*
 * Holds what the caller wants sent and derives from it the method name, the body bytes and whether
 * a credential is present.
 */
#include "webapi/WebAPIRequest.h"

namespace webapi {

WebAPIRequest::WebAPIRequest(const QString& url, const QString& body, qint32 code, const QVariantMap& userInfo)
    : m_url(url)
    , m_body(body)
    , m_code(code)
    , m_userInfo(userInfo)
{
}

void WebAPIRequest::setNotDefaultCredentialUser(const QString& user, const QString& password)
{
    m_credentialUser = user;
    m_credentialPassword = password;
}

void WebAPIRequest::setRequestMethod(qint32 method) { m_requestMethod = method; }

QByteArray WebAPIRequest::methodName() const
{
    return m_requestMethod == Post ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
}

// A user name without a password, or the reverse, counts as no credential, so a challenge may then
// be answered with the client's own.
bool WebAPIRequest::hasCredential() const { return !m_credentialUser.isEmpty() && !m_credentialPassword.isEmpty(); }

QByteArray WebAPIRequest::data() const { return m_body.toUtf8(); }

} // namespace webapi
