#pragma once
#include "core/Log.h"

namespace core {

// Hands each record to the system log (syslog(3)) with its severity.
class SystemLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
};

} // namespace core
