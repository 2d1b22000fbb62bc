/*
 * Works out where the application's data lives and creates its folders on demand. The getters
 * build on one another, so asking for the caches folder also creates the root and Library on the
 * way. They return the path without a word about failure; the check at start walks the same tree
 * with a folder maker that keeps the system's error, then tries a real file in the folders.
 */
#include "platform/Paths.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}
QString rootPath()
{
    const QString root = qEnvironmentVariable("SOFTPHONE_HOME");
    if (!root.isEmpty())
        return QDir::cleanPath(root);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                           + Bundle::identifier());
}

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// mkdir -p, keeping errno's answer where it fails.
bool makeFolder(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        *error = QStringLiteral("%1: %2").arg(path, reason(ENOTDIR));
        return false;
    }
    // Parents come first: the recursion climbs until it meets an existing folder or a path that is
    // its own parent, such as "/".
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeFolder(parent, error))
        return false;
    // EEXIST counts as success, since another process may create the folder between the stat and
    // this call.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("%1: %2").arg(path, reason(errno));
        return false;
    }
    return true;
}

bool canWriteIn(const QString& folder, QString* error)
{
    // mkstemp writes the chosen name over the X's in this buffer, so the unlink below removes the
    // very file it made.
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.write-check-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(folder, reason(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}
} // namespace

bool Paths::prepareDataRoot(QString* error)
{
    QString why;
    const QString root = rootPath();
    bool ok = makeFolder(root, &why) && canWriteIn(root, &why);
    // Once ok is false nothing more is tried, so `why` keeps the first failure.
    for (const char* folder : {"/Library/Preferences", "/Library/Caches", "/Documents"})
        ok = ok && makeFolder(root + QLatin1String(folder), &why) && canWriteIn(root + QLatin1String(folder), &why);
    if (!ok && error)
        *error = why;
    return ok;
}

QString Paths::dataRoot() { return ensured(rootPath()); }

QString Paths::library() { return ensured(dataRoot() + QStringLiteral("/Library")); }
QString Paths::caches() { return ensured(library() + QStringLiteral("/Caches")); }
QString Paths::preferences() { return ensured(library() + QStringLiteral("/Preferences")); }
QString Paths::documents() { return ensured(dataRoot() + QStringLiteral("/Documents")); }

} // namespace platform
