/*
 * Stores secrets as a two-level map, service to account to bytes, in one property list. Each
 * change reads the whole map, edits a copy and passes it to writeLocked, which writes the file or,
 * during a deferral, parks the map in memory. Reads look at the parked map first, so a batch sees
 * its own changes. Public calls take the mutex once and the Locked helpers rely on it, because the
 * mutex is not recursive.
 */
#include "platform/Keychain.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <cstdio>
#include <sys/stat.h>

namespace platform {

Keychain& Keychain::standard()
{
    // Allocated and never deleted, so the reference stays valid for code that runs during static
    // destruction.
    static Keychain* keychain = new Keychain(Paths::dataRoot() + QStringLiteral("/Keychain/keychain.plist"));
    return *keychain;
}

Keychain::Keychain(const QString& path)
    : file(path)
{
}

// Items: service -> { account -> data }.
Keychain::DeferredSave::DeferredSave(Keychain& keychain)
    : keychain(keychain)
{
    keychain.deferSaves();
}

Keychain::DeferredSave::~DeferredSave()
{
    QString error;
    if (!keychain.resumeSaves(&error))
        std::fprintf(stderr, "Keychain: %s\n", qPrintable(error));
}

void Keychain::deferSaves()
{
    std::lock_guard lock(mutex);
    ++deferrals;
}

bool Keychain::resumeSaves(QString* error)
{
    std::lock_guard lock(mutex);
    // Nested deferrals count down: after two defers the first resume goes from 2 to 1 and writes
    // nothing. A resume without a defer, or a batch without changes, also succeeds without a
    // write.
    if (deferrals == 0 || --deferrals > 0 || !pending)
        return true;
    const QVariantMap items = std::move(*pending);
    // Moving the map out does not empty the optional; without the reset readLocked would keep
    // answering from the moved-from map.
    pending.reset();
    return writeFileLocked(items, error);
}

int Keychain::saveCount() const
{
    std::lock_guard lock(mutex);
    return saves;
}

QVariantMap Keychain::readLocked(QString* error) const
{
    if (pending)
        return *pending;
    QString why;
    const auto items = PropertyList::readStore(file, &why);
    // The read can return items together with a reason; those items are still used below, but the
    // reason is reported.
    if (items && why.isEmpty())
        return *items;
    // The platform layer has no log of its own; the file name is no secret, its content is.
    std::fprintf(stderr, "Keychain: cannot read %s: %s\n", qPrintable(file), qPrintable(why));
    if (error)
        *error = why;
    return items.value_or(QVariantMap());
}

bool Keychain::writeLocked(const QVariantMap& items, QString* error)
{
    if (deferrals > 0) {
        pending = items;
        return true;
    }
    return writeFileLocked(items, error);
}

bool Keychain::writeFileLocked(const QVariantMap& items, QString* error)
{
    ++saves;
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray folderPath = QFile::encodeName(folder);
    // The chmod also narrows a folder that already existed with wider rights.
    if (!QDir().mkpath(folder) || ::chmod(folderPath.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot prepare the folder %1").arg(folder);
        return false;
    }
    // The temporary file is made 0600, so the secret is never readable by others, not even briefly.
    return PropertyList::write(file, items, error, {.mode = 0600, .tellUser = true});
}

std::optional<QByteArray> Keychain::genericPassword(const QString& service, const QString& account) const
{
    std::lock_guard lock(mutex);
    const QVariant item = readLocked(nullptr).value(service).toMap().value(account);
    // A missing service or account gives an invalid variant and so no value, while a stored empty
    // byte array is returned as a value.
    if (item.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return item.toByteArray();
}

bool Keychain::setGenericPassword(const QString& service, const QString& account, const QByteArray& value,
                                  QString* error)
{
    std::lock_guard lock(mutex);
    QString unreadable;
    QVariantMap items = readLocked(&unreadable);
    // A damaged file has been set aside by the read; one that cannot be opened is not replaced.
    if (!unreadable.isEmpty() && QFileInfo::exists(file)) {
        if (error)
            *error = unreadable;
        return false;
    }
    QVariantMap accounts = items.value(service).toMap();
    accounts.insert(account, value);
    items.insert(service, accounts);
    return writeLocked(items, error);
}

bool Keychain::deleteGenericPassword(const QString& service, const QString& account, QString* error)
{
    std::lock_guard lock(mutex);
    QVariantMap items = readLocked(nullptr);
    QVariantMap accounts = items.value(service).toMap();
    // An unreadable file without items ends here too, so a delete does not overwrite it.
    if (!accounts.remove(account))
        return false;
    if (accounts.isEmpty())
        items.remove(service);
    else
        items.insert(service, accounts);
    return writeLocked(items, error);
}

} // namespace platform
