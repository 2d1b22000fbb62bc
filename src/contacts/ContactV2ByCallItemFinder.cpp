/*
 * Keeps three maps in step: raw form to items, item to the key it was indexed under, and contact
 * to its indexed items. Added and changed contacts both go through buildDictionaryFrom, which
 * drops what was indexed for a contact before addCallItems indexes its present items. Item and
 * contact pointers serve only as keys in the removal path, so entries of a destroyed object can
 * still be taken out. The maps are used under the recursive mutex passed in, which nested calls
 * lock again.
 */
#include "contacts/ContactV2ByCallItemFinder.h"

namespace contacts {

ContactV2ByCallItemFinder::ContactV2ByCallItemFinder(const QList<ContactRef>& list, QRecursiveMutex* itemsLock)
    : lock(itemsLock)
{
    buildDictionaryFrom(list);
}

// A colon ends a scheme only when it stands before the at sign: "sip:bob@host" gives "bob@host",
// while "bob@host:5060" keeps its port and comes back whole.
QString ContactV2ByCallItemFinder::rawForm(const QString& callItem)
{
    const qsizetype colon = callItem.indexOf(QLatin1Char(':'));
    const qsizetype at = callItem.indexOf(QLatin1Char('@'));
    if (colon >= 0 && (at < 0 || colon < at))
        return callItem.mid(colon + 1);
    return callItem;
}

// The caller holds the lock. The item is compared by address and not dereferenced; expired entries
// under the same key are swept out along with it.
void ContactV2ByCallItemFinder::unindex(const ContactV2Subaccount* item)
{
    const auto it = keyOfItem.constFind(item);
    if (it == keyOfItem.cend())
        return;
    auto entries = callItemToItem.find(it.value());
    if (entries != callItemToItem.end()) {
        entries->removeIf([&](const std::weak_ptr<ContactV2Subaccount>& w) {
            const auto alive = w.lock();
            return !alive || alive.get() == item;
        });
        if (entries->isEmpty())
            callItemToItem.erase(entries);
    }
    keyOfItem.erase(it);
}

void ContactV2ByCallItemFinder::addCallItems(const QList<SubaccountRef>& items)
{
    QMutexLocker guard(lock);
    for (const SubaccountRef& item : items) {
        // Unindexing comes before the empty check, so an item whose call item was cleared leaves
        // the index, and one indexed again moves to the end, where find looks first.
        unindex(item.get());
        const QString callItem = item->callItem();
        if (callItem.isEmpty())
            continue;
        const QString key = rawForm(callItem);
        callItemToItem[key].append(item);
        keyOfItem.insert(item.get(), key);
        if (const auto parent = item->parentContact()) {
            auto& indexed = itemsOfContact[parent.get()];
            if (!indexed.contains(item.get()))
                indexed.append(item.get());
        }
    }
}

void ContactV2ByCallItemFinder::buildDictionaryFrom(const QList<ContactRef>& list)
{
    QMutexLocker guard(lock);
    for (const ContactRef& contact : list) {
        // Indexed again from what the contact holds now: changed and dropped items leave.
        for (const ContactV2Subaccount* item : itemsOfContact.take(contact.get()))
            unindex(item);
        addCallItems(contact->subAccounts());
    }
}

void ContactV2ByCallItemFinder::removeCallItems(const QStringList& callItems, const ContactRef& of)
{
    QMutexLocker guard(lock);
    auto indexed = itemsOfContact.find(of.get());
    if (indexed == itemsOfContact.end())
        return;
    for (const QString& callItem : callItems) {
        const QString key = rawForm(callItem);
        indexed->removeIf([&](const ContactV2Subaccount* item) {
            if (keyOfItem.value(item) != key)
                return false;
            // This leaves itemsOfContact alone, so the list that removeIf is walking does not
            // change underneath it.
            unindex(item);
            return true;
        });
    }
}

void ContactV2ByCallItemFinder::onRemoveContacts(const QList<ContactRef>& list)
{
    QMutexLocker guard(lock);
    for (const ContactRef& contact : list) {
        for (const ContactV2Subaccount* item : itemsOfContact.take(contact.get()))
            unindex(item);
    }
}

SubaccountRef ContactV2ByCallItemFinder::find(const QString& rawCallItem) const
{
    QMutexLocker guard(lock);
    // The argument is matched as given, so it must already be in raw form.
    const auto entries = callItemToItem.value(rawCallItem);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (auto alive = it->lock())
            return alive;
    return nullptr;
}

} // namespace contacts
