/*
 * Turns pairs of call item and display name into stored contacts with one subaccount each. Entries
 * gather while a batch is open and otherwise go straight to innerCommit(), where both ways meet.
 * The store is held weakly, so a commit fails once it is gone.
 */
#include "contacts/ContactsV2InjectorImpl.h"

#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/ContactsCore.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"

namespace contacts {

ContactsV2InjectorImpl::ContactsV2InjectorImpl(std::weak_ptr<ContactsCore> store)
    : contactsStore(std::move(store))
{
}

// Starting again while a batch is open discards the entries gathered so far.
void ContactsV2InjectorImpl::beginBatch() { batch.emplace(); }

bool ContactsV2InjectorImpl::comitBatch()
{
    const QList<Entry> entries = batch.value_or(QList<Entry>());
    // The batch is closed before committing, so it is over even when the commit fails.
    batch.reset();
    return innerCommit(entries);
}

bool ContactsV2InjectorImpl::simpleInject(const QString& callItem, const QString& displayName, const QVariantMap& extra)
{
    if (!callItem.contains(QLatin1Char(':')))
        core::ProgrammingError::raise("No callitem type prefix?");
    if (batch) {
        batch->append({callItem, displayName, extra});
        return true;
    }
    return innerCommit({{callItem, displayName, extra}});
}

bool ContactsV2InjectorImpl::innerCommit(const QList<Entry>& entries)
{
    LOGI("ContactsV2InjectorImpl commit begin");
    const auto store = contactsStore.lock();
    if (!store)
        return false;
    const auto finder = store->callItemFinder();
    bool ok = true;
    for (const Entry& entry : entries) {
        // The finder is asked without the scheme: "sip:bob@host" is looked up as "bob@host".
        const QString raw = entry.callItem.mid(entry.callItem.indexOf(QLatin1Char(':')) + 1);
        // A known item is skipped without counting as a failure.
        if (finder && finder->find(raw)) {
            LOGI("  ignoring %@", entry.callItem);
            continue;
        }
        auto contact = ContactV2::create();
        // Splits at the first blank only: "Anna Maria Berg" becomes first name "Anna" and last
        // name "Maria Berg".
        const qsizetype blank = entry.displayName.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            contact->setFirstName(entry.displayName);
        } else {
            contact->setFirstName(entry.displayName.left(blank));
            contact->setLastName(entry.displayName.mid(blank + 1));
        }
        auto item = std::make_shared<ContactV2Subaccount>();
        item->setCallItem(entry.callItem);
        contact->addSubaccount(item);
        // store() stands first in the condition so that later entries are still stored after one
        // has failed.
        ok = store->store(contact) && ok;
        LOGI("  adding %@ as %@", entry.callItem, entry.displayName);
    }
    LOGI("ContactsV2InjectorImpl commit end");
    return ok;
}

} // namespace contacts
