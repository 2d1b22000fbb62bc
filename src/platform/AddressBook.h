#pragma once
// The phone's address book as the contacts storage sees it: people with names, multi-value
// properties whose entries carry a label and an identifier that stays with them while the person
// is edited, linked people, a picture and a modification date, and a callback for changes made
// by someone else. Kept in a vCard folder (VCardAddressBook) or in memory for tests.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

struct AddressBookEntry {
    int identifier = -1;
    QString label;
    QString value;
    // Instant-messaging and social-profile entries: the service the user name belongs to.
    QString service;

    bool operator==(const AddressBookEntry&) const = default;
};

// A postal address, its parts as a vCard ADR holds them.
struct AddressBookAddress {
    int identifier = -1;
    QString label;
    QString poBox;
    QString extended;
    QString street;
    QString city;
    QString region;
    QString postalCode;
    QString country;

    bool operator==(const AddressBookAddress&) const = default;
};

struct AddressBookPerson {
    // -1 until the address book has saved the person.
    int recordId = -1;
    QString firstName;
    QString lastName;
    QString organization;
    QList<AddressBookEntry> phones;
    QList<AddressBookEntry> emails;
    QList<AddressBookEntry> urls;
    QList<AddressBookEntry> instantMessages;
    QList<AddressBookEntry> socialProfiles;
    QList<AddressBookAddress> addresses;
    // Record ids of the other people that are the same person.
    QList<int> linked;
    QByteArray image;
    QDateTime modified;

    bool operator==(const AddressBookPerson&) const = default;

    // A new entry's identifier: one above every identifier the person already uses.
    int nextIdentifier() const;
};

class AddressBook {
public:
    virtual ~AddressBook() = default;

    // Everyone, read afresh, in record-id order.
    virtual QList<AddressBookPerson> people() const = 0;
    virtual std::optional<AddressBookPerson> person(int recordId) const = 0;
    // The record ids of everyone, ascending, without reading the people: a large address book is
    // then read a page at a time.
    virtual QList<int> recordIds() const;
    // The people of those record ids that are still there, in the order given.
    virtual QList<AddressBookPerson> people(const QList<int>& recordIds) const;
    // Everyone's modification date, in record-id order, without reading the people where the
    // address book can tell them apart (a hash of the whole book needs no more).
    virtual QList<QDateTime> modificationDates() const;
    // The bytes of the files dropped in that wait to be taken in, which the next read of the
    // record ids does (a large file takes long).
    virtual qint64 pendingImportBytes() const { return 0; }
    // Whether more than `count` people, or files dropped in, are there: told after looking at no
    // more than that many where the address book can, so a large one is not listed to learn it.
    virtual bool holdsMoreThan(qsizetype count) const { return recordIds().size() > count; }
    // Adds (record id -1: it gets its id here) or replaces a person and sets its modification
    // date. False, with the reason in `error`, when nothing was kept.
    virtual bool save(AddressBookPerson& person, QString* error) = 0;
    // False, with the reason, when the person could not be removed (or there was none).
    virtual bool remove(int recordId, QString* error) = 0;

    // Called, on the thread that noticed it, when someone else changed the address book.
    void setChangeCallback(std::function<void()> callback);

protected:
    void notifyChanged();

private:
    QMutex callbackLock;
    std::function<void()> changeCallback;
};

// The variant for tests: edits from "another application" call the change callback, and writes
// can be made to fail.
class MemoryAddressBook : public AddressBook {
public:
    using AddressBook::people;
    QList<AddressBookPerson> people() const override;
    std::optional<AddressBookPerson> person(int recordId) const override;
    bool save(AddressBookPerson& person, QString* error) override;
    bool remove(int recordId, QString* error) override;

    void setFailWrites(bool fail);
    // Another application's edits: saved, then the change callback runs.
    int externalSave(AddressBookPerson person);
    void externalRemove(int recordId);

private:
    mutable QMutex lock;
    QList<AddressBookPerson> stored;
    int nextId = 1;
    bool failWrites = false;
};

} // namespace platform
