/*
 * Turns each log record into a line with its syslog severity in front and shifts its bytes by a
 * step read once, at construction.
 */
#include "core/ScrambledFileSink.h"

#include "core/SyslogDatagramSink.h"
#include "platform/UserDefaults.h"

namespace core {

ScrambledFileSink::ScrambledFileSink(const QString& folder, qint64 rollingSeconds, int maximumFiles)
    : RollingFileSink(folder, rollingSeconds, maximumFiles)
{
    const QVariant configured = platform::UserDefaults::standard().object(QString::fromLatin1(stepKey));
    // An unset or non-numeric setting leaves `ok` false and gives the default step.
    bool ok = false;
    const int value = configured.toInt(&ok);
    moveNumber = ok ? value : defaultStep;
}

QByteArray ScrambledFileSink::crypto(const QByteArray& text, int step)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    // The mask wraps both ways: with step 13, byte 248 becomes 261 & 255 = 5, and step -13 takes 5
    // back to 248.
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(uchar((uchar(text[i]) + step) & 0xFF));
    return out;
}

QByteArray ScrambledFileSink::uncrypto(const QByteArray& scrambled, int step) { return crypto(scrambled, -step); }

QByteArray ScrambledFileSink::lineFor(const LogRecord& record, const QString& text)
{
    const QString line = format("<%d> %@", SyslogDatagramSink::severity(record.level), text);
    // The newline is shifted as well, so the whole file undoes with one step.
    return crypto(line.toUtf8() + '\n', moveNumber);
}

} // namespace core
