#pragma once
// Folders by kind under the data root (Library, Library/Caches, Documents, Documents/Caches, each
// with an optional sub-folder made on demand), unique and safe file names, and file operations
// whose failures are logged.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace core {

class FileHelper {
public:
    // A path text or a file URL, wherever an operation takes either.
    struct Location {
        Location(const QString& path)
            : url(asFileURL(path))
        {
        }
        Location(const char* path)
            : url(asFileURL(QString::fromUtf8(path)))
        {
        }
        Location(const QUrl& u)
            : url(asFileURL(u))
        {
        }
        QString path() const { return url.toLocalFile(); }
        QUrl url;
    };

    // Types: 0 Library, 1 Library/Caches, 2 Documents, 3 Documents/Caches, others Documents.
    // The answer ends in "/".
    static QString prefferedPath(const QString& subPath, int type);
    static QString libraryPath(const QString& subPath);
    static QString documentsPath(const QString& subPath);
    // True when something (a file or a folder) is there afterwards.
    static bool createDirIfNeeded(const QString& path);

    // Every "[gen]" in the pattern becomes a fresh token ("%lx-%x": seconds in hex, random);
    // the result is a path in `folder` (Library/Caches by default) at which no file exists yet,
    // or empty when the pattern reduces to no safe name.
    static QString generateUniqueName(const QString& pattern, const QString& folder);
    static QString generateUniqueNameAndExtensions(const QString& folder, const QString& extension);

    // A name from outside (an attachment, a server reply) reduced to a base name: no separators,
    // no NUL or control characters; empty when nothing usable is left ("", ".", "..").
    static QString safeFileName(const QString& name);
    // folder + "/" + the safe name, or empty when the name is unusable or the path would leave
    // the folder.
    static QString pathInside(const QString& folder, const QString& name);

    static bool fileExists(const Location& path);
    // Names of the folder's direct entries; empty when it cannot be read.
    static QStringList listFolder(const Location& path);
    static bool deleteFile(const Location& path);
    // True when every existing path was removed; missing ones are skipped.
    static bool deleteFiles(const QStringList& paths);
    static bool copyFileFrom(const Location& from, const Location& to);
    static bool moveFileFrom(const Location& from, const Location& to);
    static QUrl asFileURL(const QString& path);
    static QUrl asFileURL(const QUrl& url);
};

} // namespace core
