/*
 * Builds folder paths under the library and documents roots, checks and generates file names, and
 * wraps common file operations. The path functions clean and join their parts, create the folder
 * when it is missing and return the path with a slash at the end. File operations take a Location,
 * which turns path text and URLs into a file URL first, and they report errors through a log entry
 * and a false result instead of an exception.
 */
#include "core/FileHelper.h"

#include "core/Log.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace core {

namespace fs = std::filesystem;

namespace {

QString withSlash(const QString& path) { return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'); }

// cleanPath collapses doubled slashes, resolves "." and "..", and drops a slash at the end:
// "/data" and "/Caches/" give "/data/Caches". Callers that promise a final slash add it again with
// withSlash.
QString appendComponent(const QString& base, const QString& sub)
{
    if (sub.isEmpty())
        return QDir::cleanPath(base);
    return QDir::cleanPath(base + (sub.startsWith(QLatin1Char('/')) ? sub : QLatin1Char('/') + sub));
}

fs::path fsPath(const QString& path) { return fs::path(path.toStdString()); }

QString text(const std::error_code& ec) { return QString::fromStdString(ec.message()); }

// Both parts are hexadecimal without padding: second 1700000000 and random number 10 give
// "6553f100-a". bounded excludes its limit, so the second part is at most "fffe".
QString generatedToken()
{
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    const quint32 random = QRandomGenerator::global()->bounded(65535u);
    return QString::number(seconds, 16) + QLatin1Char('-') + QString::number(random, 16);
}

} // namespace

QString FileHelper::prefferedPath(const QString& subPath, int type)
{
    QString path = (type == 0 || type == 1) ? platform::Paths::library() : platform::Paths::documents();
    // The cache folder goes in before the sub-folder: type 1 with "img" ends in "Caches/img/"
    // under the library root.
    if (type == 1 || type == 3)
        path = appendComponent(path, QStringLiteral("/Caches/"));
    path = appendComponent(path, subPath);
    // The path is returned even when the folder could not be made; the failure shows only in the
    // log.
    createDirIfNeeded(path);
    return withSlash(path);
}

QString FileHelper::libraryPath(const QString& subPath)
{
    const QString path = appendComponent(platform::Paths::library(), subPath);
    createDirIfNeeded(path);
    return withSlash(path);
}

QString FileHelper::documentsPath(const QString& subPath)
{
    const QString path = appendComponent(platform::Paths::documents(), subPath);
    createDirIfNeeded(path);
    return withSlash(path);
}

bool FileHelper::createDirIfNeeded(const QString& path)
{
    if (QFileInfo::exists(path))
        return true;
    LOGV("creating thumbnail dir");
    std::error_code ec;
    // Missing parent folders are created as well. The error_code overload reports failure in ec
    // instead of throwing.
    fs::create_directories(fsPath(path), ec);
    // Another thread may have made it meanwhile.
    if (ec && !QFileInfo::exists(path)) {
        LOGE("Error: %@", text(ec));
        return false;
    }
    return true;
}

QString FileHelper::safeFileName(const QString& name)
{
    QString base = name;
    // Both kinds of separator count, whichever comes last: "a\b/c.txt" gives "c.txt". A separator
    // that does not occur yields -1, so the larger value decides.
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    clean.reserve(base.size());
    for (QChar c : base) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    }
    clean = clean.trimmed();
    // This check must follow the clean-up, which can itself produce such names: a dot, a tab and a
    // dot become "..".
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return {};
    return clean;
}

QString FileHelper::pathInside(const QString& folder, const QString& name)
{
    const QString safe = safeFileName(name);
    // A name that would need changing is refused, not repaired: "a/b.txt" reduces to "b.txt",
    // which differs from the input, so the answer is empty.
    if (safe.isEmpty() || safe != name) {
        LOGE("Unsafe file name rejected: %@", name);
        return {};
    }
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + safe);
    // The slash at the end of the root matters: without it "/data/in" would also match
    // "/data/inbox/x".
    if (!path.startsWith(withSlash(root))) {
        LOGE("Unsafe file name rejected: %@", name);
        return {};
    }
    return path;
}

