/*
 * Writes each non-empty log record to the system log as "file:line function: message".
 */
#include "core/SystemLogSink.h"

#include "core/SyslogDatagramSink.h"
#include "platform/SystemLog.h"

namespace core {

void SystemLogSink::write(const LogRecord& record)
{
    if (record.message.isEmpty())
        return;
    // Function and message go into one arg call, so a "%4" in the function text stays as it is.
    platform::SystemLog::write(SyslogDatagramSink::severity(record.level),
                               QStringLiteral("%1:%2 %3: %4")
                                   .arg(record.fileName())
                                   .arg(record.line)
                                   .arg(QString::fromUtf8(record.function), record.message));
}

} // namespace core
