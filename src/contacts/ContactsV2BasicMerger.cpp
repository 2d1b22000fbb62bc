/*
 * Keeps an index from source key to contact and uses it to sort each incoming batch into added,
 * changed and absorbed contacts. For each contact, incomming() looks up all its keys: none known
 * makes it new, all leading to one contact merges it there, and anything else goes through
 * smartMerge() first, which leaves a single target. merge() then joins the contact data and pairs
 * the subaccounts through matchSubAccount(). The index must follow every fold, because later
 * contacts, even in the same batch, are resolved through it.
 */
#include "contacts/ContactsV2BasicMerger.h"

namespace contacts {

namespace {

// Overwriting or not matters only for keys both sides have. With target {a:1} and incoming {a:2,
// b:3}, overwriteMode gives {a:2, b:3} and any other mode gives {a:1, b:3}. No mode removes a key.
void mergeData(ContactV2Subaccount& target, const QVariantMap& incoming, qint32 mode)
{
    QVariantMap data = target.data();
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it)
        if (mode == ContactsV2BasicMerger::overwriteMode || !data.contains(it.key()))
            data.insert(it.key(), it.value());
    target.setData(data);
}

void note(QList<ContactRef>& list, const ContactRef& contact)
{
    if (!list.contains(contact))
        list.append(contact);
}

} // namespace

void ContactsV2BasicMerger::setRule(qint32 rule, ContactV2Storage* storage)
{
    rules.insert(storage->sourceScheme(), rule);
}

bool ContactsV2BasicMerger::incomming(const QList<ContactRef>& list, ContactV2Storage* source, MergeLists& out)
{
    // Without a source, or with no rule set for its scheme, the mode is 0: stored values win and
    // only missing keys are filled in.
    const qint32 mode = source ? rules.value(source->sourceScheme(), 0) : 0;
    for (const ContactRef& contact : list) {
        const QList<QUrl> keys = contact->sourceKeys();
        qsizetype known = 0;
        QList<ContactRef> leadsTo;
        for (const QUrl& key : keys)
            if (const ContactRef held = contactsBySource.value(key)) {
                ++known;
                if (!leadsTo.contains(held))
                    leadsTo.append(held);
            }
        // A contact without source keys also lands here: it is added but leaves no index entry, so
        // no later contact can be matched to it.
        if (known == 0) {
            for (const QUrl& key : keys)
                contactsBySource.insert(key, contact);
            out.added.append(contact);
            continue;
        }
        // Keys that lead to several contacts fold them into one, known or not.
        const ContactRef target = known == keys.size() && leadsTo.size() == 1 ? leadsTo.first() : smartMerge(keys, out);
        // The held object itself was reported again, so there is nothing to fold into it.
        if (target == contact)
            continue;
        merge(contact, target, mode);
        for (const QUrl& key : keys)
            target->addSourceKey(key);
        // A target that was added earlier in this same batch ends up in both added and changed.
        note(out.changed, target);
    }
    return true;
}

// Needs at least one known key, otherwise the returned master is null. The first known key in list
// order picks the master. Take keys A, B, C with A leading to x, B to y and C unknown: y folds
// into x, all keys of y are redirected to x, and C is then entered for x as well.
ContactRef ContactsV2BasicMerger::smartMerge(const QList<QUrl>& keys, MergeLists& out)
{
    ContactRef master;
    for (const QUrl& key : keys) {
        const ContactRef held = contactsBySource.value(key);
        if (!held)
            continue;
        if (!master) {
            master = held;
            continue;
        }
        // Two keys may lead to the same contact, also because an earlier round of this loop
        // redirected one of them.
        if (held == master)
            continue;
        // Mode 0 keeps the master's own values whatever rule the source has; the rule applies only
        // to the incoming contact.
        merge(held, master, 0);
        // Every key of the folded contact now leads to the master, and it leaves the list.
        for (const QUrl& other : held->sourceKeys()) {
            contactsBySource.insert(other, master);
            master->addSourceKey(other);
        }
        // The folded contact may have been added or changed earlier in this batch; left in those
        // lists it would be reported as live and absorbed at once.
        out.added.removeAll(held);
        out.changed.removeAll(held);
        note(out.absorbed, held);
    }
    for (const QUrl& key : keys)
        if (!contactsBySource.contains(key))
            contactsBySource.insert(key, master);
    return master;
}

bool ContactsV2BasicMerger::merge(const ContactRef& source, const ContactRef& target, qint32 mode)
{
    mergeData(*target, source->data(), mode);
    // A working copy: matchSubAccount() takes each match out of it, so what remains after the loop
    // are the source's unmatched items.
    QList<SubaccountRef> candidates = source->subAccounts();
    for (const SubaccountRef& item : target->subAccounts())
        if (const SubaccountRef match = matchSubAccount(item, candidates))
            mergeData(*item, match->data(), mode);
    for (const SubaccountRef& left : candidates) {
        // A copy, so the source keeps its own items and an item is never held twice.
        const SubaccountRef copy = left->copyItem();
        const bool held
            = std::any_of(target->subAccounts().cbegin(), target->subAccounts().cend(),
                          [&](const SubaccountRef& i) { return !copy->uid().isEmpty() && i->uid() == copy->uid(); });
        if (!held)
            target->addSubaccount(copy);
    }
    return true;
}

// Tries three rules from strict to loose over all candidates: the same non-empty call item, then
// equal data, then data with no key in common. By the last rule {a:1} pairs with {b:2} but not
// with {a:3}, and a candidate with empty data always fits. The match is removed from the list, so
// it cannot pair with a second item.
SubaccountRef ContactsV2BasicMerger::matchSubAccount(const SubaccountRef& item, QList<SubaccountRef>& candidates)
{
    const auto takeIf = [&](const std::function<bool(const SubaccountRef&)>& rule) -> SubaccountRef {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            if (rule(candidates.at(i)))
                return candidates.takeAt(i);
        return nullptr;
    };
    const QString callItem = item->callItem();
    if (!callItem.isEmpty())
        if (auto found = takeIf([&](const SubaccountRef& c) { return c->callItem() == callItem; }))
            return found;
    const QVariantMap data = item->data();
    if (auto found = takeIf([&](const SubaccountRef& c) { return c->data() == data; }))
        return found;
    return takeIf([&](const SubaccountRef& c) {
        const QVariantMap other = c->data();
        return std::none_of(other.keyBegin(), other.keyEnd(), [&](const QString& key) { return data.contains(key); });
    });
}

bool ContactsV2BasicMerger::remove(const QList<ContactRef>& list, ContactV2Storage* storage)
{
    if (!storage)
        return true;
    const QString scheme = storage->sourceScheme();
    // Only keys of this storage's scheme are dropped; a contact also known under another scheme
    // can still be found by those keys.
    for (const ContactRef& contact : list)
        for (const QUrl& key : contact->sourceKeys())
            if (key.scheme() == scheme) {
                contactsBySource.remove(key);
                break;
            }
    return true;
}

} // namespace contacts
