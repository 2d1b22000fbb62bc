/*
 * Serves HTTP/1.1, plain or over TLS, from the event loop of the thread that owns it, so a test
 * must keep that loop running to get answers. Bytes from a socket gather in its Connection until
 * one whole request is there; it is parsed, recorded, matched to an answer by path, and the answer
 * is written from a timer. Only then is the next request on that socket read. Choose TLS before
 * starting, as the switch replaces the listening object.
 */
#include "support/OperatorHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace testing_support {

// One per open socket, owned by m_connections. The buffer holds bytes not yet taken as a request;
// busy is set from a request's parsing until its answer is written, which keeps answers in request
// order.
struct OperatorHttpServer::Connection {
    QByteArray buffer;
    bool busy = false;
};

namespace {

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray render(const CannedAnswer& answer, bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    // Computed from the body even when empty, because a client on a kept-alive connection finds
    // the answer's end by it.
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    return out + "\r\n" + answer.body;
}

} // namespace

CannedAnswer CannedAnswer::text(const QByteArray& body, int status)
{
    CannedAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return answer;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

int RecordedRequest::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& header : headers)
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names << header.first;
    return names;
}

QUrlQuery RecordedRequest::form() const { return QUrlQuery(QString::fromUtf8(body)); }

OperatorHttpServer::OperatorHttpServer()
{
    m_default = CannedAnswer::text("404", 404);
    makeServer();
}

// Creates a plain server only when none is set; useTls puts its own in m_server first, and this
// then just connects it.
void OperatorHttpServer::makeServer()
{
    if (!m_server)
        m_server = new QTcpServer(this);
    // Emitted once a connection is in the pending queue, which for a TLS server is after the
    // handshake, so the handler finds a socket to take.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &OperatorHttpServer::onNewConnection);
}

// The new server isn't listening yet, so start() has to follow, and the port is known only after
// that.
void OperatorHttpServer::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    delete m_server;
    auto* server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    m_server = server;
    m_tls = true;
    makeServer();
}

// The certificate and key are made once per process and reused by later servers, so the default
// configuration gets the certificate added once.
bool OperatorHttpServer::useTrustedTls()
{
    static QSslCertificate certificate;
    static QSslKey key;
    if (certificate.isNull()) {
        QTemporaryDir dir;
        if (!dir.isValid())
            return false;
        QProcess openssl;
        // The alternative names matter because clients check the URL's host against them, and
        // url() uses 127.0.0.1. With -nodes the key is written unencrypted and loads without a
        // passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                       QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       dir.filePath(QStringLiteral("cert.pem"))});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
        QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (certificate.isNull() || key.isNull())
            return false;
        // Being self-signed, the certificate is its own authority; clients that start from the
        // default configuration accept it from here on.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    useTls(certificate, key);
    return true;
}

OperatorHttpServer::~OperatorHttpServer()
{
    // Sockets go first, so that their last signals find nothing of this half-destroyed server.
    m_server->disconnect(this);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Deleting a connected socket emits disconnected, whose handler would take the entry out
        // of the hash being walked and delete the same Connection.
        it.key()->disconnect(this);
        delete it.key();
        delete it.value();
    }
    m_connections.clear();
}

bool OperatorHttpServer::start() { return m_server->listen(QHostAddress::LocalHost, 0); }

quint16 OperatorHttpServer::port() const { return m_server->serverPort(); }

QString OperatorHttpServer::url(const QString& path) const
{
    // The path goes in last, as a further arg() would take a "%20" in it for a placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

void OperatorHttpServer::setAnswer(const QString& path, const CannedAnswer& answer)
{
    // Wrapped as a responder so that the table has one kind of entry; a second call for the same
    // path replaces the first. The key is the decoded path without its query.
    m_table.insert(path, [answer](const RecordedRequest&) { return answer; });
}

void OperatorHttpServer::setResponder(const QString& path, Responder responder)
{
    m_table.insert(path, std::move(responder));
}

void OperatorHttpServer::setDefaultAnswer(const CannedAnswer& answer) { m_default = answer; }

// Takes precedence over the default answer, whichever was set last.
void OperatorHttpServer::setDefaultResponder(Responder responder) { m_defaultResponder = std::move(responder); }

QList<RecordedRequest> OperatorHttpServer::requests(const QString& path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : m_requests)
        if (request.path == path)
            found << request;
    return found;
}

