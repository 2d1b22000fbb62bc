/*
 * Holds the groups, their items and the accept flags as parallel lists, addressed by group index
 * and item index. The constructor pads the flags to the shape of the items, and the reading
 * methods index them on that basis. Code that edits the flags through the mutable accepted() must
 * keep that shape.
 */
#include "contacts/ContactsV2IOContainer.h"

namespace contacts {

ContactsV2IOContainer::ContactsV2IOContainer(qint64 accountUID, quint64 dropHash, QStringList groupsNames,
                                             QList<QList<Item>> groupsItems, QList<QList<bool>> accepted)
    : account(accountUID)
    , hash(dropHash)
    , names(std::move(groupsNames))
    , items(std::move(groupsItems))
    , flags(std::move(accepted))
{
    // The three lists are read in parallel: every item has its flag.
    while (flags.size() < items.size())
        flags.append(QList<bool>());
    // Missing flags count as not accepted: three items with flags {true} become {true, false,
    // false}.
    for (qsizetype g = 0; g < items.size(); ++g)
        while (flags[g].size() < items[g].size())
            flags[g].append(false);
}

void ContactsV2IOContainer::setGroup(int group, bool accept)
{
    if (group < 0 || group >= flags.size())
        return;
    for (bool& flag : flags[group])
        flag = accept;
}

// Null output pointers are skipped, and an item too short for a field yields an empty string.
bool ContactsV2IOContainer::describeItem(int section, int row, QString* name, QString* uri, bool* accept) const
{
    if (section < 0 || section >= items.size() || row < 0 || row >= items[section].size())
        return false;
    const Item& item = items[section][row];
    if (name)
        *name = item.value(1);
    if (uri)
        *uri = item.value(0);
    if (accept)
        *accept = flags[section][row];
    return true;
}

void ContactsV2IOContainer::enumerateUsingBlock(
    const std::function<void(const QString& group, const Item& item, bool accept)>& block) const
{
    // A group without a name is still enumerated, with an empty name.
    for (qsizetype g = 0; g < items.size(); ++g)
        for (qsizetype i = 0; i < items[g].size(); ++i)
            block(names.value(g), items[g][i], flags[g][i]);
}

} // namespace contacts
