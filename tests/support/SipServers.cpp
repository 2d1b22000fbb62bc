#include "support/SipServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <thread>

namespace testing_support {

#ifndef SOFTPHONE_TEST_SUPPORT_DIR
#define SOFTPHONE_TEST_SUPPORT_DIR ""
#endif

QString supportDir()
{
    return QStringLiteral(SOFTPHONE_TEST_SUPPORT_DIR);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

static bool portFree(int port)
{
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress))
        return false;
    QTcpServer tcp;
    return tcp.listen(QHostAddress::LocalHost, quint16(port));
}

// A peer must not outlive a test binary that crashed or was killed.
static void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The state of a QProcess only moves on while something waits on it.
static bool exited(QProcess& process)
{
    process.waitForFinished(0);
    return process.state() != QProcess::Running;
}

int freeSipPort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            continue;
        int port = probe.localPort();
        probe.close();
        // Leave room for port + 1 (TLS next to it).
        if (port < 65000 && portFree(port) && portFree(port + 1))
            return port;
    }
    return 0;
}

static QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

static bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

Kamailio::Kamailio(QList<User> u) : users(std::move(u)) {}

Kamailio::~Kamailio()
{
    stop();
}

QString Kamailio::uri(const QString& user) const
{
    return user.isEmpty() ? QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)
                          : QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(sipPort);
}

bool Kamailio::start(QString* error)
{
    // Under a loaded parallel run another process may take the chosen port before Kamailio
    // binds it, and Kamailio then exits at once: try again on a fresh port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(error))
            return true;
        stop();
    }
    return false;
}

bool Kamailio::startOnce(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("kamailio"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        *error = QStringLiteral("kamailio is not installed (scripts/install-deps)");
        return false;
    }
    sipPort = freeSipPort();
    if (!sipPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    const QString db = dir.filePath(QStringLiteral("db"));
    QDir().mkpath(db);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QByteArray subscribers = "id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n";
    int id = 1;
    for (const User& user : users) {
        auto md5 = [](const QString& s) { return QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex(); };
        subscribers += QByteArray::number(id++) + ':' + user.name.toUtf8() + ":127.0.0.1:" + user.password.toUtf8() + ':' +
                       md5(user.name + ":127.0.0.1:" + user.password) + ':' +
                       md5(user.name + "@127.0.0.1:127.0.0.1:" + user.password) + '\n';
    }
    QString config = readFile(supportDir() + QStringLiteral("/kamailio/kamailio.cfg"));
    if (config.isEmpty()) {
        *error = QStringLiteral("kamailio.cfg not found under ") + supportDir();
        return false;
    }
    config.replace(QStringLiteral("@PORT@"), QString::number(sipPort));
    config.replace(QStringLiteral("@DBDIR@"), db);
    if (!writeFile(db + QStringLiteral("/version"), "id(int,auto) table_name(string) table_version(int) \n1:subscriber:7\n") ||
        !writeFile(db + QStringLiteral("/subscriber"), subscribers) ||
        !writeFile(dir.filePath(QStringLiteral("kamailio.cfg")), config.toUtf8())) {
        *error = QStringLiteral("cannot write the kamailio configuration");
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    dieWithParent(*process);
    process->start(program, {QStringLiteral("-f"), dir.filePath(QStringLiteral("kamailio.cfg")), QStringLiteral("-DD"),
                             QStringLiteral("-E"), QStringLiteral("-Y"), dir.filePath(QStringLiteral("run")),
                             QStringLiteral("-w"), dir.path(), QStringLiteral("-m"), QStringLiteral("32"),
                             QStringLiteral("-M"), QStringLiteral("8")});
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("kamailio did not start: ") + process->errorString();
        return false;
    }
    const bool listening = waitUntil([&] { return !portFree(sipPort) || exited(*process); }, 10000);
    if (!listening || process->state() != QProcess::Running) {
        *error = QStringLiteral("kamailio is not listening:\n") + output();
        return false;
    }
    // Children come up right after the main socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}

void Kamailio::stop()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

QString Kamailio::output() const
{
    return readFile(dir.filePath(QStringLiteral("output.txt")));
}

QStringList Kamailio::trace() const
{
    QStringList lines;
    for (const QString& line : output().split(QLatin1Char('\n'))) {
        int at = line.indexOf(QLatin1String("SPTRACE "));
        if (at >= 0)
            lines.append(line.mid(at + 8).trimmed());
    }
    return lines;
}

Sipp::Sipp(const QString& s, QStringList args) : scenario(s), extraArgs(std::move(args)) {}

Sipp::~Sipp()
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
}

QString Sipp::uri(const QString& user) const
{
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(sipPort);
}

bool Sipp::start(QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sipp"));
    if (program.isEmpty()) {
        *error = QStringLiteral("sipp is not installed (scripts/install-deps)");
        return false;
    }
    const QString file = supportDir() + QStringLiteral("/sipp/") + scenario;
    if (!QFile::exists(file)) {
        *error = QStringLiteral("no scenario ") + file;
        return false;
    }
    sipPort = freeSipPort();
    if (!sipPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(dir.filePath(QStringLiteral("output.txt")));
    process->setWorkingDirectory(dir.path());
    dieWithParent(*process);
    QStringList args{QStringLiteral("-sf"), file, QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(sipPort), QStringLiteral("-m"), QStringLiteral("1"),
                     QStringLiteral("-timeout"), QStringLiteral("30"), QStringLiteral("-timeout_error"),
                     QStringLiteral("-nostdin"), QStringLiteral("-trace_msg"), QStringLiteral("-message_file"),
                     dir.filePath(QStringLiteral("messages.txt"))};
    args += extraArgs;
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("sipp did not start: ") + process->errorString();
        return false;
    }
    if (!waitUntil([&] { return !portFree(sipPort) || exited(*process); }, 5000) ||
        process->state() != QProcess::Running) {
        *error = QStringLiteral("sipp is not listening:\n") + output();
        return false;
    }
    return true;
}

int Sipp::waitFinished(int timeoutMs)
{
    if (!process)
        return -1;
    if (!process->waitForFinished(timeoutMs))
        return -1;
    return process->exitCode();
}

QString Sipp::output() const
{
    return readFile(dir.filePath(QStringLiteral("output.txt"))) + QStringLiteral("\n--- messages ---\n") +
           readFile(dir.filePath(QStringLiteral("messages.txt")));
}

} // namespace testing_support
