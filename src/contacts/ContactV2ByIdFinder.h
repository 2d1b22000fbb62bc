#pragma once
// The uid index: contacts and, with `useSubAcc`, their items by uid. It follows the store's list
// as an observer; reads and changes hold the store's items lock.
#include "contacts/ContactV2Storage.h"

#include <QHash>

namespace contacts {

class ContactV2ByIdFinder : public QObject, public ContactV2Observer {
    Q_OBJECT
public:
    ContactV2ByIdFinder(const QList<ContactRef>& list, bool useSubAcc, QRecursiveMutex* itemsLock);

    SubaccountRef find(const QUrl& uid) const;
    ContactRef findContact(const QUrl& uid) const;
    void remapFrom(const QList<QUrl>& uids, QList<SubaccountRef>& out) const;

    void onAddContacts(const QList<ContactRef>& list) override { map(list); }
    void onContactsChanged(const QList<ContactRef>& list) override { map(list); }
    void onRemoveContacts(const QList<ContactRef>& list) override;

private:
    void map(const QList<ContactRef>& list);

    QRecursiveMutex* lock;
    bool useSubAcc;
    QHash<QUrl, SubaccountRef> idToItem;
};

} // namespace contacts
