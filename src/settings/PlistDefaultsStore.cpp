/*
 * Loads the property list once at construction and then works on the map in memory, with a flag
 * marking changes not yet written. Plain values reach the disk on synchronize() or, if still
 * unsaved, at destruction. Secrets skip the map and the flag: each call reads, replaces or deletes
 * its file directly.
 */
#include "settings/PlistDefaultsStore.h"

#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

PlistDefaultsStore::PlistDefaultsStore()
    : PlistDefaultsStore(platform::Paths::preferences() + QLatin1Char('/') + platform::Bundle::identifier()
                             + QStringLiteral(".plist"),
                         platform::Paths::library() + QStringLiteral("/Secrets"))
{
}

PlistDefaultsStore::PlistDefaultsStore(const QString& plistPath, const QString& secretsFolder)
    : plistPath(plistPath), secretsFolder(secretsFolder)
{
    // No file yet is a normal start with no values, not an error.
    if (!QFileInfo::exists(plistPath))
        return;
    QString error;
    const QVariant top = platform::PropertyList::read(plistPath, &error);
    if (top.typeId() == QMetaType::QVariantMap) {
        values = top.toMap();
        return;
    }
    // Keep the unreadable file for inspection instead of writing over it.
    const QString aside = plistPath + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so an earlier set-aside file has to go first.
    QFile::remove(aside);
    QFile::rename(plistPath, aside);
    LOGE("User defaults %@ unreadable (%@), moved to %@; starting empty", plistPath, error, aside);
}

PlistDefaultsStore::~PlistDefaultsStore()
{
    // A failed synchronize() leaves the flag set, so the write is tried once more here.
    if (dirty)
        synchronize();
}

void PlistDefaultsStore::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        values.remove(key);
    else
        values.insert(key, value);
    dirty = true;
}

void PlistDefaultsStore::remove(const QString& key)
{
    // The removal stands first so that it runs even when the flag is already set; removing an
    // absent key leaves the flag alone.
    dirty = values.remove(key) > 0 || dirty;
}

bool PlistDefaultsStore::synchronize()
{
    // The folder may not exist yet on a first write.
    QDir().mkpath(QFileInfo(plistPath).absolutePath());
    QString error;
    if (!platform::PropertyList::write(plistPath, values, &error)) {
        LOGE("Cannot write user defaults %@: %@", plistPath, error);
        return false;
    }
    dirty = false;
    return true;
}

// Names become hexadecimal file names, so no name can leave the folder.
QString PlistDefaultsStore::secretPath(const QString& name) const
{
    // For example "a/b" becomes "612f62", so the slash does not act as a path separator.
    return secretsFolder + QLatin1Char('/') + QString::fromLatin1(name.toUtf8().toHex());
}

QVariant PlistDefaultsStore::secret(const QString& name) const
{
    QFile file(secretPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool PlistDefaultsStore::setSecret(const QString& name, const QString& value)
{
    if (!QDir().mkpath(secretsFolder)) {
        LOGE("Cannot create the secrets folder %@", secretsFolder);
        return false;
    }
    ::chmod(QFile::encodeName(secretsFolder).constData(), 0700);
    // The secret is written to a ".new" file beside the target and then renamed over it, so a
    // failure midway leaves the old secret in place.
    const QString target = secretPath(name);
    const QByteArray temporary = QFile::encodeName(target + QStringLiteral(".new"));
    // The mode given to open applies only to a newly created file, so fchmod sets it again in case
    // a temporary file was left over.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        LOGE("Cannot write the secret %@", name);
        return false;
    }
    ::fchmod(fd, 0600);
    const QByteArray bytes = value.toUtf8();
    // A short write counts as a failure, so a cut-off secret does not replace the old one.
    bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // The call stands before "&& ok" here and for close, so both run even after an earlier failure
    // and the descriptor is released.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename comes last and only if the bytes were written, flushed and closed without error.
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        LOGE("Cannot write the secret %@", name);
    }
    return ok;
}

void PlistDefaultsStore::removeSecret(const QString& name)
{
    QFile::remove(secretPath(name));
}

} // namespace settings
