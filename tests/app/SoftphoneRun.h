#pragma once
// The real program, started as a user, a launcher or a script would start it, on a private data
// root under Qt's offscreen platform.
#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

namespace app_test {

inline std::unique_ptr<QProcess> startSoftphone(const QString& home, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SOFTPHONE_HOME", home);
    env.remove("SOFTPHONE_SETTINGS");
    process->setProcessEnvironment(env);
    process->start(testing_support::buildPath(QStringLiteral("src/app/softphone")), arguments);
    return process;
}

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

inline Finished runSoftphone(const QString& home, const QStringList& arguments, int timeoutMs = 60000)
{
    auto process = startSoftphone(home, arguments);
    Finished result;
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished(5000);
        result.err = QStringLiteral("(did not end in time) ");
    } else if (process->exitStatus() == QProcess::NormalExit) {
        result.status = process->exitCode();
    }
    result.out = QString::fromUtf8(process->readAllStandardOutput());
    result.err += QString::fromUtf8(process->readAllStandardError());
    return result;
}

// `softphone --screenshot NAME FILE` on the data root: how it ended and the picture it wrote
// (null when none).
struct Screenshot {
    Finished run;
    QImage picture;
};

inline Screenshot screenshot(const QString& home, const QString& name)
{
    const QString file = home + QLatin1Char('/') + name + QStringLiteral(".png");
    Screenshot shot;
    shot.run = runSoftphone(home, {QStringLiteral("--screenshot"), name, file});
    shot.picture = QImage(file);
    return shot;
}

// Collects a running process's standard error until it holds `text` (bounded).
inline bool waitForLog(QProcess& process, QString& log, const QString& text, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        log += QString::fromUtf8(process.readAllStandardError());
        if (log.contains(text))
            return true;
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
    }
}

} // namespace app_test
