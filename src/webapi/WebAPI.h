#pragma once
#include "webapi/WebAPIProtocol.h"

#include <QObject>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace webapi {

class WebAPIConnectionData;

// What the build says about the client's own credential and where it may travel.
struct WebAPIConfig {
    QString credentialUser = QStringLiteral("ios");
    QString credentialPassword;
    // Hosts to which the client's credential is answered; no host, no answer.
    QStringList operatorHosts;
    // Credentials travel over HTTPS only unless this is set.
    bool allowPlainHttp = false;
    // A request without progress for this long fails.
    int timeoutMs = 30000;

    static WebAPIConfig fromBuild();
};

// The operator web API client: one form-encoded HTTP request per WebAPIRequest, the service's
// short status reply classified for the caller. Lives on the main thread, where its connections run.
class WebAPI : public QObject, public WebAPIProtocol {
    Q_OBJECT
public:
    WebAPI();
    explicit WebAPI(const WebAPIConfig& config);
    ~WebAPI() override;

    bool startRequest(const std::shared_ptr<WebAPIRequest>& request,
                      const std::shared_ptr<WebAPIDelegateProtocol>& delegate) override;
    bool startRequestURL(const QString& url, const QString& body,
                         const std::shared_ptr<WebAPIDelegateProtocol>& delegate) override;
    bool startRequestURL(const QString& url, const QString& body, qint32 code,
                         const std::shared_ptr<WebAPIDelegateProtocol>& delegate) override;

    QString credentialUser() const { return m_config.credentialUser; }
    const WebAPIConfig& config() const { return m_config; }

private:
    friend class WebAPIConnectionData;
    void startOnMainThread(const std::shared_ptr<WebAPIRequest>& request,
                           const std::shared_ptr<WebAPIDelegateProtocol>& delegate, const QNetworkRequest& http);
    QNetworkReply* send(const WebAPIRequest& request, const QNetworkRequest& http);
    bool mayCarryCredential(const QUrl& url) const;
    bool isOperatorHost(const QString& host) const;

    const WebAPIConfig m_config;
    QNetworkAccessManager* m_manager = nullptr;
};

} // namespace webapi
