#pragma once
// The contacts list in alphabetical sections: sections by the first letter of each contact's
// sort name, a section sorted when one of its rows is first asked for, search results as one
// flat list, and favourites removed row by row while the favourites segment is edited.
#include "contacts/ContactsCollation.h"
#include "contacts/ContactsDataSource.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace contacts {

class ContactsCore;

class ContactsSortedByNameDataSource : public ContactsDataSource {
public:
    // Without a store, toggling a favourite only changes the local sections.
    explicit ContactsSortedByNameDataSource(std::shared_ptr<ContactsCore> store = nullptr,
                                            const QString& localeName = QString());

    ContactRef contactForTableView(int tableTag, const ContactIndexPath& path) override;
    bool showDisclosureIcon() const override { return true; }
    QList<ContactIndexPath> indexPathsForContact(const ContactRef& contact) const override;
    QString titleForHeaderInSection(int tableTag, int section) const override;
    void setContactsList(const QList<ContactRef>& list) override;
    void filterContentForSearchText(const QString& text, const QString& scope) override;

    int numberOfSections(int tableTag) const;
    int numberOfRows(int tableTag, int section) const;
    // The search symbol first, then every title of the collation.
    QStringList sectionIndexTitles(int tableTag) const;
    // -1 for the search symbol, the section of a title, or -2 for a title without contacts.
    int sectionForSectionIndexTitle(const QString& title) const;
    bool canEditRow() const { return canEditFavorite && innerEditFavorite; }

    struct Removal {
        bool removed = false;
        bool sectionRemoved = false;
    };
    // Toggles the row's contact in the favourites (stored) and takes the row out of the list.
    Removal commitDelete(const ContactIndexPath& path);

    QList<ContactRef> contactsList() const { return list; }
    QStringList sectionsName() const { return names; }
    QList<ContactRef> filteredContactsList() const { return filtered; }

    bool canEditFavorite = false;
    bool innerEditFavorite = false;

    static inline const QString searchSymbol = QStringLiteral("\U0001F50D");

private:
    // Where a sort name goes: its section and the bytes it sorts by.
    struct Placing {
        int section = 0;
        QByteArray key;
    };
    const Placing& placingOf(const QString& name);
    void sortSection(int section);

    std::shared_ptr<ContactsCore> store;
    ContactsCollation collation;
    QList<ContactRef> list;
    QList<QList<ContactRef>> sections;
    // A section's sort keys, beside its contacts until the section is sorted.
    QList<QList<QByteArray>> sectionKeys;
    QStringList names;
    QList<bool> sorted;
    // The list is set again as each page of a large address book arrives: each name is placed
    // once, not again per page.
    QHash<QString, Placing> placings;
    QList<ContactRef> filtered;
};

} // namespace contacts
