#pragma once
// The name a contact list sorts by: last name first, so rows sort by family name while they show
// the first name first; a contact without names sorts by its company.
#include <QString>

namespace contacts {

class ContactV2Subaccount;

QString sortName(const ContactV2Subaccount& item);
// The first character of the sort name, or the empty text.
QString sortNameFirstLetter(const ContactV2Subaccount& item);
// The first character of a name, or the empty text.
QString firstLetterOf(const QString& name);
// What a list shows for the contact: "common.displayName" when a transformer serves it, else the
// contact's own display name.
QString shownName(const ContactV2Subaccount& item);
// A call item without its scheme ("contactCore.callItem.raw"): the text after the first ":" when
// that ":" comes before the first "@" (or there is no "@").
QString rawCallItem(const QString& item);

} // namespace contacts
