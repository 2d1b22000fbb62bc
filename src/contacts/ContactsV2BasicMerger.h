#pragma once
// Folds contacts together by their source keys: a contact whose keys are all known merges into
// the contact they lead to; one with some known keys merges every contact its keys lead to into
// one, and the others leave the list, so a merged person is listed once.
#include "contacts/ContactsV2Merger.h"

#include <QHash>

namespace contacts {

class ContactsV2BasicMerger : public ContactsV2Merger {
public:
    // Incoming values overwrite stored ones; otherwise only missing keys are added.
    static constexpr qint32 overwriteMode = 1;

    void setRule(qint32 rule, ContactV2Storage* storage) override;
    bool incomming(const QList<ContactRef>& list, ContactV2Storage* source, MergeLists& out) override;
    bool remove(const QList<ContactRef>& list, ContactV2Storage* storage) override;

    static bool merge(const ContactRef& source, const ContactRef& target, qint32 mode);
    static SubaccountRef matchSubAccount(const SubaccountRef& item, QList<SubaccountRef>& candidates);

private:
    ContactRef smartMerge(const QList<QUrl>& keys, MergeLists& out);

    QHash<QUrl, ContactRef> contactsBySource;
    QHash<QString, qint32> rules;
};

} // namespace contacts
