/*
 * Maps a folder of numbered .vcf files to address-book people and back; the record id lives in the
 * file name. Reading the ids first turns foreign .vcf files into numbered ones, while dates, sizes
 * and single lookups leave those files alone. Public calls that touch the person files take one
 * recursive lock, and the private helpers rely on their caller holding it. Saving and importing
 * share one write path, and outside changes reach the change callback through a folder watcher.
 */
#include "platform/VCardAddressBook.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/PlatformLog.h"
#include "platform/VCard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <algorithm>

#include <dirent.h>

namespace platform {

namespace {

// The record id a person file is named by, or -1 for any other file.
int recordIdOfFile(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".vcf")))
        return -1;
    bool ok = false;
    const int id = fileName.chopped(4).toInt(&ok);
    // The number must print back to the same name, so an id has just one file name: "7.vcf" gives
    // 7, but "007.vcf" gives -1 and counts as a file to import.
    return ok && id >= 0 && QString::number(id) + QLatin1String(".vcf") == fileName ? id : -1;
}

QByteArray readAll(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

QString VCardAddressBook::defaultFolder() { return Paths::dataRoot() + QStringLiteral("/AddressBook"); }

VCardAddressBook::VCardAddressBook(const QString& folder)
    : dir(folder)
{
    // Made before the watch is set, since a path that does not exist cannot be watched.
    QDir().mkpath(dir);
    watcher = std::make_unique<QFileSystemWatcher>();
    if (QFileInfo(dir).isDir())
        watcher->addPath(dir);
    QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, [this] { notifyChanged(); });
}

// Defined here because the header only forward-declares QFileSystemWatcher, and the unique_ptr
// needs the complete type to delete it.
VCardAddressBook::~VCardAddressBook() = default;

void VCardAddressBook::checkForChanges() { notifyChanged(); }

// One above the highest id in use, so gaps are not filled: files 1, 2 and 5 give 6, and a folder
// without person files gives 1. Foreign names yield -1 and cannot raise the maximum.
int VCardAddressBook::nextRecordId() const
{
    int top = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        top = std::max(top, recordIdOfFile(name));
    return top + 1;
}

QStringList VCardAddressBook::cardFiles(qsizetype enough) const
{
    // Read straight from the directory, without a stat per entry: a folder of thousands of
    // person files is listed at every start.
    QStringList names;
    DIR* folder = ::opendir(QFile::encodeName(dir).constData());
    if (!folder)
        return names;
    while (names.size() < enough) {
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(QLatin1String(".vcf")))
            continue;
        // Some file systems report no entry type, and only then is a stat paid for. An entry known
        // to be something else, such as a folder named like a card, is passed over.
        const bool file = entry->d_type == DT_REG
            || (entry->d_type == DT_UNKNOWN && QFileInfo(dir + QLatin1Char('/') + name).isFile());
        if (file)
            names.append(name);
    }
    ::closedir(folder);
    return names;
}

bool VCardAddressBook::holdsMoreThan(qsizetype count) const
{
    QMutexLocker guard(&lock);
    // Asks for one name beyond the limit, so the listing can stop early: for 10 it ends at the
    // 11th name. A file waiting for import counts as one, however many cards it holds.
    return cardFiles(count + 1).size() > count;
}

void VCardAddressBook::importForeignFiles(QStringList names) const
{
    names.removeIf([](const QString& name) { return recordIdOfFile(name) >= 0; });
    // The directory gives its entries in no fixed order; sorting makes new ids follow the file
    // names.
    names.sort();
    // Counted once: listing the folder again for every card made a large file quadratic.
    int nextId = nextRecordId();
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        bool ok = false;
        const QByteArray text = readAll(path, &ok);
        if (!ok) {
            qCWarning(platformLog) << "Address book: cannot read" << path;
            continue;
        }
        const VCard::ParseResult parsed = VCard::parse(text);
        for (const QString& problem : parsed.errors)
            qCWarning(platformLog).noquote() << "Address book:" << name << problem;
        // Starts true, so a readable file without one good card is set aside too.
        bool allWritten = true;
        for (AddressBookPerson person : parsed.people) {
            person.recordId = nextId++;
            QString error;
            if (!writePerson(person, &error)) {
                qCWarning(platformLog).noquote() << "Address book: cannot take in a card of" << name << error;
                allWritten = false;
            }
        }
        // Kept only when every card found a place, so nothing is taken in twice or lost.
        if (allWritten && !QFile::rename(path, path + QStringLiteral(".imported")))
            qCWarning(platformLog) << "Address book: cannot set aside" << path;
    }
}

