#pragma once
// Sends each log record as a syslog-style datagram "<severity>time text" over UDP. Sending never
// waits: a datagram the socket cannot take at once is dropped.
#include "core/LogFormatter.h"

#include <mutex>

namespace core {

class SyslogDatagramSink : public LogSink {
public:
    SyslogDatagramSink(const QString& host, quint16 port = 514);
    ~SyslogDatagramSink() override;
    SyslogDatagramSink(const SyslogDatagramSink&) = delete;
    SyslogDatagramSink& operator=(const SyslogDatagramSink&) = delete;

    // Error 3, warning 4, info 6, verbose 7, any other level 0.
    static int severity(int level);
    static QString loggerName() { return QStringLiteral("net.softphone.core.syslogDatagramSink"); }

    void setFormatter(LogFormatter formatter);
    void write(const LogRecord& record) override;

    bool isConnected() const { return socketFd >= 0; }

private:
    int socketFd = -1;
    LogFormatter formatter;
    std::mutex mutex;
};

} // namespace core
