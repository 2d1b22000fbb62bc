#pragma once
// A person of the address book as vCard 3.0 text, for sharing a contact in a message: standard
// labels become types, any other label a numbered "item" group with its X-ABLabel. Values are
// escaped and long lines folded, so any reader takes the card back whole.
#include "contacts/ABPersonRecord.h"

#include <QStringList>

namespace platform {
class AddressBook;
}

namespace contacts {

class VCard {
public:
    VCard() = delete;

    // Empty when the book is missing or holds no person with the id.
    static QString generateVCardStringWithRecID(const platform::AddressBook* book, int recordId);
    static QString generateVCardStringWithRec(const ABPersonRecord& record);

    // Kinds: "email", "phone", "address", "url", "im"; another kind gives nothing.
    static QString toVcardField(const QString& kind, const QList<ABLabeled>& items);
    static QString emailToVcardField(const QString& value, const QString& label);
    static QString phoneToVcardField(const QString& value, const QString& label);
    static QString addressToVcardField(const QVariantMap& value, const QString& label);
    static QString urlToVcardField(const QString& value, const QString& label);
    static QString imToVcardField(const QVariantMap& value, const QString& label);

    // Numbers the item groups of the card being built; cards are built one at a time.
    static int itemCounter();
    static void setItemCounter(int counter);

    // A property value with \ , ; and line breaks escaped.
    static QString escaped(const QString& value);
    // One content line folded at 75 octets, ending with a line feed.
    static QString folded(const QString& line);
};

} // namespace contacts
