/*
 * Queues log lines from all threads and lets one writer thread redact them, stamp their local time
 * and pass them to the sinks in batches. Log::write filters by level and builds the record; Engine
 * then queues it or, for an error, empties the queue and writes it on the caller's thread.
 * Flushing compares a count of queued lines with a count of written ones. At exit the writer
 * drains the queue and ends, and later lines are written directly by their callers.
 */
#include "core/Log.h"

#include "core/LogRedactor.h"

#include <QThread>

#include <atomic>
#include <chrono>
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
            // Drains the queue and joins the writer at a normal exit; the engine object itself
            // stays usable.
            std::atexit([] { Engine::instance().stop(); });
            return e;
        }();
        return *engine;
    }

    // The caller's thread only stamps and queues a line: the redaction, the local time and the
    // sinks are the writer's work (an error's, before the call returns). A busy thread that logs
    // each request pays little for it.
    // Only lines of the mask's levels come here (Log::write asks before it builds one).
    void write(LogRecord&& record, qint64 msecs)
    {
        if (record.level == LogError) {
            // Synchronous: everything queued before goes out first, so the order holds.
            flush();
            finish(record, msecs);
            std::lock_guard sinkLock(sinkMutex);
            for (auto& sink : sinks) {
                sink->write(record);
                sink->flush();
            }
            return;
        }
        std::unique_lock lock(queueMutex);
        // No writer is left to take the line, so the caller does the writer's work itself.
        if (stopped) {
            lock.unlock();
            finish(record, msecs);
            std::lock_guard sinkLock(sinkMutex);
            for (auto& sink : sinks)
                sink->write(record);
            return;
        }
        queue.push_back({std::move(record), msecs});
        ++queued;
        // A writer that is gathering takes this line with the others when its pause ends.
        if (writerIdle)
            wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(queueMutex);
        // Waits only for lines queued up to now, so other threads that keep logging cannot prolong
        // it: with 12 queued and 9 written it returns once 12 are written.
        const auto target = queued;
        if (stopped || written >= target)
            return;
        // A count, not a flag, as several threads may flush at once. While it is above zero the
        // writer skips its gathering pause.
        ++flushing;
        gather.notify_one();
        wake.notify_one();
        drained.wait(lock, [&] { return stopped || written >= target; });
        --flushing;
    }

    void setSinks(std::vector<std::shared_ptr<LogSink>> s)
    {
        // Lines queued so far still go to the old sinks.
        flush();
        std::lock_guard sinkLock(sinkMutex);
        sinks = std::move(s);
    }

    void addSink(const std::shared_ptr<LogSink>& s)
    {
        // No flush here, so lines still waiting in the queue may reach the new sink too.
        std::lock_guard sinkLock(sinkMutex);
        sinks.push_back(s);
    }

    void removeSink(const std::shared_ptr<LogSink>& s)
    {
        // The sink gets the lines queued before its removal. Writing happens under sinkMutex, so
        // once this method returns the engine no longer calls the sink.
        flush();
        std::lock_guard sinkLock(sinkMutex);
        std::erase(sinks, s);
    }

    std::atomic<int> mask{LogError | LogWarning | LogInfo | LogVerbose};

private:
    Engine()
    {
        sinks.push_back(std::make_shared<ConsoleLogSink>());
        // Started in the constructor's body, when all members are initialized, because run() uses
        // them at once.
        writer = std::thread([this] { run(); });
    }

    struct Pending {
        LogRecord record;
        qint64 msecs;
    };

    // Must run once per record before a sink sees it, as this is where the message is redacted.
    static void finish(LogRecord& record, qint64 msecs)
    {
        record.message = LogRedactor::redact(record.message);
        record.time = QDateTime::fromMSecsSinceEpoch(msecs);
    }

    // Lines logged within this pause after a batch go out in the next one: a burst of lines wakes
    // the writer once a pause, not once a line.
    static constexpr auto kGather = std::chrono::milliseconds(10);

    void run()
    {
        std::unique_lock lock(queueMutex);
        for (;;) {
            writerIdle = true;
            wake.wait(lock, [&] { return stopped || !queue.empty(); });
            writerIdle = false;
            // Stopping alone does not end the loop: lines still queued go out first.
            if (queue.empty() && stopped)
                break;
            std::deque<Pending> batch;
            // Takes the whole queue at once, so logging threads wait for a swap and not for
            // redaction or output.
            batch.swap(queue);
            lock.unlock();
            for (auto& pending : batch)
                finish(pending.record, pending.msecs);
            {
                std::lock_guard sinkLock(sinkMutex);
                for (const auto& pending : batch)
                    for (auto& sink : sinks)
                        sink->write(pending.record);
                for (auto& sink : sinks)
                    sink->flush();
            }
            lock.lock();
            // Counted only after the sinks were flushed, so a returning flush() means that the
            // lines are out.
            written += batch.size();
            drained.notify_all();
            // Ends early for a stop or a waiting flush; otherwise lines gather here for the next
            // batch.
            gather.wait_for(lock, kGather, [&] { return stopped || flushing > 0; });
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
            gather.notify_one();
        }
        // Joined without queueMutex, which the writer needs to take its last batch and finish.
        if (writer.joinable())
            writer.join();
    }

    // Guards the queue, the counters and the flags below. It is not held while sinkMutex is taken,
    // so the two cannot deadlock.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::condition_variable gather;
    std::deque<Pending> queue;
    quint64 queued = 0;
    quint64 written = 0;
    int flushing = 0;
    bool writerIdle = false;
    bool stopped = false;
    std::thread writer;

    std::mutex sinkMutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
};

QString currentThreadName()
{
    QThread* t = QThread::currentThread();
    QString name = t ? t->objectName() : QString();
    // An unnamed thread is shown by its QThread address in hex, which still tells threads apart.
    if (name.isEmpty())
        name = QStringLiteral("0x%1").arg(quintptr(t), 0, 16);
    return name;
}

} // namespace

QString LogRecord::fileName() const
{
    QString path = QString::fromUtf8(file);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "src/core/Log.cpp" gives "Log.cpp"; a path without a slash is returned whole.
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
    // The message is filled in last, so a "%1" in its text is not taken for a placeholder.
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
// A second filter for the console alone: a line must pass the engine's mask first, and other sinks
// are not affected by this one.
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
    Engine& engine = Engine::instance();
    // Checked before the record is built, so a masked line costs no thread name lookup.
    if (!(engine.mask.load() & level))
        return;
    LogRecord record;
    record.level = level;
    record.message = message;
    record.file = file;
    record.function = function;
    record.line = line;
    record.thread = currentThreadName();
    // The time is taken on the calling thread, so it shows when the line was logged, not when the
    // writer got to it.
    engine.write(std::move(record), QDateTime::currentMSecsSinceEpoch());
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
        // Qt ends the process once the handler returns from a fatal message; at error level the
        // line is written before that.
        case QtFatalMsg:
        case QtCriticalMsg: level = LogError; break;
        case QtWarningMsg: level = LogWarning; break;
        case QtInfoMsg: level = LogInfo; break;
        case QtDebugMsg: level = LogVerbose; break;
        }
        // Qt leaves file and function null when it has no source context.
        Log::write(level, context.file ? context.file : "qt", context.function ? context.function : "", context.line,
                   message);
    });
}

} // namespace core
