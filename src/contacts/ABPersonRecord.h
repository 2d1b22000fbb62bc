#pragma once
// One person of the address book with every field a shared card or the contact XML carries;
// made from the platform's person, whose other fields stay empty.
#include "platform/AddressBook.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace contacts {

struct ABLabeled {
    QString label;
    QString value;
};

// An address: "Street", "City", "State", "ZIP", "Country", "CountryCode".
struct ABLabeledAddress {
    QString label;
    QVariantMap value;
};

// An instant-messaging entry: "service" and "username".
struct ABLabeledIm {
    QString label;
    QVariantMap value;
};

struct ABLabeledDate {
    QString label;
    QDateTime value;
};

struct ABPersonRecord {
    QString firstName, lastName, middleName, prefix, suffix, nickname;
    QString firstNamePhonetic, middleNamePhonetic, lastNamePhonetic;
    QString organization, department, jobTitle, note;
    std::optional<QDateTime> birthday;
    QList<ABLabeled> emails, phones, urls, relatedNames;
    QList<ABLabeledAddress> addresses;
    QList<ABLabeledIm> instantMessages;
    QList<ABLabeledDate> dates;
    QByteArray thumbnail;

    // First, middle and last name with single blanks, else the organization.
    QString compositeName() const;

    static ABPersonRecord fromPerson(const platform::AddressBookPerson& person);

    // The record as one line of XML, every value escaped.
    QString ToXMLString() const;
    // A stored label as the word a user reads ("_$!<home>!$_" is "home").
    static QString normalizeLabel(const QString& label);
};

} // namespace contacts
