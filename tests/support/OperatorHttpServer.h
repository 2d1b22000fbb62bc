#pragma once
// A small HTTP/1.1 server of our own on 127.0.0.1 that stands in for the operator's web services:
// it answers from a table of canned answers and records every request it got.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

namespace testing_support {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct CannedAnswer {
    int status = 200;
    QByteArray body;
    HttpHeaders headers;
    // Milliseconds before the answer goes out.
    int delayMs = 0;
    // When set, a request without exactly this Basic credential gets 401 and a Basic challenge.
    QString basicUser;
    QString basicPassword;
    QString realm = QStringLiteral("operator");

    static CannedAnswer text(const QByteArray& body, int status = 200);
};

struct RecordedRequest {
    QByteArray method;
    QString path;
    // The request target exactly as sent (path and query, percent-encoding untouched).
    QByteArray target;
    QString query;
    HttpHeaders headers;
    QByteArray body;

    // The value of the first header of that name (case-insensitive), empty when none.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    QList<QByteArray> headerNames() const;
    // The body read as a form ("a=1&b=2").
    QUrlQuery form() const;
};

class OperatorHttpServer : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<CannedAnswer(const RecordedRequest&)>;

    OperatorHttpServer();
    ~OperatorHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool start();
    // Speaks HTTPS with this certificate from the next start on.
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    // Speaks HTTPS with a self-signed certificate for 127.0.0.1 and localhost that this process's
    // clients trust (added to the default TLS configuration); false when none could be made.
    bool useTrustedTls();
    bool tls() const { return m_tls; }
    quint16 port() const;
    // "http://127.0.0.1:PORT" (https in TLS mode) followed by the path.
    QString url(const QString& path = {}) const;

    void setAnswer(const QString& path, const CannedAnswer& answer);
    // A path's answer computed per request.
    void setResponder(const QString& path, Responder responder);
    // For paths without an entry; 404 with the body "404" unless set.
    void setDefaultAnswer(const CannedAnswer& answer);
    // For paths without an entry, computed per request (a document store, say).
    void setDefaultResponder(Responder responder);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until that many requests arrived or the time is over.
    bool waitForRequests(int count, int timeoutMs = 5000);

private:
    struct Connection;
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    CannedAnswer answerFor(const RecordedRequest& request) const;

    void makeServer();

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    QHash<QString, Responder> m_table;
    CannedAnswer m_default;
    Responder m_defaultResponder;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, Connection*> m_connections;
};

} // namespace testing_support
