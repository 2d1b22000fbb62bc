/*
 * Sends each log record as one UDP datagram in syslog style. The constructor resolves the host and
 * keeps one connected socket; if that fails, the descriptor stays negative and write() drops
 * records quietly. Formatting and sending share a mutex with the change of formatter.
 */
#include "core/SyslogDatagramSink.h"

#include <QLocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace core {

SyslogDatagramSink::SyslogDatagramSink(const QString& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        // The log cannot log about itself: the console gets it.
        std::fprintf(stderr, "%s: cannot resolve %s: %s\n", qPrintable(loggerName()), qPrintable(host),
                     ::gai_strerror(rc));
        return;
    }
    int lastError = 0;
    // Tries the resolved addresses, IPv4 or IPv6, in order and keeps the first that connects. For
    // UDP, connect only fixes the peer and sends nothing, so success does not show that a server
    // listens.
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socketFd = fd;
            break;
        }
        // Saved before close(), which may overwrite errno.
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (socketFd < 0)
        std::fprintf(stderr, "%s: cannot connect to %s:%u: %s\n", qPrintable(loggerName()), qPrintable(host), port,
                     std::strerror(lastError));
}

SyslogDatagramSink::~SyslogDatagramSink()
{
    if (socketFd >= 0)
        ::close(socketFd);
}

int SyslogDatagramSink::severity(int level)
{
    switch (level) {
    case LogError: return 3;
    case LogWarning: return 4;
    case LogInfo: return 6;
    case LogVerbose: return 7;
    default: return 0;
    }
}

void SyslogDatagramSink::setFormatter(LogFormatter f)
{
    std::lock_guard lock(mutex);
    formatter = std::move(f);
}

void SyslogDatagramSink::write(const LogRecord& record)
{
    std::lock_guard lock(mutex);
    // Runs under the lock, so setFormatter() cannot replace the formatter during the call. An
    // empty result drops the record.
    const QString text = formatter ? formatter(record) : record.message;
    if (text.isEmpty() || socketFd < 0)
        return;
    // The C locale keeps month names in English whatever the user's language.
    const QString stamp = QLocale::c().toString(record.time, QStringLiteral("MMM dd, yyyy HH:mm:ss"));
    // An error's datagram begins with "<3>". The send does not wait and its result is ignored, so
    // a full socket buffer loses the line instead of stalling the logging thread.
    const QByteArray datagram = format("<%d>%@ %@", severity(record.level), stamp, text).toUtf8();
    ::send(socketFd, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace core
