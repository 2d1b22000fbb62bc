#include "platform/SystemLog.h"

#include "platform/Bundle.h"

#include <mutex>
#include <syslog.h>

namespace platform {

void SystemLog::write(int severity, const QString& text)
{
    // openlog keeps the pointer: the ident must live as long as the process.
    static const QByteArray ident = Bundle::identifier().toUtf8();
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog(ident.constData(), LOG_PID, LOG_USER); });
    ::syslog(LOG_USER | (severity & LOG_PRIMASK), "%s", text.toUtf8().constData());
}

} // namespace platform
