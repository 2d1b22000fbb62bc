/*
 * Finds the build folder by climbing from the running executable to the nearest folder with a
 * readable CMakeCache.txt, and reads the checkout's folder out of that cache. The search runs once
 * per process, and the path, picture and input helpers all build on its result.
 */
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing_support {

namespace {

struct Folders {
    QString source;
    QString build;
};

Folders find()
{
    Folders folders;
    QDir dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    dir.cdUp();
    do {
        // If no cache opens on the way up to the root, both folders stay empty, and the path
        // helpers then give paths that start at the root.
        QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
        if (cache.open(QIODevice::ReadOnly)) {
            folders.build = dir.absolutePath();
            const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            while (!cache.atEnd()) {
                const QByteArray line = cache.readLine().trimmed();
                if (line.startsWith(key))
                    folders.source = QString::fromUtf8(line.mid(key.size()));
            }
            break;
        }
    } while (dir.cdUp());
    return folders;
}

const Folders& folders()
{
    // A function-local static, so the search waits for the first use and concurrent first callers
    // share one result.
    static const Folders found = find();
    return found;
}

} // namespace

QString sourcePath(const QString& relative) { return folders().source + QLatin1Char('/') + relative; }

QList<std::pair<QString, QByteArray>> keptInputs(const QString& relative)
{
    QList<std::pair<QString, QByteArray>> inputs;
    const QDir dir(sourcePath(relative));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            inputs.append({name, file.readAll()});
    }
    return inputs;
}

QList<std::pair<QString, QByteArray>> fuzzInputs(const QString& folder)
{
    // Seeds come first, then regressions; a folder that does not exist adds nothing.
    return keptInputs(folder + QStringLiteral("/corpus")) + keptInputs(folder + QStringLiteral("/regressions"));
}

QString buildPath(const QString& relative) { return folders().build + QLatin1Char('/') + relative; }

QString screenshotDir() { return buildPath(QStringLiteral("screenshots")); }

} // namespace testing_support
