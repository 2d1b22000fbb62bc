/*
 * Keeps at most one log file open as a sink of the process-wide log. init reads the user defaults
 * and opens the file, cleanup syncs and closes it, and rotate does both in turn. One State,
 * guarded by its mutex, holds the sink and its path, which are set and cleared together. FileSink
 * has a mutex of its own, so lines logged while State's is held can still be written.
 */
#include "sip/StackLogEngine.h"

#include "core/FileHelper.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "sip/Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <mutex>
#include <unistd.h>

namespace sip {

namespace {

// Every log line goes into the open file too, so the upload screen sends what happened.
class FileSink : public core::LogSink {
public:
    explicit FileSink(std::unique_ptr<QFile> f)
        : file(std::move(f))
    {
    }
    void write(const core::LogRecord& record) override
    {
        std::lock_guard lock(mutex);
        if (file)
            file->write(core::ConsoleLogSink::render(record).toUtf8() + '\n');
    }
    void flush() override
    {
        std::lock_guard lock(mutex);
        if (file)
            file->flush();
    }
    // Flushed to storage and closed; false when the flush to storage failed.
    bool close(int* descriptor)
    {
        std::lock_guard lock(mutex);
        if (!file)
            return true;
        // flush passes Qt's buffer to the system and fsync passes it on to storage, so their order
        // counts. The handle must be read before close, which invalidates it.
        file->flush();
        *descriptor = file->handle();
        const bool synced = ::fsync(file->handle()) == 0;
        file->close();
        file.reset();
        return synced;
    }

private:
    std::mutex mutex;
    std::unique_ptr<QFile> file;
};

struct State {
    std::mutex mutex;
    std::shared_ptr<FileSink> sink;
    QString path;
    bool console = false;
    qint64 bufferBytes = 0;
};

State& state()
{
    static State s;
    return s;
}

// The caller must hold s.mutex. The sink is flushed and removed before its file is closed, so the
// closing message at the end no longer goes into that file.
void closeLocked(State& s)
{
    LOGI("Internal log buffer cleanup");
    if (!s.sink)
        return;
    core::Log::flush();
    core::Log::removeSink(s.sink);
    int descriptor = -1;
    if (!s.sink->close(&descriptor))
        LOGE("failed to fsync %d", descriptor);
    s.sink.reset();
    s.path.clear();
    LOGI("Internal log file closed");
}

} // namespace

QString StackLogEngine::fileNameFor(const QString& name, const QDateTime& t)
{
    // Only letters, digits, '.', '-' and '_' survive, so the name cannot leave Documents or
    // hide an extension; a name with nothing left gives no file.
    QString token = core::FileHelper::safeFileName(name);
    token.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    while (token.startsWith(QLatin1Char('.')))
        token.remove(0, 1);
    if (token.isEmpty())
        return {};
    const QDate d = t.date();
    const QTime h = t.time();
    // The token holds no '%' by now, so the later arg calls cannot take part of it for a
    // placeholder. Qt's Sunday, 7, becomes 0 and Monday stays 1. Numbers are not padded: 09:05:07
    // ends the name in "9-5-7.txt".
    return QStringLiteral("%1_%2-%3-%4-%5-%6-%7-%8.txt")
        .arg(token)
        .arg(d.dayOfWeek() % 7)
        .arg(d.day())
        .arg(d.month())
        .arg(d.year())
        .arg(h.hour())
        .arg(h.minute())
        .arg(h.second());
}

void StackLogEngine::init(int bufferMiB)
{
    const auto& defaults = platform::UserDefaults::standard();
    const QVariantMap values = defaults.dictionaryRepresentation();
    const qint64 files = settings::intOf(values, QStringLiteral("logToFiles"));
    const qint64 console = settings::intOf(values, QStringLiteral("logToConsole"));
    const qint64 upload = settings::intOf(values, QStringLiteral("logUpload"));
    const QString receiver = settings::stringOf(values, QStringLiteral("logReceiverURL"));
    LOGI("init_log_engine log2files %d, log2console %d, logUpload %d, logReceiverURL %@", int(files), int(console),
         int(upload), core::loggableText(receiver));

    State& s = state();
    std::lock_guard lock(s.mutex);
    s.console = console != 0;
    // The old file is closed even when files are now switched off, and before s.sink is replaced,
    // so no earlier sink stays registered in the log.
    if (s.sink)
        closeLocked(s);
    if (files != 0) {
        const QString name
            = fileNameFor(settings::stringOf(values, QStringLiteral("Name")), QDateTime::currentDateTime());
        const QString folder = platform::Paths::documents();
        const QString path = name.isEmpty() ? QString() : core::FileHelper::pathInside(folder, name);
        LOGI("Logging to : %@", path);
        QDir().mkpath(folder);
        auto file = std::make_unique<QFile>(path);
        // With an empty name or a failed open no sink is added, the path stays empty and logging
        // goes on without a file.
        if (!path.isEmpty() && file->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            s.sink = std::make_shared<FileSink>(std::move(file));
            s.path = path;
            core::Log::addSink(s.sink);
        }
    }
    s.bufferBytes = qint64(bufferMiB) * 1048576;
}

void StackLogEngine::cleanup()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    closeLocked(s);
}

// The mutex is free between the two calls, so another thread may briefly find no open file. init
// reads the defaults again: if "logToFiles" is now 0, no new file follows.
void StackLogEngine::rotate()
{
    LOGI("Internal log rotating");
    cleanup();
    init(5);
}

void StackLogEngine::write(int level, const char* text, int length)
{
    if (length <= 0 || !text)
        return;
    // The length bounds the read, so the text needs no terminating zero.
    LOGV("L:%d %@", level, QString::fromUtf8(text, length));
}

QString StackLogEngine::currentFile()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

bool StackLogEngine::logToConsole()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.console;
}

} // namespace sip
