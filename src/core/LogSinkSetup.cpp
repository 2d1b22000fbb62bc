/*
 * Turns a bit mask into a list of sinks, hands the list to the log in one replacement and returns
 * the same sinks to the caller.
 */
#include "core/LogSinkSetup.h"

#include "core/RollingFileSink.h"
#include "core/ScrambledFileSink.h"
#include "core/SyslogDatagramSink.h"
#include "core/SystemLogSink.h"
#include "platform/UserDefaults.h"

namespace core {

namespace {
template <class T> std::shared_ptr<LogSink> shared()
{
    // One instance per sink type, so repeated setups reuse the console and system log sinks, while
    // the file and datagram sinks are built anew.
    static const auto sink = std::make_shared<T>();
    return sink;
}
} // namespace

void LogSinkSetup::setupLogger(int mask) { setup(mask); }

std::vector<std::shared_ptr<LogSink>> LogSinkSetup::setup(int mask)
{
    std::vector<std::shared_ptr<LogSink>> sinks;
    if (mask & Console)
        sinks.push_back(shared<ConsoleLogSink>());
    if (mask & SystemLog)
        sinks.push_back(shared<SystemLogSink>());
    if (mask & RollingFile)
        sinks.push_back(std::make_shared<RollingFileSink>(RollingFileSink::defaultFolder(), 86400, 7));
    if (mask & SyslogDatagrams) {
        const auto& defaults = platform::UserDefaults::standard();
        QString host = defaults.string(QString::fromLatin1(hostKey));
        if (host.isEmpty())
            host = QStringLiteral("127.0.0.1");
        bool ok = false;
        const int configured = defaults.object(QString::fromLatin1(portKey)).toInt(&ok);
        // The range is checked before the cast, since quint16(70000) would wrap to 4464; a value
        // of 0 or 70000, or one that does not convert, gives 514.
        const quint16 port = ok && configured > 0 && configured <= 65535 ? quint16(configured) : quint16(514);
        sinks.push_back(std::make_shared<SyslogDatagramSink>(host, port));
    }
    if (mask & ScrambledFile)
        sinks.push_back(std::make_shared<ScrambledFileSink>());
    Log::setSinks(sinks);
    return sinks;
}

} // namespace core
