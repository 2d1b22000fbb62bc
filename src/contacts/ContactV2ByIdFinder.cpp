/*
 * Maps uids to shared references, so an indexed contact or item stays alive until its entry is
 * replaced or erased. Adding and changing both run through map, where a later holder of a uid
 * replaces the earlier one. Removal therefore checks who owns an entry before erasing it.
 */
#include "contacts/ContactV2ByIdFinder.h"

namespace contacts {

ContactV2ByIdFinder::ContactV2ByIdFinder(const QList<ContactRef>& list, bool subAccounts, QRecursiveMutex* itemsLock)
    : lock(itemsLock)
    , useSubAcc(subAccounts)
{
    map(list);
}

void ContactV2ByIdFinder::map(const QList<ContactRef>& list)
{
    QMutexLocker guard(lock);
    for (const ContactRef& contact : list) {
        if (!contact->uid().isEmpty())
            idToItem.insert(contact->uid(), contact);
        if (!useSubAcc)
            continue;
        // Items marked with copiedFrom are left out, so they cannot displace the entry of another
        // item with the same uid.
        for (const SubaccountRef& item : contact->subAccounts())
            if (!item->uid().isEmpty() && !item->data().contains(keys::copiedFrom))
                idToItem.insert(item->uid(), item);
    }
}

void ContactV2ByIdFinder::onRemoveContacts(const QList<ContactRef>& list)
{
    QMutexLocker guard(lock);
    for (const ContactRef& contact : list) {
        // Only what still leads to this contact: another contact may hold the uid by now.
        const auto it = idToItem.constFind(contact->uid());
        if (it != idToItem.cend() && (it.value() == contact || it.value()->parentContact() == contact))
            idToItem.erase(it);
        for (const SubaccountRef& item : contact->subAccounts()) {
            const auto found = idToItem.constFind(item->uid());
            // An item's uid may by now lead to an item of another contact; the parent check keeps
            // that entry.
            if (found != idToItem.cend() && found.value()->parentContact() == contact)
                idToItem.erase(found);
        }
    }
}

SubaccountRef ContactV2ByIdFinder::find(const QUrl& uid) const
{
    QMutexLocker guard(lock);
    return idToItem.value(uid);
}

ContactRef ContactV2ByIdFinder::findContact(const QUrl& uid) const
{
    // Gives null for an unknown uid and also for one that leads to an item instead of a contact.
    return std::dynamic_pointer_cast<ContactV2>(find(uid));
}

// Appends to what out already holds and skips unknown uids, so results cannot be paired with uids
// by position.
void ContactV2ByIdFinder::remapFrom(const QList<QUrl>& uids, QList<SubaccountRef>& out) const
{
    QMutexLocker guard(lock);
    for (const QUrl& uid : uids)
        if (auto item = idToItem.value(uid))
            out.append(item);
}

} // namespace contacts