std::optional<AddressBookPerson> VCardAddressBook::readPerson(const QString& path, int recordId) const
{
    bool ok = false;
    const QByteArray text = readAll(path, &ok);
    if (!ok)
        return std::nullopt;
    const VCard::ParseResult parsed = VCard::parse(text);
    for (const QString& problem : parsed.errors)
        qCWarning(platformLog).noquote() << "Address book:" << path << problem;
    if (parsed.people.isEmpty())
        return std::nullopt;
    // Only the first card of a person file counts. The parser leaves id and date unset, so they
    // come from the caller and the file's time stamp.
    AddressBookPerson person = parsed.people.first();
    person.recordId = recordId;
    person.modified = QFileInfo(path).lastModified().toUTC();
    return person;
}

QList<AddressBookPerson> VCardAddressBook::people() const
{
    // recordIds() takes the same lock again, which works because it is recursive; holding it here
    // covers the listing and the reading together.
    QMutexLocker guard(&lock);
    return people(recordIds());
}

QList<int> VCardAddressBook::recordIds() const
{
    QMutexLocker guard(&lock);
    QStringList names = cardFiles();
    if (std::any_of(names.cbegin(), names.cend(), [](const QString& name) { return recordIdOfFile(name) < 0; })) {
        importForeignFiles(names);
        // Listed again, because the import may have added numbered files and renamed foreign ones.
        names = cardFiles();
    }
    QList<int> ids;
    for (const QString& name : names) {
        const int id = recordIdOfFile(name);
        if (id >= 0)
            ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Sorted by id like recordIds(), so the dates line up with the ids while the folder is unchanged;
// no import is started here.
QList<QDateTime> VCardAddressBook::modificationDates() const
{
    QMutexLocker guard(&lock);
    QList<int> ids;
    for (const QString& name : cardFiles())
        if (const int id = recordIdOfFile(name); id >= 0)
            ids.append(id);
    std::sort(ids.begin(), ids.end());
    QList<QDateTime> dates;
    dates.reserve(ids.size());
    for (const int id : ids)
        dates.append(QFileInfo(dir + QStringLiteral("/%1.vcf").arg(id)).lastModified().toUTC());
    return dates;
}

qint64 VCardAddressBook::pendingImportBytes() const
{
    QMutexLocker guard(&lock);
    qint64 bytes = 0;
    for (const QString& name : cardFiles())
        if (recordIdOfFile(name) < 0)
            bytes += QFileInfo(dir + QLatin1Char('/') + name).size();
    return bytes;
}

std::optional<AddressBookPerson> VCardAddressBook::person(int recordId) const
{
    if (recordId < 0)
        return std::nullopt;
    QMutexLocker guard(&lock);
    return readPerson(dir + QStringLiteral("/%1.vcf").arg(recordId), recordId);
}

bool VCardAddressBook::writePerson(const AddressBookPerson& person, QString* error) const
{
    // Repeated on each write, in case the folder has gone since the constructor ran.
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(dir);
        return false;
    }
    return AtomicFile::write(dir + QStringLiteral("/%1.vcf").arg(person.recordId), VCard::write(person), error,
                             {.tellUser = true});
}

bool VCardAddressBook::save(AddressBookPerson& person, QString* error)
{
    QMutexLocker guard(&lock);
    // Works on a copy, so a failed write leaves the caller's person as it was, without a new id.
    // On success the caller gets the id and the new file's time stamp.
    AddressBookPerson toWrite = person;
    if (toWrite.recordId < 0)
        toWrite.recordId = nextRecordId();
    if (!writePerson(toWrite, error))
        return false;
    toWrite.modified = QFileInfo(dir + QStringLiteral("/%1.vcf").arg(toWrite.recordId)).lastModified().toUTC();
    person = toWrite;
    return true;
}

bool VCardAddressBook::remove(int recordId, QString* error)
{
    QMutexLocker guard(&lock);
    QFile file(dir + QStringLiteral("/%1.vcf").arg(recordId));
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("no such person");
        return false;
    }
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
