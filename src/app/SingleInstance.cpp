/*
 * Keeps one running process per data root by means of a lock file and a local socket. claim either
 * takes the lock and starts listening, or connects to the holder and passes it one line of JSON,
 * which serve answers with a fixed line. Both sides derive the socket's name from the root, so
 * nothing else has to be agreed between them. The primary needs a running event loop to answer,
 * since its requests arrive through Qt signals.
 */
#include "app/SingleInstance.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace app {

namespace {
constexpr int kHandOverMs = 5000;
// A push payload is a few hundred bytes; anything much larger is not one of ours.
constexpr qint64 kMaxRequest = 256 * 1024;
// The answer handOver compares byte for byte; the newline also tells it that the answer is
// complete.
const QByteArray kAccepted = "ok\n";
} // namespace

SingleInstance::SingleInstance(const QString& dataRoot, QObject* parent)
    : QObject(parent)
    , root(dataRoot)
{
}

// Defined here because QLockFile is only forward-declared in the header, and unique_ptr needs the
// complete type to delete it.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString& dataRoot)
{
    // Two spellings of one folder, for example through a symbolic link, must give the same name.
    // canonicalFilePath is empty for a path that does not exist, and then the path is hashed as
    // given.
    const QString canonical = QFileInfo(dataRoot).canonicalFilePath();
    // The first 24 hex digits (96 bits) of the hash keep the name at a fixed, short length however
    // deep the root lies, which matters because socket paths have a small system limit.
    const QByteArray hash
        = QCryptographicHash::hash((canonical.isEmpty() ? dataRoot : canonical).toUtf8(), QCryptographicHash::Sha256)
              .toHex()
              .left(24);
    const QString name = QStringLiteral("softphone-") + QString::fromLatin1(hash);
    // The user's own runtime folder (mode 0700) where there is one; Qt's temporary folder otherwise.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QLatin1Char('/') + name;
    // A name without a slash is placed by QLocalServer and QLocalSocket in the temporary folder,
    // the same one for both.
    return name;
}

void SingleInstance::setHandlers(std::function<void()> raise, std::function<void(const QVariantMap&)> push)
{
    onRaise = std::move(raise);
    onPush = std::move(push);
}

// Taking the lock decides the role; the socket only carries the request. Each round tries the lock
// first, so a start whose predecessor ends while it is waiting becomes the primary itself. The
// deadline is checked between rounds only, so a handOver begun shortly before it can run beyond
// the 5000 ms.
SingleInstance::Role SingleInstance::claim(const QVariantMap& push, bool mayHandOver, QString* error)
{
    lock = std::make_unique<QLockFile>(root + QStringLiteral("/Library/instance.lock"));
    // Stale only when its process is gone, never by age: a long run keeps its lock.
    lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(kHandOverMs);
    while (!deadline.hasExpired()) {
        if (lock->tryLock(0))
            return listen(error) ? Role::Primary : Role::Failed;
        // LockFailedError means that somebody else holds the lock, which is worth retrying. Other
        // errors, such as a folder that cannot be written, would not change by waiting.
        if (lock->error() != QLockFile::LockFailedError) {
            *error
                = QStringLiteral("cannot create the lock file %1").arg(root + QStringLiteral("/Library/instance.lock"));
            return Role::Failed;
        }
        if (!mayHandOver) {
            *error = QStringLiteral("another instance is running on %1").arg(root);
            return Role::Failed;
        }
        // The holder may still be starting its server: try again until it answers or is gone.
        if (handOver(push, error))
            return Role::HandedOver;
        // A refused connection can fail at once, so without this pause the loop would spin until
        // the deadline.
        QThread::msleep(50);
    }
    *error = QStringLiteral("another instance holds %1 but does not answer (%2)").arg(root, *error);
    return Role::Failed;
}

bool SingleInstance::handOver(const QVariantMap& push, QString* error)
{
    QLocalSocket socket;
    socket.connectToServer(socketName(root));
    if (!socket.waitForConnected(500)) {
        *error = socket.errorString();
        return false;
    }
    // An empty push sends {} and only raises the window; otherwise the line is {"push":{...}}.
    // Compact JSON escapes line breaks inside strings, so the added newline is the only one and
    // marks the end of the request.
    QJsonObject request;
    if (!push.isEmpty())
        request.insert(QStringLiteral("push"), QJsonObject::fromVariantMap(push));
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    const QDeadlineTimer deadline(kHandOverMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
    }
    // Picks up what arrived together with the disconnect: the primary closes right after
    // answering, which can end the loop with bytes still unread.
    answer += socket.readAll();
    if (answer != kAccepted) {
        *error = QStringLiteral("the running instance did not take the request: %1").arg(socket.errorString());
        return false;
    }
    return true;
}

bool SingleInstance::listen(QString* error)
{
    const QString name = socketName(root);
    server = new QLocalServer(this);
    // Must be set before listen, which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket there is a crashed run's.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(name, server->errorString());
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Checked before looking for a line, so a sender that never ends its line cannot make
            // the buffer grow without end.
            if (socket->bytesAvailable() > kMaxRequest) {
                LOGE("Request of another start is too large (%@ bytes); ignored",
                     QString::number(socket->bytesAvailable()));
                socket->abort();
                return;
            }
            // A request may come in pieces; readyRead fires again with the rest, and what has
            // arrived stays in the socket's buffer until then.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(kMaxRequest);
            QJsonParseError parseError;
            const QJsonDocument request = QJsonDocument::fromJson(line, &parseError);
            if (!request.isObject()) {
                LOGE("Request of another start is not a JSON object: %@", parseError.errorString());
                socket->abort();
                return;
            }
            // Answered before the handlers run, so the other start need not wait for them. The
            // answer therefore says that the request was read, not that the push has been dealt
            // with.
            socket->write(kAccepted);
            socket->disconnectFromServer();
            const QJsonValue push = request.object().value(QStringLiteral("push"));
            LOGI("Another start of this data root: raising the window%@",
                 push.isObject() ? QStringLiteral(" and taking its push") : QString());
            // The window is raised before the push is handed over, and a handler that has not been
            // set is skipped.
            if (onRaise)
                onRaise();
            if (push.isObject() && onPush)
                onPush(push.toObject().toVariantMap());
        });
    }
}

} // namespace app