QString FileHelper::generateUniqueName(const QString& pattern, const QString& folder)
{
    // An empty folder means the cache folder, which prefferedPath creates on the way. A folder
    // given by the caller is not created here.
    const QString dir = withSlash(folder.isEmpty() ? prefferedPath(QString(), 1) : folder);
    const QString safePattern = safeFileName(pattern);
    if (safePattern.isEmpty()) {
        LOGE("Unsafe file name rejected: %@", pattern);
        return {};
    }
    // Bounded: a pattern without "[gen]" gives the same name every time.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString name = safePattern;
        // The token is made anew on each attempt. Within one second only its random part changes.
        name.replace(QLatin1String("[gen]"), generatedToken());
        const QString path = dir + name;
        // The path is only found to be free, not reserved: no file is created, so that is left to
        // the caller.
        if (!QFileInfo::exists(path))
            return path;
    }
    LOGE("No unique name for %@ in %@", pattern, dir);
    return {};
}

QString FileHelper::generateUniqueNameAndExtensions(const QString& folder, const QString& extension)
{
    // The dot is added here, so the extension comes without one: "png" gives a name such as
    // "6553f100-a.png".
    return generateUniqueName(QStringLiteral("[gen].") + extension, folder);
}

bool FileHelper::fileExists(const Location& path) { return QFileInfo::exists(path.path()); }

QStringList FileHelper::listFolder(const Location& path)
{
    QDir dir(path.path());
    if (!dir.exists())
        return {};
    // Hidden and system entries are included, so a folder holding only dot files does not look
    // empty.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool FileHelper::deleteFile(const Location& path)
{
    std::error_code ec;
    // remove_all also deletes a folder with its contents. It returns 0 without an error when
    // nothing was there, which counts as a failure here, while deleteFiles skips missing paths.
    const auto removed = fs::remove_all(fsPath(path.path()), ec);
    if (ec || removed == 0) {
        LOGE("Error while deleting: %@, error:%@", path.url.toString(),
             ec ? text(ec) : QStringLiteral("No such file or directory"));
        return false;
    }
    return true;
}

bool FileHelper::deleteFiles(const QStringList& paths)
{
    bool all = true;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        std::error_code ec;
        fs::remove_all(fsPath(path), ec);
        // A failure is remembered but does not stop the loop, so the remaining paths are still
        // tried.
        if (ec) {
            LOGE("Error on deletion file %@: %@", path, text(ec));
            all = false;
        }
    }
    return all;
}

bool FileHelper::copyFileFrom(const Location& from, const Location& to)
{
    std::error_code ec;
    // An existing target is refused up front, because a recursive copy onto an existing folder
    // would merge the two.
    if (QFileInfo::exists(to.path()))
        ec = std::make_error_code(std::errc::file_exists);
    else
        fs::copy(fsPath(from.path()), fsPath(to.path()), fs::copy_options::recursive, ec);
    if (ec) {
        LOGE("Error while coping file from: %@\nto:%@\nerror:%@", from.url.toString(), to.url.toString(), text(ec));
        return false;
    }
    return true;
}

bool FileHelper::moveFileFrom(const Location& from, const Location& to)
{
    std::error_code ec;
    // Checked first because rename replaces an existing file without an error.
    if (QFileInfo::exists(to.path())) {
        ec = std::make_error_code(std::errc::file_exists);
    } else {
        fs::rename(fsPath(from.path()), fsPath(to.path()), ec);
        // rename cannot cross file systems, so the move becomes a copy followed by removal of the
        // source. The source is removed only after a copy without error, and a failed removal
        // makes the whole move report false.
        if (ec == std::errc::cross_device_link) {
            ec.clear();
            fs::copy(fsPath(from.path()), fsPath(to.path()), fs::copy_options::recursive, ec);
            if (!ec)
                fs::remove_all(fsPath(from.path()), ec);
        }
    }
    if (ec) {
        LOGE("Error while moving file from: %@\nto:%@\nerror:%@", from.url.toString(), to.url.toString(), text(ec));
        return false;
    }
    return true;
}

QUrl FileHelper::asFileURL(const QString& path) { return QUrl::fromLocalFile(path); }

QUrl FileHelper::asFileURL(const QUrl& url)
{
    if (url.isLocalFile())
        return url;
    return QUrl::fromLocalFile(url.toString());
}

} // namespace core
