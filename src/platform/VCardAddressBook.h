#pragma once
// The address book kept as a folder of vCard 3.0 files under the data root, one "<record id>.vcf"
// per person. Any other .vcf dropped in (an exported address book, one card or many) is taken in
// at the next read: each good card becomes a person file of its own and the original is kept as
// "<name>.imported"; bad cards are skipped and logged. A file's time stamp is its person's
// modification date; changes in the folder call the change callback.
#include "platform/AddressBook.h"

#include <limits>
#include <memory>

class QFileSystemWatcher;

namespace platform {

class VCardAddressBook : public AddressBook {
public:
    // Default: <data root>/AddressBook.
    static QString defaultFolder();

    explicit VCardAddressBook(const QString& folder);
    ~VCardAddressBook() override;

    using AddressBook::people;
    QList<AddressBookPerson> people() const override;
    // Takes in dropped-in files first, as a full read does.
    QList<int> recordIds() const override;
    // The time stamps of the person files (a dropped-in file is not counted until it is taken in).
    QList<QDateTime> modificationDates() const override;
    qint64 pendingImportBytes() const override;
    bool holdsMoreThan(qsizetype count) const override;
    std::optional<AddressBookPerson> person(int recordId) const override;
    bool save(AddressBookPerson& person, QString* error) override;
    bool remove(int recordId, QString* error) override;

    QString folder() const { return dir; }
    // Calls the change callback, as the folder watch does; for a caller that knows of a change.
    void checkForChanges();

private:
    // The names of the .vcf files of the folder, the first `enough` of them.
    QStringList cardFiles(qsizetype enough = std::numeric_limits<qsizetype>::max()) const;
    void importForeignFiles(QStringList names) const;
    std::optional<AddressBookPerson> readPerson(const QString& path, int recordId) const;
    bool writePerson(const AddressBookPerson& person, QString* error) const;
    int nextRecordId() const;

    QString dir;
    mutable QRecursiveMutex lock;
    std::unique_ptr<QFileSystemWatcher> watcher;
};

} // namespace platform
