#pragma once
// Chooses the log's sinks once at start-up from a bit mask: 1 console, 2 system log, 4 rolling
// file, 8 syslog-style datagrams (to the settings "log.syslogHost" and "log.syslogPort",
// default 127.0.0.1:514), 16 scrambled file.
#include "core/Log.h"

#include <memory>
#include <vector>

namespace core {

class LogSinkSetup {
public:
    enum Sink { Console = 1, SystemLog = 2, RollingFile = 4, SyslogDatagrams = 8, ScrambledFile = 16 };

    static void setupLogger(int mask);
    // Replaces the log's sinks by those of the mask, in the order of the bits; answers them.
    static std::vector<std::shared_ptr<LogSink>> setup(int mask);

    static constexpr const char* hostKey = "log.syslogHost";
    static constexpr const char* portKey = "log.syslogPort";
};

} // namespace core
