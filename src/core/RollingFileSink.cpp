/*
 * Appends formatted log records to a file whose name carries its creation time, and starts a new
 * one once the period is over or the size is reached. write() drives this under one mutex: it
 * makes the text, asks currentLogFile() for an open file, appends the line, then closes a file
 * that has grown too large. A closed file is replaced only by the next write, and opening the
 * replacement is what prunes the oldest files.
 */
#include "core/RollingFileSink.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace core {

QString RollingFileSink::defaultFolder() { return platform::Paths::caches() + QStringLiteral("/Logs"); }

RollingFileSink::RollingFileSink(const QString& folder, qint64 rollingSeconds, int maximumFiles, qint64 maximumFileSize)
    : directory(folder)
    , rollingSeconds(rollingSeconds)
    , maximumFiles(maximumFiles)
    , maximumFileSize(maximumFileSize)
{
}

RollingFileSink::~RollingFileSink() = default;

void RollingFileSink::setFormatter(LogFormatter f)
{
    std::lock_guard lock(mutex);
    formatter = std::move(f);
}

// write() calls this with the mutex held, and that mutex is not recursive, so a formatter must not
// call back into this sink.
QString RollingFileSink::textOf(const LogRecord& record) const
{
    return formatter ? formatter(record) : record.message;
}

QByteArray RollingFileSink::lineFor(const LogRecord& record, const QString& text)
{
    LogRecord shown = record;
    shown.message = text;
    return ConsoleLogSink::render(shown).toUtf8() + '\n';
}

void RollingFileSink::write(const LogRecord& record)
{
    std::lock_guard lock(mutex);
    const QString text = textOf(record);
    if (text.isEmpty())
        return;
    QFile* out = currentLogFile();
    if (!out)
        return;
    out->write(lineFor(record, text));
    rollIfTooLarge();
}

void RollingFileSink::flush()
{
    std::lock_guard lock(mutex);
    if (file)
        file->flush();
}

QString RollingFileSink::currentFilePath() const
{
    std::lock_guard lock(mutex);
    return file ? file->fileName() : QString();
}

// Takes no lock, because pruneOldFiles() runs it while write() holds the mutex. Sorting by name
// gives age order, since the names share their prefix and differ from the timestamp on.
QStringList RollingFileSink::logFiles() const
{
    const QString prefix = platform::Bundle::identifier() + QLatin1Char(' ');
    QStringList names = QDir(directory).entryList({prefix + QLatin1Char('*') + fileSuffix()}, QDir::Files, QDir::Name);
    for (QString& n : names)
        n = directory + QLatin1Char('/') + n;
    return names;
}

QFile* RollingFileSink::currentLogFile()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (file && opened.secsTo(now) < rollingSeconds)
        return file.get();
    file.reset();
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "log: cannot create the folder %s\n", qPrintable(directory));
        return nullptr;
    }
    const QString base = directory + QLatin1Char('/') + platform::Bundle::identifier() + QLatin1Char(' ')
        + now.toString(QStringLiteral("yyyy-MM-dd--HH-mm-ss-zzz"));
    // The counter added on a clash is padded to four digits, so that ~0002 sorts before ~0010.
    QString path = base + fileSuffix();
    // "~" sorts after the suffix's ".", so names stay in creation order within one millisecond.
    for (int i = 1; QFileInfo::exists(path); ++i)
        path = base + QStringLiteral("~%1").arg(i, 4, 10, QLatin1Char('0')) + fileSuffix();
    auto next = std::make_unique<QFile>(path);
    if (!next->open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "log: cannot open %s\n", qPrintable(path));
        return nullptr;
    }
    file = std::move(next);
    opened = now;
    pruneOldFiles();
    return file.get();
}

void RollingFileSink::rollIfTooLarge()
{
    if (file && file->size() >= maximumFileSize) {
        file.reset();
        opened = QDateTime();
    }
}

// Runs after the new file is open, so that file counts too: with a limit of 7, an eighth file
// removes the oldest one.
void RollingFileSink::pruneOldFiles()
{
    QStringList files = logFiles();
    while (files.size() > maximumFiles)
        QFile::remove(files.takeFirst());
}

} // namespace core
