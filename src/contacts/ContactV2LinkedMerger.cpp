/*
 * Sorts incoming contacts into added and changed ones. Those without links are added at once; a
 * linked one is attached to the first partner found in this batch or the finder, and is added only
 * if there is none. If A and B link each other and arrive in that order, A finds nobody and is
 * added, then B finds A in the batch and is attached to it.
 */
#include "contacts/ContactV2LinkedMerger.h"

#include "contacts/ContactV2ByIdFinder.h"

#include <QHash>

namespace contacts {

ContactV2LinkedMerger::ContactV2LinkedMerger(FinderSource finder)
    : finderSource(std::move(finder))
{
}

bool ContactV2LinkedMerger::incomming(const QList<ContactRef>& list, ContactV2Storage*, MergeLists& out)
{
    const auto finder = finderSource ? finderSource() : nullptr;
    const auto known = [&](const QUrl& uid) { return finder ? finder->findContact(uid) : nullptr; };
    QHash<QUrl, ContactRef> batch;
    bool resolved = false;
    for (const ContactRef& contact : list) {
        if (!contact->hasLinkedContacts()) {
            out.added.append(contact);
            continue;
        }
        const QUrl uid = contact->uid();
        // A linked contact whose uid was already met is dropped here, reported neither as added
        // nor as changed.
        if (batch.contains(uid) || known(uid))
            continue;
        batch.insert(uid, contact);
        bool linked = false;
        // linkedContacts returns a copy, so clearing the contact's links inside the loop does not
        // disturb it.
        for (const ContactV2::Link& link : contact->linkedContacts()) {
            const QUrl* linkUid = std::get_if<QUrl>(&link);
            if (!linkUid)
                continue;
            ContactRef other = batch.value(*linkUid);
            if (!other)
                other = known(*linkUid);
            if (!other || other == contact || other->uid() == uid)
                continue;
            other->resolveContactLink(uid, contact);
            contact->removeContactLinks();
            // A partner already listed is not reported twice.
            if (!out.added.contains(other) && !out.changed.contains(other) && known(other->uid()))
                out.changed.append(other);
            linked = true;
            resolved = true;
            break;
        }
        if (!linked)
            out.added.append(contact);
    }
    return resolved;
}

} // namespace contacts
