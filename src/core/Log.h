#pragma once
// The log facade: every line carries its source file, function, line and level. Error lines are
// written before the call returns; the others are handed to a writer thread. Sinks plug in behind.
#include "core/Format.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace core {

enum LogLevel : int { LogError = 1, LogWarning = 2, LogInfo = 4, LogVerbose = 8 };

struct LogRecord {
    int level = LogInfo;
    QString message;
    const char* file = "";
    const char* function = "";
    int line = 0;
    QDateTime time;
    QString thread;

    // "File.cpp" of the record's path.
    QString fileName() const;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    virtual void flush() {}
};

// Writes "time [level] thread file:line function: message" to standard error.
class ConsoleLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
    void flush() override;
    static QString render(const LogRecord& record);
    // Bit mask of the levels the console shows (all unless set); the other sinks still get every
    // line the log's own mask lets through.
    static void setLevels(int mask);
};

class Log {
public:
    static void write(int level, const char* file, const char* function, int line, const QString& message);

    // Replaces the console sink the log starts with.
    static void setSinks(std::vector<std::shared_ptr<LogSink>> sinks);
    static void addSink(const std::shared_ptr<LogSink>& sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);

    // Bit mask of the levels written; all by default.
    static void setLevels(int mask);
    static int levels();

    // Returns once every line handed in so far has reached the sinks.
    static void flush();

    // Qt's own messages (qDebug, qWarning, the platform layer's categories) become log lines.
    static void captureQtMessages();
};

} // namespace core

#define SP_LOG_AT(level, fmt, ...)                                                                                     \
    ::core::Log::write(level, __FILE__, __func__, __LINE__,                                                            \
                       ::core::format(QStringLiteral(fmt) __VA_OPT__(, ) __VA_ARGS__))
#define LOGE(fmt, ...) SP_LOG_AT(::core::LogError, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGW(fmt, ...) SP_LOG_AT(::core::LogWarning, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGI(fmt, ...) SP_LOG_AT(::core::LogInfo, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGV(fmt, ...) SP_LOG_AT(::core::LogVerbose, fmt __VA_OPT__(, ) __VA_ARGS__)
