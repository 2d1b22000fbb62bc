/*
 * Keeps a copy of the log records' levels and texts in a sink that the log writes to. Readers
 * flush the log first, then filter that copy under the sink's mutex, since records may come from
 * other threads.
 */
#include "support/LogCapture.h"

namespace testing_support {

class LogCapture::Sink : public core::LogSink {
public:
    void write(const core::LogRecord& record) override
    {
        std::lock_guard lock(mutex);
        records.push_back({record.level, record.message});
    }
    mutable std::mutex mutex;
    std::vector<std::pair<int, QString>> records;
};

LogCapture::LogCapture()
    : sink(std::make_shared<Sink>())
{
    // Flushed before the sink is added, so that lines logged earlier and still waiting don't count
    // as captured.
    core::Log::flush();
    core::Log::addSink(sink);
}

LogCapture::~LogCapture() { core::Log::removeSink(sink); }

QStringList LogCapture::messages(int levels) const
{
    core::Log::flush();
    std::lock_guard lock(sink->mutex);
    QStringList out;
    for (const auto& [level, message] : sink->records)
        if (level & levels)
            out << message;
    return out;
}

bool LogCapture::contains(const QString& message, int levels) const { return messages(levels).contains(message); }

int LogCapture::count(const QString& message, int levels) const { return int(messages(levels).count(message)); }

void LogCapture::clear()
{
    core::Log::flush();
    std::lock_guard lock(sink->mutex);
    sink->records.clear();
}

} // namespace testing_support
