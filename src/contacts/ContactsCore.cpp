/*
 * Gathers contacts and groups from their storages into one list each and tells observers what
 * changed in the contacts. Calls must come in the order setup(), bind(), finalize(): parts are
 * built, then connected, then loaded. Storages report through onAddContacts() and its siblings,
 * where contacts are normalised, merged and listed before observers hear of them; store() and
 * removeAndDelete() carry changes the other way, into the storages. One recursive lock guards the
 * lists and indexes, a second one the observers.
 */
#include "contacts/ContactsCore.h"

#include "contacts/CV2GroupsDatabase.h"
#include "contacts/ContactV2ByCallItemFinder.h"
#include "contacts/ContactV2ByIdFinder.h"
#include "contacts/Fulfiller.h"
#include "core/Log.h"

namespace contacts {

ContactsCore::ContactsCore(ContactsEnvironment environment)
    : env(std::move(environment))
    , normalizerBlk(&ContactsCore::defaultNormalizer)
{
}

ContactsCore::~ContactsCore()
{
    // Storages first: a recheck still running reports into this store.
    storages.clear();
}

void ContactsCore::setup(const ContactsCoreCfg& config)
{
    cfg = config;
    // A function rather than the index itself, because byId is created only in finalize(), after
    // the parts that receive env. It has to be set before the loops below pass env on.
    env.idFinder = [this] { return idFinder(); };
    favoriteGroupStorage = std::make_shared<CV2GroupsDatabase>(env.database, env.defaults);
    extraInfo = std::make_shared<Fulfiller>(env.database);
    for (const QString& name : cfg.ctxStorageClasses) {
        auto storage = ContactsParts::makeStorage(name, env);
        storage->setFulfiller(extraInfo);
        storages.push_back(storage);
        LOGI("ContactsCore adding storage:%@", name);
    }
    for (const QString& name : cfg.ctxMergerClasses) {
        mergers.push_back(ContactsParts::makeMerger(name, env));
        LOGI("ContactsCore adding merger:%@", name);
    }
}

// Has to run after setup(), which creates favoriteGroupStorage, and before finalize(), whose
// loadAll() calls would otherwise have no observer to report to.
void ContactsCore::bind()
{
    for (const auto& storage : storages)
        storage->setObserver(this);
    favoriteGroupStorage->setObserver(this);
}

// The order matters. Contacts load first, so that the uid index starts from a filled list; groups
// load next, when onAddGroups() can already resolve members through byId. A favourites group is
// created only if no loaded group took that role.
void ContactsCore::finalize()
{
    for (const auto& storage : storages)
        storage->loadAll();
    {
        QMutexLocker guard(&lock);
        byId = std::make_shared<ContactV2ByIdFinder>(contactList, true, &lock);
    }
    addContactsObserver(byId);
    {
        QMutexLocker guard(&lock);
        for (const auto& storage : groupStorages())
            storage->loadAll();
        if (!favoritesGroup) {
            // In the list at once, so the favourites can be used before the next start.
            auto group = std::make_shared<ContactV2Group>();
            group->setUid(QUrl(QStringLiteral("%1://0").arg(favoriteGroupStorage->sourceScheme())));
            group->setThreadSafe(cfg.groupThreadSafe);
            favoriteGroupStorage->storeOrUpdate(group);
            favoritesGroup = group;
            groupList.append(group);
        }
        byCallItem = std::make_shared<ContactV2ByCallItemFinder>(contactList, &lock);
    }
    addContactsObserver(byCallItem);
}

QList<ContactRef> ContactsCore::contacts() const
{
    QMutexLocker guard(&lock);
    return contactList;
}

QList<GroupRef> ContactsCore::groups() const
{
    QMutexLocker guard(&lock);
    return groupList;
}

GroupRef ContactsCore::favorites() const
{
    QMutexLocker guard(&lock);
    return favoritesGroup;
}

std::shared_ptr<ContactV2ByIdFinder> ContactsCore::idFinder() const
{
    QMutexLocker guard(&lock);
    return byId;
}

std::shared_ptr<ContactV2ByCallItemFinder> ContactsCore::callItemFinder() const
{
    QMutexLocker guard(&lock);
    return byCallItem;
}

void ContactsCore::addContactsObserver(const std::shared_ptr<ContactV2Observer>& observer)
{
    QMutexLocker guard(&observerLock);
    contactsObservers.add(observer);
}

void ContactsCore::removeContactsObserver(const std::shared_ptr<ContactV2Observer>& observer)
{
    QMutexLocker guard(&observerLock);
    contactsObservers.remove(observer);
}

std::vector<std::shared_ptr<ContactV2Observer>> ContactsCore::observers() const
{
    QMutexLocker guard(&observerLock);
    return contactsObservers.snapshot();
}

// Works on a snapshot, so an observer may add or remove observers during its call; the change
// counts from the next announcement. The snapshot's strong references keep the observers alive
// meanwhile. The items lock is taken anew for each observer, so another thread can change the list
// between two calls.
void ContactsCore::announce(void (ContactV2Observer::*call)(const QList<ContactRef>&), const QList<ContactRef>& list)
{
    if (list.isEmpty())
        return;
    for (const auto& observer : observers()) {
        QMutexLocker guard(&lock);
        ((*observer).*call)(list);
    }
}

std::shared_ptr<ContactV2Storage> ContactsCore::instanceOfStorage(const QString& scheme) const
{
    for (const auto& storage : storages)
        if (storage->sourceScheme() == scheme)
            return storage;
    return nullptr;
}

QList<std::shared_ptr<ContactV2GroupStorage>> ContactsCore::groupStorages() const
{
    // With groups on or off, the favourites storage is the one group storage there is.
    return {favoriteGroupStorage};
}

bool ContactsCore::canBeAccepted(const ContactRef& contact)
{
    const QList<SubaccountRef> items = contact->subAccounts();
    // The empty check is needed because all_of() is true for an empty range.
    return !items.isEmpty()
        && std::all_of(items.cbegin(), items.cend(), [](const SubaccountRef& i) { return !i->callItem().isEmpty(); });
}

void ContactsCore::setCallItemNormalizer(Normalizer normalizer) { normalizerBlk = std::move(normalizer); }

// For example, "gsm:+1 (23)" loses the space and the brackets and comes back as "gsm:+123" with
// changed set. "gsm:abc" keeps nothing after its four-character prefix, so remove is set instead.
// A bare "gsm:" has nothing to drop and stays as it is, like items of other schemes.
ContactsCore::Normalized ContactsCore::defaultNormalizer(const QString& item)
{
    Normalized out{item, false, false};
    if (item.size() < 4 || !item.startsWith(QLatin1String("gsm")))
        return out;
    QString kept = item.left(4);
    bool dropped = false;
    for (qsizetype i = 4; i < item.size(); ++i) {
        const QChar c = item.at(i);
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
            || c == QLatin1Char('#') || c == QLatin1Char('*');
        if (allowed)
            kept += c;
        else
            dropped = true;
    }
    if (!dropped)
        return out;
    if (kept.size() == 4) {
        out.remove = true;
        return out;
    }
    out.item = kept;
    out.changed = true;
    return out;
}

// Leaves remove untouched for an empty item or when no normalizer is set, so the caller must
// initialise it to false.
QString ContactsCore::normalizeCallItem(const QString& item, bool* remove) const
{
    if (item.isEmpty() || !normalizerBlk)
        return item;
    const Normalized result = normalizerBlk(item);
    if (remove)
        *remove = result.remove;
    return result.changed ? result.item : item;
}

// Returns the listed objects, not the ones passed in, because a match by sameAs() can be a
// different instance and observers know the listed one.
QList<ContactRef> ContactsCore::takeFromList(const QList<ContactRef>& list)
{
    QMutexLocker guard(&lock);
    QList<ContactRef> taken;
    for (const ContactRef& contact : list)
        for (qsizetype i = contactList.size() - 1; i >= 0; --i) {
            // A reference into the list, not to be used after removeAt() below. The loop runs
            // backwards so that a removal does not shift the positions still to be visited.
            const ContactRef& held = contactList.at(i);
            if (held == contact || held->sameAs(*contact)) {
                if (!taken.contains(held))
                    taken.append(held);
                contactList.removeAt(i);
            }
        }
    return taken;
}

// A pending member is known to its group only by uid, which can mean a whole contact or one of its
// items. Each break ends the search at the first match, so a uid is resolved once per pass.
void ContactsCore::resolvePendingMembers(const QList<ContactRef>& arrived)
{
    QMutexLocker guard(&lock);
    for (const GroupRef& group : groupList)
        for (const QUrl& uid : group->pendingMembers())
            for (const ContactRef& contact : arrived) {
                if (contact->uid() == uid) {
                    group->resolve(uid, contact);
                    break;
                }
                const auto items = contact->subAccounts();
                const auto item = std::find_if(items.cbegin(), items.cend(),
                                               [&](const SubaccountRef& i) { return i->uid() == uid; });
                if (item != items.cend()) {
                    group->resolve(uid, *item);
                    break;
                }
            }
}

// Normalises the items first, so that mergers and indexes see one spelling of a number, then lets
// the mergers sort the contacts into added, absorbed and changed. Observers hear of the result
// only after the list has been updated.
void ContactsCore::onAddContacts(const QList<ContactRef>& list, ContactV2Storage* source)
{
    QList<ContactRef> incoming;
    for (const ContactRef& contact : list) {
        contact->setThreadSafe(cfg.contactThreadSafe);
        QList<SubaccountRef> marked;
        const QList<SubaccountRef> items = contact->subAccounts();
        for (const SubaccountRef& item : items) {
            const QString callItem = item->callItem();
            if (callItem.isEmpty())
                continue;
            bool remove = false;
            const QString normalized = normalizeCallItem(callItem, &remove);
            if (remove)
                marked.append(item);
            else if (normalized != callItem)
                item->setCallItem(normalized);
        }
        if (!marked.isEmpty()) {
            contact->removeSubaccounts(marked);
            // Nothing to take out of the index: these items were never in it.
            contact->setValue(keys::removedItems, QVariant());
            // Normalising left the contact without items, so it is dropped; one that arrived with
            // no items does not get here and stays.
            if (contact->subAccounts().isEmpty())
                continue;
        }
        incoming.append(contact);
    }

    MergeLists out;
    QList<ContactRef> replaced;
    {
        QMutexLocker guard(&lock);
        if (mergers.empty()) {
            out.added = incoming;
        } else {
            // The first merger that returns true ends the round, so their order in the settings
            // decides who is asked first.
            for (const auto& merger : mergers)
                if (merger->incomming(incoming, source, out))
                    break;
        }
        QList<ContactRef> appended;
        for (const ContactRef& contact : out.added) {
            if (appended.contains(contact) || contactList.contains(contact))
                continue;
            // The same contact reported again: the new one takes the old one's place.
            replaced += takeFromList({contact});
            contactList.append(contact);
            appended.append(contact);
        }
        out.added = appended;
        replaced += takeFromList(out.absorbed);
    }
    resolvePendingMembers(out.added);
    // Removals go out first: a replaced contact and its successor can share a uid, and an index
    // told in the other order could drop the new entry.
    announce(&ContactV2Observer::onRemoveContacts, replaced);
    announce(&ContactV2Observer::onAddContacts, out.added);
    announce(&ContactV2Observer::onContactsChanged, out.changed);
}

// No list means that the source's contacts are all gone, whereas an empty list removes nothing.
// Targets are only collected in the loops and taken out at the end, because contactList is being
// iterated.
void ContactsCore::onRemoveContacts(const std::optional<QList<ContactRef>>& list, ContactV2Storage* source)
{
    QList<ContactRef> targets;
    {
        QMutexLocker guard(&lock);
        if (!list) {
            const QString scheme = source ? source->sourceScheme() : QString();
            for (const ContactRef& contact : contactList)
                if (!contact->sourceKeyOf(scheme).isEmpty())
                    targets.append(contact);
        } else {
            for (const ContactRef& contact : *list) {
                bool listed = false;
                for (const ContactRef& held : contactList)
                    if (held == contact || held->sameAs(*contact)) {
                        targets.append(held);
                        listed = true;
                    }
                // A contact that another storage also holds only loses this storage's key.
                if (!listed)
                    for (const ContactRef& held : contactList)
                        if (held->sourceKeys().contains(contact->uid()) && held->sourceKeys().size() > 1)
                            held->removeSourceKey(contact->uid());
            }
        }
        for (const auto& merger : mergers)
            for (const auto& storage : storages)
                merger->remove(targets, storage.get());
    }
    announce(&ContactV2Observer::onRemoveContacts, takeFromList(targets));
}

bool ContactsCore::store(const ContactRef& contact)
{
    LOGV("Begin Store ctx: %@", contact->description());
    contact->setThreadSafe(cfg.contactThreadSafe || contact->threadSafe());
    {
        QMutexLocker guard(&lock);
        if (contact->sourceKeys().isEmpty() && !contactList.contains(contact)) {
            contactList.append(contact);
            LOGI("Adding new contact to contacts core: %@", contact->description());
        }
        // Items removed since the last store() leave the call-item index here. The note is then
        // cleared, so that the next call does not remove them again.
        const QVariant removed = contact->value(keys::removedItems);
        if (removed.isValid()) {
            if (byCallItem)
                byCallItem->removeCallItems(removed.toStringList(), contact);
            contact->setValue(keys::removedItems, QVariant());
        }
    }
    bool ok = true;
    // The call stands left of && so that a failure in one storage does not keep the later ones
    // from being written.
    for (const auto& storage : storages)
        ok = storage->storeOrUpdate(contact) && ok;
    if (contact->uid().isEmpty() && !contact->sourceKeys().isEmpty())
        contact->setUid(contact->sourceKeys().first());
    {
        QMutexLocker guard(&lock);
        // Refreshed before the general announcement, so that an observer looking up a number there
        // meets the updated index. The index is null until finalize().
        if (byCallItem)
            byCallItem->onContactsChanged({contact});
    }
    announce(&ContactV2Observer::onContactsChanged, {contact});
    LOGV("End store ctx: %@", contact->description());
    return ok;
}

bool ContactsCore::removeAndDelete(const ContactRef& contact)
{
    bool ok = true;
    for (const auto& storage : storages) {
        // Read before the calls below, which may drop the key. A storage that did not hold the
        // contact can fail without making the result false.
        const bool held = !contact->sourceKeyOf(storage->sourceScheme()).isEmpty();
        {
            QMutexLocker guard(&lock);
            for (const auto& merger : mergers)
                merger->remove({contact}, storage.get());
        }
        if (!storage->remove(contact) && held)
            ok = false;
    }
    // Without source keys the contact counts as new, so a later store() lists it again.
    contact->setSourceKeys({});
    announce(&ContactV2Observer::onRemoveContacts, takeFromList({contact}));
    return ok;
}

void ContactsCore::onAddGroups(const QList<GroupRef>& list, ContactV2GroupStorage* source)
{
    QMutexLocker guard(&lock);
    for (const GroupRef& group : list) {
        if (byId)
            for (const QUrl& uid : group->pendingMembers())
                if (auto item = byId->find(uid))
                    group->resolve(uid, item);
        group->setThreadSafe(cfg.groupThreadSafe);
        if (!favoritesGroup && source == favoriteGroupStorage.get())
            favoritesGroup = group;
        const bool listed = std::any_of(groupList.cbegin(), groupList.cend(),
                                        [&](const GroupRef& g) { return g == group || g->sameAs(*group); });
        if (!listed)
            groupList.append(group);
    }
    // Gives members that the index did not find a second chance, above all when byId does not
    // exist yet. The nested locking works because the lock is recursive.
    resolvePendingMembers(contactList);
}

// No list clears the groups, favourites included. The source plays no part, which is why
// removeAndDeleteGroup() can pass null.
void ContactsCore::onRemoveGroups(const std::optional<QList<GroupRef>>& list, ContactV2GroupStorage*)
{
    QMutexLocker guard(&lock);
    if (!list) {
        groupList.clear();
        favoritesGroup.reset();
        return;
    }
    for (const GroupRef& group : *list) {
        groupList.removeIf([&](const GroupRef& g) { return g == group || g->sameAs(*group); });
        if (favoritesGroup && (favoritesGroup == group || favoritesGroup->sameAs(*group))) {
            favoritesGroup.reset();
            LOGW("Favorites group was released");
        }
    }
}

// The group is listed before it is written and stays listed when the write fails; the result
// speaks only for the storage.
bool ContactsCore::storeGroup(const GroupRef& group)
{
    {
        QMutexLocker guard(&lock);
        const bool listed = std::any_of(groupList.cbegin(), groupList.cend(),
                                        [&](const GroupRef& g) { return g == group || g->sameAs(*group); });
        if (!listed)
            groupList.append(group);
    }
    bool ok = true;
    for (const auto& storage : groupStorages())
        ok = storage->storeOrUpdate(group) && ok;
    return ok;
}

bool ContactsCore::removeAndDeleteGroup(const GroupRef& group)
{
    bool ok = true;
    for (const auto& storage : groupStorages())
        ok = storage->remove(group) && ok;
    onRemoveGroups(QList<GroupRef>{group}, nullptr);
    return ok;
}

GroupRef ContactsCore::groupById(const QUrl& uid) const
{
    QMutexLocker guard(&lock);
    for (const GroupRef& group : groupList)
        if (group->uid() == uid)
            return group;
    return nullptr;
}

} // namespace contacts
