#pragma once
// A rolling log file whose lines ("<severity> text") are scrambled byte by byte, so that a log
// file lying around is not plain reading. The step is the setting "log.scrambleStep".
#include "core/RollingFileSink.h"

namespace core {

class ScrambledFileSink : public RollingFileSink {
public:
    static constexpr int defaultStep = 13;
    static constexpr const char* stepKey = "log.scrambleStep";

    explicit ScrambledFileSink(const QString& folder = defaultFolder() + QStringLiteral("/Scrambled"),
                               qint64 rollingSeconds = 86400, int maximumFiles = 7);

    static QString loggerName() { return QStringLiteral("quendel.qncore.cryptofileLogger"); }

    // Each byte moved by `step`, wrapping round at the end of the byte range.
    static QByteArray crypto(const QByteArray& text, int step);
    static QByteArray uncrypto(const QByteArray& scrambled, int step);

    int step() const { return moveNumber; }

protected:
    QByteArray lineFor(const LogRecord& record, const QString& text) override;
    QString fileSuffix() const override { return QStringLiteral(".slog"); }

private:
    int moveNumber;
};

} // namespace core
