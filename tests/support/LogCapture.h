#pragma once
#include "core/Log.h"

#include <QStringList>
#include <memory>
#include <mutex>

namespace testing_support {

// Collects the log lines written while it lives (in addition to the other sinks).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages of the given levels (a mask), after the log has been flushed.
    QStringList messages(int levels = 0xF) const;
    bool contains(const QString& message, int levels = 0xF) const;
    int count(const QString& message, int levels = 0xF) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink;
};

} // namespace testing_support
