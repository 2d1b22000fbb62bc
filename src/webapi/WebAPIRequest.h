#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace webapi {

// One request to the operator's web service: the caller builds it, the client holds it until the
// caller has its one answer.
class WebAPIRequest {
public:
    enum Method : qint32 { Post = 0, Get = 1 };

    WebAPIRequest(const QString& url, const QString& body, qint32 code = 0, const QVariantMap& userInfo = {});
    virtual ~WebAPIRequest() = default;

    // The request's own credential; without it challenges get the client's credential.
    void setNotDefaultCredentialUser(const QString& user, const QString& password);
    // 0: "POST"; any other value: "GET" (with the body all the same).
    void setRequestMethod(qint32 method);

    QString url() const { return m_url; }
    QString body() const { return m_body; }
    qint32 code() const { return m_code; }
    QVariantMap userInfo() const { return m_userInfo; }
    QString credentialUser() const { return m_credentialUser; }
    QString credentialPassword() const { return m_credentialPassword; }
    qint32 requestMethod() const { return m_requestMethod; }
    QByteArray methodName() const;

    // User name and password both present.
    bool hasCredential() const;
    // The body as UTF-8, which carries every character.
    QByteArray data() const;
    // Empty for a plain form request; records with a body of another kind name theirs.
    virtual QString contentType() const { return {}; }

private:
    QString m_url;
    QString m_body;
    qint32 m_code = 0;
    QVariantMap m_userInfo;
    QString m_credentialUser;
    QString m_credentialPassword;
    qint32 m_requestMethod = Post;
};

} // namespace webapi
