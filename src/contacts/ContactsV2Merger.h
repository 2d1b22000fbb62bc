#pragma once
// Decides, for a batch a storage reports, which contacts are new and which fold into contacts
// the store holds; forgets contacts a storage drops. Called under the store's items lock.
#include "contacts/ContactV2Storage.h"

namespace contacts {

struct MergeLists {
    QList<ContactRef> added; // to append to the store's list
    QList<ContactRef> changed; // held contacts that took something in
    QList<ContactRef> absorbed; // held contacts folded into another: they leave the list
};

class ContactsV2Merger {
public:
    virtual ~ContactsV2Merger() = default;
    virtual void setRule(qint32 rule, ContactV2Storage* storage) = 0;
    // True: the batch is handled and no later merger is asked.
    virtual bool incomming(const QList<ContactRef>& list, ContactV2Storage* source, MergeLists& out) = 0;
    virtual bool remove(const QList<ContactRef>& list, ContactV2Storage* storage) = 0;
};

} // namespace contacts
