#pragma once
// What the contacts screen asks of the object that fills its tables. The main list carries the
// tag 1; any other tag is the search results table.
#include "contacts/ContactV2.h"

#include <QList>
#include <QString>

namespace contacts {

inline constexpr int kContactsMainTableTag = 1;

struct ContactIndexPath {
    int section = -1;
    int row = -1;
    bool operator==(const ContactIndexPath&) const = default;
};

class ContactsDataSource {
public:
    virtual ~ContactsDataSource() = default;
    virtual ContactRef contactForTableView(int tableTag, const ContactIndexPath& path) = 0;
    virtual bool showDisclosureIcon() const = 0;

    virtual QList<ContactIndexPath> indexPathsForContact(const ContactRef& contact) const
    {
        (void)contact;
        return {};
    }
    virtual QString titleForHeaderInSection(int tableTag, int section) const
    {
        (void)tableTag;
        (void)section;
        return {};
    }
    virtual void setContactsList(const QList<ContactRef>& list) { (void)list; }
    virtual void filterContentForSearchText(const QString& text, const QString& scope)
    {
        (void)text;
        (void)scope;
    }
    virtual bool suppressRowSelect(const ContactIndexPath& path, int tableTag)
    {
        (void)path;
        (void)tableTag;
        return false;
    }
};

} // namespace contacts
