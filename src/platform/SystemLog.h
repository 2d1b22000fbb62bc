#pragma once
// The system log: syslog(3) under the bundle identifier.
#include <QString>

namespace platform {

class SystemLog {
public:
    // `severity` as syslog counts it: 3 error, 4 warning, 6 info, 7 debug.
    static void write(int severity, const QString& text);
};

} // namespace platform
