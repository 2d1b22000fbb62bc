/*
 * Splits a contact list into titled sections by the first letter of the sort name, and sorts a
 * section only when one of its rows is first requested. The lists sections, sectionKeys, names and
 * sorted run in parallel: one index means the same section in each, so they must change together.
 * Search results are kept apart in a flat list, shown as a single section for any table tag but
 * the main one, and rebuilt by filterContentForSearchText().
 */
#include "contacts/ContactsSortedByNameDataSource.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactV2Group.h"
#include "contacts/ContactsCore.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace contacts {

ContactsSortedByNameDataSource::ContactsSortedByNameDataSource(std::shared_ptr<ContactsCore> core,
                                                               const QString& localeName)
    : store(std::move(core))
    , collation(localeName)
{
}

// Caches the section and sort key of a name, so that setting a list again need not compute them
// anew. The returned reference is good only until the next call, which may clear or grow the
// cache. With 500 contacts the cache is emptied when a new name comes in and it already holds more
// than 2000.
const ContactsSortedByNameDataSource::Placing& ContactsSortedByNameDataSource::placingOf(const QString& name)
{
    auto known = placings.find(name);
    if (known != placings.end())
        return *known;
    // Names that left the list are forgotten now and then, so renames do not pile up.
    if (placings.size() > 2 * list.size() + 1000)
        placings.clear();
    return *placings.insert(name, Placing{collation.sectionForLetter(firstLetterOf(name)), collation.sortKey(name)});
}

void ContactsSortedByNameDataSource::setContactsList(const QList<ContactRef>& contacts)
{
    // Assigned before the loop because placingOf() derives its cache limit from the size of this
    // list.
    list = contacts;
    const QStringList titles = collation.sectionTitles();
    QList<QList<ContactRef>> bySection;
    QList<QList<QByteArray>> keysBySection;
    for (const ContactRef& contact : list) {
        if (!contact)
            continue;
        const Placing& placing = placingOf(sortName(*contact));
        // Contacts arrive in any section order, so the lists grow until the wanted index exists; a
        // first contact in section 3 creates 0 to 3.
        while (bySection.size() <= placing.section) {
            bySection.append(QList<ContactRef>());
            keysBySection.append(QList<QByteArray>());
        }
        bySection[placing.section].append(contact);
        keysBySection[placing.section].append(placing.key);
    }
    sections.clear();
    sectionKeys.clear();
    names.clear();
    // Empty sections are dropped, which shifts the numbers: if only 0 and 3 are filled, 3 becomes
    // index 1. The title is therefore taken by the old index i.
    for (int i = 0; i < bySection.size(); ++i) {
        if (bySection[i].isEmpty())
            continue;
        sections.append(bySection[i]);
        sectionKeys.append(keysBySection[i]);
        names.append(titles.value(i));
    }
    sorted = QList<bool>(sections.size(), false);
}

void ContactsSortedByNameDataSource::sortSection(int section)
{
    // The default of true makes an index outside the list count as sorted, so such a call does
    // nothing.
    if (sorted.value(section, true))
        return;
    QList<ContactRef>& rows = sections[section];
    const QList<QByteArray>& keys = sectionKeys[section];
    // Sorts positions and not rows, because the keys are in a separate list: keys c, a, b give the
    // order 1, 2, 0, and the rows are then copied in that order. Equal keys keep their order from
    // the contact list.
    std::vector<qsizetype> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QList<ContactRef> inOrder;
    inOrder.reserve(rows.size());
    for (const qsizetype at : order)
        inOrder.append(rows[at]);
    rows = std::move(inOrder);
    // The keys still stand in the old order and are not needed again. Only the inner list is
    // emptied; its place must stay to keep the section indexes aligned.
    sectionKeys[section].clear();
    sorted[section] = true;
}

ContactRef ContactsSortedByNameDataSource::contactForTableView(int tableTag, const ContactIndexPath& path)
{
    if (tableTag != kContactsMainTableTag)
        return path.row >= 0 && path.row < filtered.size() ? filtered.at(path.row) : nullptr;
    if (path.section < 0 || path.section >= sections.size())
        return nullptr;
    // Sorting must come before the read, since a row number refers to the sorted order.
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
    // Lists all the collation's titles, including letters that have no section at present;
    // sectionForSectionIndexTitle() has an answer for those.
    return QStringList{searchSymbol} + collation.sectionTitles();
}

// With sections A and C, "C" gives 1 and "B" gives -2, meaning no such section; -1 is kept for the
// search symbol.
int ContactsSortedByNameDataSource::sectionForSectionIndexTitle(const QString& title) const
{
    if (title == searchSymbol)
        return -1;
    const qsizetype at = names.indexOf(title);
    return at < 0 ? -2 : int(at);
}

void ContactsSortedByNameDataSource::filterContentForSearchText(const QString& text, const QString&)
{
    // Cleared before the empty check, so deleting the search text also empties the results.
    filtered.clear();
    const QString needle = text.toLower();
    if (needle.isEmpty())
        return;
    for (const auto& section : sections)
        for (const ContactRef& contact : section) {
            // The name is tried first and the call items only if it fails. Both sides are
            // lowercased and a hit anywhere counts, so "12" finds "sip:512".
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
    // This lookup also sorts the section, so path.row below removes the very contact found here,
    // and the section's key list is already empty and needs no removal.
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
    // A section may not stay behind empty: with its last row it leaves all four parallel lists,
    // and sectionRemoved tells the caller that more than a row has gone.
    if (sections[path.section].size() == 1) {
        sections.removeAt(path.section);
        sectionKeys.removeAt(path.section);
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
