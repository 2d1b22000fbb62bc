#include "core/Log.h"

#include "core/LogRedactor.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

namespace {

class Engine {
public:
    static Engine& instance()
    {
        // Never destroyed: lines may still be logged while other statics go away.
        static Engine* engine = [] {
            auto* e = new Engine;
            std::atexit([] { Engine::instance().stop(); });
            return e;
        }();
        return *engine;
    }

    void write(LogRecord&& record)
    {
        if (!(mask.load() & record.level))
            return;
        if (record.level == LogError) {
            // Synchronous: everything queued before goes out first, so the order holds.
            flush();
            std::lock_guard sinkLock(sinkMutex);
            for (auto& sink : sinks) {
                sink->write(record);
                sink->flush();
            }
            return;
        }
        std::unique_lock lock(queueMutex);
        if (stopped) {
            lock.unlock();
            std::lock_guard sinkLock(sinkMutex);
            for (auto& sink : sinks)
                sink->write(record);
            return;
        }
        queue.push_back(std::move(record));
        ++queued;
        wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(queueMutex);
        const auto target = queued;
        drained.wait(lock, [&] { return stopped || written >= target; });
    }

    void setSinks(std::vector<std::shared_ptr<LogSink>> s)
    {
        flush();
        std::lock_guard sinkLock(sinkMutex);
        sinks = std::move(s);
    }

    void addSink(const std::shared_ptr<LogSink>& s)
    {
        std::lock_guard sinkLock(sinkMutex);
        sinks.push_back(s);
    }

    void removeSink(const std::shared_ptr<LogSink>& s)
    {
        flush();
        std::lock_guard sinkLock(sinkMutex);
        std::erase(sinks, s);
    }

    std::atomic<int> mask{LogError | LogWarning | LogInfo | LogVerbose};

private:
    Engine()
    {
        sinks.push_back(std::make_shared<ConsoleLogSink>());
        writer = std::thread([this] { run(); });
    }

    void run()
    {
        std::unique_lock lock(queueMutex);
        for (;;) {
            wake.wait(lock, [&] { return stopped || !queue.empty(); });
            if (queue.empty() && stopped)
                break;
            std::deque<LogRecord> batch;
            batch.swap(queue);
            lock.unlock();
            {
                std::lock_guard sinkLock(sinkMutex);
                for (const auto& record : batch)
                    for (auto& sink : sinks)
                        sink->write(record);
                for (auto& sink : sinks)
                    sink->flush();
            }
            lock.lock();
            written += batch.size();
            drained.notify_all();
        }
        drained.notify_all();
    }

    void stop()
    {
        {
            std::lock_guard lock(queueMutex);
            if (stopped)
                return;
            stopped = true;
            wake.notify_one();
        }
        if (writer.joinable())
            writer.join();
    }

    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<LogRecord> queue;
    quint64 queued = 0;
    quint64 written = 0;
    bool stopped = false;
    std::thread writer;

    std::mutex sinkMutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
};

QString currentThreadName()
{
    QThread* t = QThread::currentThread();
    QString name = t ? t->objectName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("0x%1").arg(quintptr(t), 0, 16);
    return name;
}

} // namespace

QString LogRecord::fileName() const
{
    QString path = QString::fromUtf8(file);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Without QLocale: lines of the last moments of a process are written after Qt's locale data
// may already be gone.
static QString timeStamp(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec());
}

QString ConsoleLogSink::render(const LogRecord& record)
{
    return QStringLiteral("%1 [%2] %3 %4:%5 %6: %7")
        .arg(timeStamp(record.time))
        .arg(record.level)
        .arg(record.thread)
        .arg(record.fileName())
        .arg(record.line)
        .arg(QString::fromUtf8(record.function))
        .arg(record.message);
}

namespace {
std::atomic<int> consoleLevels{LogError | LogWarning | LogInfo | LogVerbose};
} // namespace

void ConsoleLogSink::setLevels(int mask) { consoleLevels = mask; }

void ConsoleLogSink::write(const LogRecord& record)
{
    if (!(record.level & consoleLevels.load(std::memory_order_relaxed)))
        return;
    const QByteArray line = render(record).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
}

void ConsoleLogSink::flush() { std::fflush(stderr); }

void Log::write(int level, const char* file, const char* function, int line, const QString& message)
{
    LogRecord record;
    record.level = level;
    record.message = LogRedactor::redact(message);
    record.file = file;
    record.function = function;
    record.line = line;
    record.time = QDateTime::currentDateTime();
    record.thread = currentThreadName();
    Engine::instance().write(std::move(record));
}

void Log::setSinks(std::vector<std::shared_ptr<LogSink>> sinks) { Engine::instance().setSinks(std::move(sinks)); }
void Log::addSink(const std::shared_ptr<LogSink>& sink) { Engine::instance().addSink(sink); }
void Log::removeSink(const std::shared_ptr<LogSink>& sink) { Engine::instance().removeSink(sink); }
void Log::setLevels(int mask) { Engine::instance().mask = mask; }
int Log::levels() { return Engine::instance().mask; }
void Log::flush() { Engine::instance().flush(); }

void Log::captureQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        int level = LogVerbose;
        switch (type) {
        case QtFatalMsg:
        case QtCriticalMsg: level = LogError; break;
        case QtWarningMsg: level = LogWarning; break;
        case QtInfoMsg: level = LogInfo; break;
        case QtDebugMsg: level = LogVerbose; break;
        }
        Log::write(level, context.file ? context.file : "qt", context.function ? context.function : "", context.line,
                   message);
    });
}

} // namespace core
