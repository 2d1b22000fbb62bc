#pragma once
// vCard 3.0 text to and from address-book people: folded lines, escaped characters, parameters
// with or without "TYPE=", quoted parameter values, grouped names ("item1.TEL"). A card that is
// not well formed is skipped with the reason, never half read.
#include "platform/AddressBook.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

class VCard {
public:
    struct ParseResult {
        QList<AddressBookPerson> people;
        // One line per skipped card.
        QStringList errors;
    };

    // Every card of the text, in order; record ids stay -1 and modification dates empty.
    static ParseResult parse(const QByteArray& text);
    // One card; the record id is not written (the file name carries it).
    static QByteArray write(const AddressBookPerson& person);
};

} // namespace platform
