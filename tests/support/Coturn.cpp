/*
 * Runs a turnserver process for a test, with its configuration, database and log in a temporary
 * folder. start() makes up to three attempts, each with a new port, configuration and process, and
 * stop() clears away a failed one. port() and server() are meaningful once start() has succeeded,
 * because the port is chosen there.
 */
#include "support/Coturn.h"

#include "support/SipServers.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

namespace testing_support {

Coturn::Coturn(QString user, QString password)
    : userName(std::move(user))
    , userPassword(std::move(password))
{
}

Coturn::~Coturn() { stop(); }

QString Coturn::server() const { return QStringLiteral("%1:%2").arg(listenAddress).arg(serverPort); }

bool Coturn::start(QString* error)
{
    // Another process may take the chosen port before coturn binds it: try a fresh one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(error))
            return true;
        stop();
    }
    // error holds the reason of the last attempt, as each one overwrites it.
    return false;
}

bool Coturn::startOnce(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("turnserver"),
                                                           {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
    if (program.isEmpty()) {
        *error = QStringLiteral("coturn is not installed (scripts/install-deps)");
        return false;
    }
    serverPort = freeSipPort();
    if (!serverPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    const QByteArray ip = listenAddress.toUtf8();
    // The peers of the tests sit on loopback, which coturn refuses as relay targets unless
    // allow-loopback-peers is given.
    const QByteArray config = "listening-ip=" + ip + "\nrelay-ip=" + ip
        + "\nlistening-port=" + QByteArray::number(serverPort) + "\nlt-cred-mech\nuser=" + userName.toUtf8() + ':'
        + userPassword.toUtf8() + "\nrealm=" + realm().toUtf8()
        + "\nallow-loopback-peers\nno-tls\nno-dtls\nno-cli\nno-multicast-peers\nrelay-threads=1\nuserdb="
        + dir.filePath(QStringLiteral("turndb")).toUtf8() + "\npidfile=" + dir.filePath(QStringLiteral("pid")).toUtf8()
        + "\nlog-file=stdout\nsimple-log\nverbose\n";
    QFile file(dir.filePath(QStringLiteral("turnserver.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        *error = QStringLiteral("cannot write the coturn configuration");
        return false;
    }
    file.close();
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    dieWithParent(*process);
    process->start(program, {QStringLiteral("-c"), file.fileName()});
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("coturn did not start: ") + process->errorString();
        return false;
    }
    // Its TCP listener opens with the UDP one.
    const bool listening = waitUntil(
        [&] {
            // A TCP connect shows whether someone listens, which UDP would not. The exit check
            // ends the wait early when coturn has died.
            QTcpSocket probe;
            probe.connectToHost(listenAddress, quint16(serverPort));
            return probe.waitForConnected(200) || exited(*process);
        },
        10000);
    // The state is checked too: the wait also ends on an exit, and another process on the port
    // could have accepted the probe.
    if (!listening || process->state() != QProcess::Running) {
        *error = QStringLiteral("coturn is not listening:\n") + output();
        return false;
    }
    return true;
}

// Harmless before start() or when called twice. Terminate gets 5 s before the kill.
void Coturn::stop()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

// Reads the file, not the process, so it still works after stop().
QString Coturn::output() const
{
    QFile f(dir.filePath(QStringLiteral("output.txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace testing_support
