/*
 * Supplies what address books have in common, and one kept in memory. The base class derives ids,
 * page reads and dates from the virtual people() and person(), and a subclass may override these
 * with something cheaper. The memory book guards its list, its next id and its failure switch with
 * one mutex. That mutex is not recursive, so the external edits release it before they call save()
 * or notifyChanged().
 */
#include "platform/AddressBook.h"

#include <QMutexLocker>

#include <algorithm>

namespace platform {

// Identifiers are counted across all the lists together: phones with 0 and 3 and an address with 5
// give 6. A person without entries gets 0, because the search starts at -1.
int AddressBookPerson::nextIdentifier() const
{
    int top = -1;
    for (const auto* list : {&phones, &emails, &urls, &instantMessages, &socialProfiles})
        for (const AddressBookEntry& entry : *list)
            top = std::max(top, entry.identifier);
    for (const AddressBookAddress& address : addresses)
        top = std::max(top, address.identifier);
    return top + 1;
}

QList<int> AddressBook::recordIds() const
{
    QList<int> ids;
    for (const AddressBookPerson& person : people())
        ids.append(person.recordId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<AddressBookPerson> AddressBook::people(const QList<int>& recordIds) const
{
    QList<AddressBookPerson> out;
    // Ids without a person are dropped, so the result can be shorter than the request. An id given
    // twice yields the person twice.
    for (const int id : recordIds)
        if (auto one = person(id))
            out.append(*one);
    return out;
}

QList<QDateTime> AddressBook::modificationDates() const
{
    QList<QDateTime> dates;
    for (const AddressBookPerson& person : people())
        dates.append(person.modified);
    return dates;
}

void AddressBook::setChangeCallback(std::function<void()> callback)
{
    QMutexLocker guard(&callbackLock);
    changeCallback = std::move(callback);
}

void AddressBook::notifyChanged()
{
    std::function<void()> callback;
    {
        QMutexLocker guard(&callbackLock);
        // Copied under the lock and called without it, so the callback may itself call
        // setChangeCallback() without a deadlock.
        callback = changeCallback;
    }
    if (callback)
        callback();
}

QList<AddressBookPerson> MemoryAddressBook::people() const
{
    QMutexLocker guard(&lock);
    return stored;
}

std::optional<AddressBookPerson> MemoryAddressBook::person(int recordId) const
{
    QMutexLocker guard(&lock);
    for (const AddressBookPerson& person : stored)
        if (person.recordId == recordId)
            return person;
    return std::nullopt;
}

bool MemoryAddressBook::save(AddressBookPerson& person, QString* error)
{
    QMutexLocker guard(&lock);
    if (failWrites) {
        if (error)
            *error = QStringLiteral("the address book refused the write");
        return false;
    }
    // Later than anything recorded before, so a change is always seen as one.
    QDateTime stamp = QDateTime::currentDateTimeUtc();
    // One pass is enough because the stamp only grows. With the clock at 100 ms and people stamped
    // 100 and 105, it becomes 101 and then 106.
    for (const AddressBookPerson& other : stored)
        if (other.modified.isValid() && other.modified >= stamp)
            stamp = other.modified.addMSecs(1);
    person.modified = stamp;
    if (person.recordId < 0) {
        // The id is written into the caller's person before the copy is stored, so both carry it.
        person.recordId = nextId++;
        stored.append(person);
        return true;
    }
    for (AddressBookPerson& other : stored)
        if (other.recordId == person.recordId) {
            other = person;
            return true;
        }
    // An unknown id is kept as given and the counter moves past it: with the counter at 4, saving
    // id 9 makes the next new one 10.
    nextId = std::max(nextId, person.recordId + 1);
    stored.append(person);
    return true;
}

bool MemoryAddressBook::remove(int recordId, QString* error)
{
    QMutexLocker guard(&lock);
    if (failWrites) {
        if (error)
            *error = QStringLiteral("the address book refused the removal");
        return false;
    }
    const auto removed = stored.removeIf([&](const AddressBookPerson& p) { return p.recordId == recordId; });
    if (removed == 0 && error)
        *error = QStringLiteral("no such person");
    return removed > 0;
}

void MemoryAddressBook::setFailWrites(bool fail)
{
    QMutexLocker guard(&lock);
    failWrites = fail;
}

int MemoryAddressBook::externalSave(AddressBookPerson person)
{
    bool wasFailing = false;
    {
        QMutexLocker guard(&lock);
        // Switches failing off and keeps the old setting in one step, so this edit goes through
        // even while writes are made to fail. The setting is back before the callback runs.
        std::swap(wasFailing, failWrites);
    }
    save(person, nullptr);
    setFailWrites(wasFailing);
    notifyChanged();
    return person.recordId;
}

void MemoryAddressBook::externalRemove(int recordId)
{
    {
        QMutexLocker guard(&lock);
        stored.removeIf([&](const AddressBookPerson& p) { return p.recordId == recordId; });
    }
    // Runs even if nobody had that id.
    notifyChanged();
}

} // namespace platform
