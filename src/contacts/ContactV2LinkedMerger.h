#pragma once
// Resolves links between contacts a storage reads as the same person: the first linked contact
// found takes over the other's missing items, and the other is not listed on its own.
#include "contacts/ContactsV2Merger.h"

#include <functional>

namespace contacts {

class ContactV2ByIdFinder;

class ContactV2LinkedMerger : public ContactsV2Merger {
public:
    using FinderSource = std::function<std::shared_ptr<ContactV2ByIdFinder>()>;
    explicit ContactV2LinkedMerger(FinderSource finder);

    void setRule(qint32, ContactV2Storage*) override {}
    bool incomming(const QList<ContactRef>& list, ContactV2Storage* source, MergeLists& out) override;
    bool remove(const QList<ContactRef>&, ContactV2Storage*) override { return false; }

private:
    FinderSource finderSource;
};

} // namespace contacts
