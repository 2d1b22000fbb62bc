#pragma once
// A log file that rolls over after a period or a size, keeping the newest few files.
#include "core/LogFormatter.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <memory>
#include <mutex>

namespace core {

class RollingFileSink : public LogSink {
public:
    // Library/Caches/Logs
    static QString defaultFolder();

    explicit RollingFileSink(const QString& folder = defaultFolder(), qint64 rollingSeconds = 86400,
                             int maximumFiles = 7, qint64 maximumFileSize = 1024 * 1024);
    ~RollingFileSink() override;

    void setFormatter(LogFormatter formatter);

    void write(const LogRecord& record) override;
    void flush() override;

    QString folder() const { return directory; }
    QString currentFilePath() const;
    // This sink's files, oldest first.
    QStringList logFiles() const;

protected:
    // The sink's text of a record: the formatter's, else the message.
    QString textOf(const LogRecord& record) const;
    // The bytes appended for a record with a non-empty text.
    virtual QByteArray lineFor(const LogRecord& record, const QString& text);
    virtual QString fileSuffix() const { return QStringLiteral(".log"); }

private:
    QFile* currentLogFile();
    void rollIfTooLarge();
    void pruneOldFiles();

    QString directory;
    qint64 rollingSeconds;
    int maximumFiles;
    qint64 maximumFileSize;
    LogFormatter formatter;
    std::unique_ptr<QFile> file;
    QDateTime opened;
    mutable std::mutex mutex;
};

} // namespace core
