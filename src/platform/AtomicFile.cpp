/*
 * Replaces a file so that a reader finds either the old content or the whole new one. replace()
 * fills a temporary file, flushes it, renames it over the target and flushes the folder. If the
 * options ask for it, write() passes the outcome to noteResult(), which reports a path's failure
 * once until that path is written successfully again. Failures noted before there is a listener
 * wait until setFailureListener() delivers them. The registry's mutex guards this state, and
 * listeners are called outside it.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Failures {
    std::mutex mutex;
    AtomicFile::FailureListener listener;
    std::vector<std::pair<QString, QString>> pending;
    // Paths whose last noted result was a failure.
    std::set<QString> failing;
};

Failures& failures()
{
    // Never deleted, so a write during program exit still finds it.
    static Failures* registry = new Failures;
    return *registry;
}

void noteResult(const QString& path, const QString& cause, bool ok)
{
    auto& registry = failures();
    AtomicFile::FailureListener listener;
    {
        std::lock_guard lock(registry.mutex);
        if (ok) {
            registry.failing.erase(path);
            return;
        }
        // Three failures in a row on one path give one report. A success erases the path, so the
        // next failure is told again.
        if (!registry.failing.insert(path).second)
            return;
        if (!registry.listener) {
            registry.pending.emplace_back(path, cause);
            return;
        }
        // Copied so that it runs without the lock: a listener whose own write fails comes back
        // into this function and would otherwise deadlock.
        listener = registry.listener;
    }
    listener(path, cause);
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool writeAll(int fd, const QByteArray& data, int* code)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // The system may take less than it was offered. If 4 of 10 bytes are taken, the next round
        // offers the other 6. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *code = errno;
            return false;
        }
        if (n == 0) {
            // A device that takes nothing and says nothing is full for this purpose.
            *code = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// `cause` is the system's reason alone ("No space left on device"), for the user.
bool replace(const QString& path, const QByteArray& data, mode_t mode, QString* error, QString* cause)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Both text pointers must be valid here, and write() passes its own locals.
    auto fail = [&](const QString& what, int code) {
        *cause = systemError(code);
        *error = QStringLiteral("%1: %2").arg(what, *cause);
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder), errno ? errno : EACCES);

    // Beside the target, so the rename stays on one filesystem and is atomic there.
    QByteArray temp
        = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
    // Replaces the X's in place, so from here on temp holds the real name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file in %1").arg(folder), errno);
    // The code is an argument, so errno is read before close() and unlink() can change it.
    auto abandon = [&](const QString& what, int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(what, code);
    };
    int code = 0;
    // The temporary file starts out private to its owner, and fchmod() sets the mode exactly,
    // without the umask.
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("cannot set the permissions of a temporary file in %1").arg(folder), errno);
    if (!writeAll(fd, data, &code))
        return abandon(QStringLiteral("cannot write %1").arg(path), code);
    // Without it a crash soon after the rename can leave the new name on an empty file.
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("cannot flush %1 to the disk").arg(path), errno);
    // A late write error can show up only here. The descriptor must not be closed a second time,
    // as another thread may already have its number, so abandon() is not used.
    if (::close(fd) != 0) {
        code = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("cannot write %1").arg(path), code);
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // A symbolic link at the path is itself replaced; its target stays untouched.
    if (::rename(temp.constData(), target.constData()) != 0) {
        code = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("cannot replace %1").arg(path), code);
    }
    // The rename itself is only durable once the folder is.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place, so trouble with the folder does not fail the write.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

bool AtomicFile::write(const QString& path, const QByteArray& data, QString* error)
{
    return write(path, data, error, Options{});
}

bool AtomicFile::write(const QString& path, const QByteArray& data, QString* error, Options options)
{
    QString reason, cause;
    const bool ok = replace(path, data, options.mode, &reason, &cause);
    if (options.tellUser)
        noteResult(path, cause, ok);
    if (!ok && error)
        *error = reason;
    return ok;
}

void AtomicFile::setFailureListener(FailureListener listener)
{
    auto& registry = failures();
    std::vector<std::pair<QString, QString>> pending;
    {
        std::lock_guard lock(registry.mutex);
        registry.listener = listener;
        // Taking the listener away leaves waiting failures in the list for the next one.
        if (listener)
            pending.swap(registry.pending);
    }
    for (const auto& [path, reason] : pending)
        listener(path, reason);
}

} // namespace platform
