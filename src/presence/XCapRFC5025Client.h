#pragma once
// The XCAP client of presence mode 3, one per account, bound to the account's XCAP root: writes
// the user's pres-rules document (RFC 5025) and reads and replaces the user's resource-lists
// "index" document. Requests run side by side and end on the thread that made the client (the
// main thread), also after the client is gone. Its default credential answers Basic or Digest
// challenges, over https only (plain http only to this machine); no redirect is followed. Each PUT
// carries its document's type. It is also the pres-rules client of the mode-3 handler.
#include "presence/XCapPresRulesClient.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace accounts {
class Member;
}

namespace presence {

namespace xcap {
struct Reply;
}
class XCapRFC5025ClientDelegate;

class XCapRFC5025Client : public QObject, public XCapPresRulesClient {
    Q_OBJECT
public:
    // What the presence manager's requestHelperObject is asked with for an account's client.
    static inline const QString helperClass = QStringLiteral("XCapRFC5025Client");

    // initWithBaseURL: a path not ending with "/" gets one, so relative paths resolve below it.
    explicit XCapRFC5025Client(const QUrl& baseUrl, QObject* parent = nullptr);
    ~XCapRFC5025Client() override;

    static QUrl normalizedBaseUrl(const QUrl& url);
    // Equal with or without the trailing "/".
    static bool sameBaseUrl(const QUrl& a, const QUrl& b);
    QUrl baseURL() const override { return base; }

    QString sipUri() const { return identity; }
    void setSipUri(const QString& uri) override { identity = uri; }
    void setDefaultCredential(const QString& user, const QString& password);
    // Kept for this run only either way: the account keeps the persistent one.
    void setDefaultCredential(const QString& user, const QString& password, bool persistent) override
    {
        (void)persistent;
        setDefaultCredential(user, password);
    }
    void setRequestTimeout(int milliseconds) { timeoutMs = milliseconds; }

    void sendPresenceRules(const QByteArray& document) override;
    void sendPresenceRules(const QString& document) { sendPresenceRules(document.toUtf8()); }
    void fetchRemoteUsersList(const std::weak_ptr<XCapRFC5025ClientDelegate>& delegate,
                              const std::shared_ptr<accounts::Member>& account);
    void sendRemoteUsersList(const QString& document, const std::weak_ptr<XCapRFC5025ClientDelegate>& delegate,
                             const std::shared_ptr<accounts::Member>& account);

    // "APP/users/sip%3AUSER%40DOMAIN/index", or empty while the identity is not set.
    QString documentPath(const QString& application) const;

private:
    using Done = std::function<void(const xcap::Reply&)>;
    void run(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& contentType,
             Done done);
    static bool putSucceeded(const xcap::Reply& reply, QString* why);

    QUrl base;
    QString identity;
    struct Credential {
        QString user;
        QString password;
    };
    // Both outlive the client while its requests run, so that a replaced client's requests end.
    std::shared_ptr<Credential> credential;
    std::shared_ptr<QNetworkAccessManager> network;
    int timeoutMs = 30000;
};

} // namespace presence
