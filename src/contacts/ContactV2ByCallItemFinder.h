#pragma once
// The call-item index: items by the raw form of their call item. Every item that carries a raw
// item is kept under it, the one indexed last answering; an item leaves under the key it was
// indexed with, so a call item changed in place leaves nothing stale behind, and removing one of
// two contacts that share a number leaves the other found.
#include "contacts/ContactV2Storage.h"

#include <QHash>

namespace contacts {

class ContactV2ByCallItemFinder : public QObject, public ContactV2Observer {
    Q_OBJECT
public:
    ContactV2ByCallItemFinder(const QList<ContactRef>& list, QRecursiveMutex* itemsLock);

    SubaccountRef find(const QString& rawCallItem) const;
    void addCallItems(const QList<SubaccountRef>& items);
    // Takes out the entries of the contact's items under the raw form of each call item.
    void removeCallItems(const QStringList& callItems, const ContactRef& of);

    void onAddContacts(const QList<ContactRef>& list) override { buildDictionaryFrom(list); }
    void onContactsChanged(const QList<ContactRef>& list) override { buildDictionaryFrom(list); }
    void onRemoveContacts(const QList<ContactRef>& list) override;

    // "contactCore.callItem.raw": the call item without its scheme.
    static QString rawForm(const QString& callItem);

private:
    void buildDictionaryFrom(const QList<ContactRef>& list);
    void unindex(const ContactV2Subaccount* item);

    QRecursiveMutex* lock;
    // Per raw item, the items that carry it, the last indexed at the end.
    QHash<QString, QList<std::weak_ptr<ContactV2Subaccount>>> callItemToItem;
    // Per item, the key it was indexed under, and per contact the items indexed for it.
    QHash<const ContactV2Subaccount*, QString> keyOfItem;
    QHash<const ContactV2*, QList<const ContactV2Subaccount*>> itemsOfContact;
};

} // namespace contacts