// Counts requests since the last clearRequests(), not since this call. A request is recorded
// before its answer is written, so true doesn't mean that the client has the answer.
bool OperatorHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_requests.size() >= count;
}

void OperatorHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The entry goes at once, so later lookups find null, but the socket itself must outlive
        // its own signal and is deleted from the event loop.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

// Takes at most one request from the buffer. While the request is incomplete the buffer stays as
// it is, and parsing starts again from its beginning when more bytes come.
void OperatorHttpServer::onReadable(QTcpSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    // Bytes that come meanwhile are kept; the timer in answer() takes them up.
    if (connection->busy)
        return;
    const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line but the last, which
    // trimmed() removes.
    const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    qsizetype length = 0;
    bool valid = requestLine.size() == 3 && requestLine[2].startsWith("HTTP/1.");
    for (qsizetype i = 1; valid && i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            valid = false;
            break;
        }
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers << qMakePair(name, value);
        // A value that isn't a number clears valid, which ends the loop and leads to the 400
        // below.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong(&valid);
    }
    // A malformed request is answered but not recorded, so tests don't see it in requests().
    if (!valid || length < 0) {
        socket->write(render(CannedAnswer::text("400", 400), true));
        socket->disconnectFromHost();
        return;
    }
    // The 4 is the blank line's separator: with end at 60 and a 7-byte body, 71 bytes must be
    // there.
    if (connection->buffer.size() < end + 4 + length)
        return;
    request.method = requestLine[0];
    // For "/a%20b?x=1" the path becomes "/a b" and the query "x=1", while target keeps the bytes
    // as sent.
    const QUrl target(QString::fromLatin1(requestLine[1]));
    request.path = target.path();
    request.target = requestLine[1];
    request.query = target.query(QUrl::FullyEncoded);
    request.body = connection->buffer.mid(end + 4, length);
    // What remains is the start of a request sent without waiting for this answer.
    connection->buffer.remove(0, end + 4 + length);
    m_requests << request;
    answer(socket, request);
}

// Looks for the path's entry, then the default responder, then the default answer. The credential
// comes with the answer, so a responder runs even for a request that is then refused with 401.
CannedAnswer OperatorHttpServer::answerFor(const RecordedRequest& request) const
{
    const auto found = m_table.constFind(request.path);
    CannedAnswer answer = found != m_table.cend() ? (*found)(request)
        : m_defaultResponder                      ? m_defaultResponder(request)
                                                  : m_default;
    if (answer.basicUser.isEmpty())
        return answer;
    // User "u" with password "p" gives "Basic dTpw"; the comparison is exact, the scheme's case
    // included.
    const QByteArray expected
        = "Basic " + (answer.basicUser + QLatin1Char(':') + answer.basicPassword).toUtf8().toBase64();
    if (request.header("Authorization") == expected)
        return answer;
    // A fresh answer, so the refused one's headers and delay don't apply to it.
    CannedAnswer challenge = CannedAnswer::text("401", 401);
    challenge.headers << qMakePair(QByteArray("WWW-Authenticate"), "Basic realm=\"" + answer.realm.toUtf8() + '"');
    return challenge;
}

void OperatorHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    Connection* connection = m_connections.value(socket);
    connection->busy = true;
    const CannedAnswer canned = answerFor(request);
    const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    // Even a delay of 0 goes through the event loop, so nothing is written before onReadable()
    // returns. With the socket as context, the timer is dropped if the socket is deleted first.
    QTimer::singleShot(canned.delayMs, socket, [this, socket, canned, close] {
        socket->write(render(canned, close));
        if (close) {
            // Closes after the written bytes have gone out. The connection stays busy, so nothing
            // further on it is parsed.
            socket->disconnectFromHost();
            return;
        }
        // The entry may be gone already while the socket still awaits its deferred deletion.
        if (Connection* c = m_connections.value(socket)) {
            c->busy = false;
            // Bytes already read into the buffer bring no new readyRead, so a request waiting
            // there would otherwise stay unanswered.
            if (!c->buffer.isEmpty())
                onReadable(socket);
        }
    });
}

} // namespace testing_support
