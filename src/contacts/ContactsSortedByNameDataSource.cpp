#include "contacts/ContactsSortedByNameDataSource.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactV2Group.h"
#include "contacts/ContactsCore.h"

#include <algorithm>

namespace contacts {

ContactsSortedByNameDataSource::ContactsSortedByNameDataSource(std::shared_ptr<ContactsCore> core,
                                                               const QString& localeName)
    : store(std::move(core))
    , collation(localeName)
{
}

void ContactsSortedByNameDataSource::setContactsList(const QList<ContactRef>& contacts)
{
    list = contacts;
    const QStringList titles = collation.sectionTitles();
    QList<QList<ContactRef>> bySection;
    for (const ContactRef& contact : list) {
        if (!contact)
            continue;
        const int section = collation.sectionForLetter(sortNameFirstLetter(*contact));
        while (bySection.size() <= section)
            bySection.append(QList<ContactRef>());
        bySection[section].append(contact);
    }
    sections.clear();
    names.clear();
    for (int i = 0; i < bySection.size(); ++i) {
        if (bySection[i].isEmpty())
            continue;
        sections.append(bySection[i]);
        names.append(titles.value(i));
    }
    sorted = QList<bool>(sections.size(), false);
}

void ContactsSortedByNameDataSource::sortSection(int section)
{
    if (sorted.value(section, true))
        return;
    std::stable_sort(
        sections[section].begin(), sections[section].end(),
        [this](const ContactRef& a, const ContactRef& b) { return collation.compare(sortName(*a), sortName(*b)) < 0; });
    sorted[section] = true;
}

ContactRef ContactsSortedByNameDataSource::contactForTableView(int tableTag, const ContactIndexPath& path)
{
    if (tableTag != kContactsMainTableTag)
        return path.row >= 0 && path.row < filtered.size() ? filtered.at(path.row) : nullptr;
    if (path.section < 0 || path.section >= sections.size())
        return nullptr;
    sortSection(path.section);
    const auto& rows = sections.at(path.section);
    return path.row >= 0 && path.row < rows.size() ? rows.at(path.row) : nullptr;
}

QList<ContactIndexPath> ContactsSortedByNameDataSource::indexPathsForContact(const ContactRef& contact) const
{
    if (!contact)
        return {};
    for (int s = 0; s < sections.size(); ++s)
        for (int r = 0; r < sections[s].size(); ++r)
            if (sections[s][r]->sameAs(*contact))
                return {ContactIndexPath{s, r}};
    return {};
}

QString ContactsSortedByNameDataSource::titleForHeaderInSection(int tableTag, int section) const
{
    if (tableTag != kContactsMainTableTag)
        return QString();
    return names.value(section);
}

int ContactsSortedByNameDataSource::numberOfSections(int tableTag) const
{
    if (tableTag != kContactsMainTableTag)
        return filtered.isEmpty() ? 0 : 1;
    return int(sections.size());
}

int ContactsSortedByNameDataSource::numberOfRows(int tableTag, int section) const
{
    if (tableTag != kContactsMainTableTag)
        return section == 0 ? int(filtered.size()) : 0;
    return section >= 0 && section < sections.size() ? int(sections[section].size()) : 0;
}

QStringList ContactsSortedByNameDataSource::sectionIndexTitles(int tableTag) const
{
    if (tableTag != kContactsMainTableTag)
        return {};
    return QStringList{searchSymbol} + collation.sectionTitles();
}

int ContactsSortedByNameDataSource::sectionForSectionIndexTitle(const QString& title) const
{
    if (title == searchSymbol)
        return -1;
    const qsizetype at = names.indexOf(title);
    return at < 0 ? -2 : int(at);
}

void ContactsSortedByNameDataSource::filterContentForSearchText(const QString& text, const QString&)
{
    filtered.clear();
    const QString needle = text.toLower();
    if (needle.isEmpty())
        return;
    for (const auto& section : sections)
        for (const ContactRef& contact : section) {
            bool match = shownName(*contact).toLower().contains(needle);
            if (!match)
                for (const SubaccountRef& item : contact->subAccounts())
                    if (item->callItem().toLower().contains(needle)) {
                        match = true;
                        break;
                    }
            if (match && !containsContact(filtered, contact))
                filtered.append(contact);
        }
}

ContactsSortedByNameDataSource::Removal ContactsSortedByNameDataSource::commitDelete(const ContactIndexPath& path)
{
    const ContactRef contact = contactForTableView(kContactsMainTableTag, path);
    if (!contact)
        return {};
    if (store) {
        if (const GroupRef favourites = store->favorites()) {
            if (favourites->contains(contact->uid()))
                favourites->removeObject(contact);
            else
                favourites->addObject(contact);
            store->storeGroup(favourites);
        }
    }
    Removal removal{true, false};
    if (sections[path.section].size() == 1) {
        sections.removeAt(path.section);
        names.removeAt(path.section);
        sorted.removeAt(path.section);
        removal.sectionRemoved = true;
    } else {
        sections[path.section].removeAt(path.row);
    }
    removeContact(list, contact);
    return removal;
}

} // namespace contacts
