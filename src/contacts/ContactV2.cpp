/*
 * Implements a contact that is itself an item and holds further items, source keys and links to
 * other contacts. A contact must be owned by a shared_ptr, because items are tied to it through
 * shared_from_this; create also makes it its own parent. A link starts as a uid and becomes a weak
 * reference once resolved, which also brings over copies of the other contact's items. The list
 * getters return copies taken under the guard, so callers can walk them while the contact changes.
 */
#include "contacts/ContactV2.h"

#include "contacts/AvatarsManager.h"
#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"

#include <QCoreApplication>

namespace contacts {

ContactRef ContactV2::create()
{
    auto contact = std::make_shared<ContactV2>();
    contact->parentRef = contact;
    return contact;
}

// The mutex is recursive, so a guarded method can call another one on the same thread. The switch
// takes no lock itself and belongs before the contact is shared between threads.
void ContactV2::setThreadSafe(bool safe)
{
    if (safe && !mutex)
        mutex = std::make_unique<QRecursiveMutex>();
    else if (!safe)
        mutex.reset();
}

QList<SubaccountRef> ContactV2::subAccounts() const
{
    Guard guard(*this);
    return items;
}

void ContactV2::addSubaccount(const SubaccountRef& item)
{
    Guard guard(*this);
    const QUrl uid = item->uid();
    // An item is a duplicate when it is the same object, or has the same non-empty uid as an item
    // already parented here. Items without a uid can be added side by side.
    for (const SubaccountRef& held : items)
        if (held == item || (!uid.isEmpty() && held->uid() == uid && held->parentContact().get() == this))
            core::ProgrammingError::raise("Shoulden't be added twice!");
    item->setParentContact(shared_from_this());
    items.append(item);
}

void ContactV2::addSubaccounts(const QList<SubaccountRef>& list)
{
    for (const SubaccountRef& item : list)
        addSubaccount(item);
}

void ContactV2::removeSubaccount(const SubaccountRef& item) { removeSubaccounts({item}); }

void ContactV2::moveSubaccount(const SubaccountRef& item, const SubaccountRef& before)
{
    Guard guard(*this);
    const qsizetype from = items.indexOf(item);
    const qsizetype to = items.indexOf(before);
    if (from < 0 || to < 0 || from == to)
        return;
    items.move(from, to);
}

// Notes the call items of removed items under removedItems, but only for those that have a uid;
// items not held are ignored. The key is written only if it existed or something was noted, so
// other contacts do not gain an empty list.
void ContactV2::removeSubaccounts(const QList<SubaccountRef>& list)
{
    Guard guard(*this);
    QStringList removed = values.value(keys::removedItems).toStringList();
    const bool hadList = values.contains(keys::removedItems);
    for (const SubaccountRef& item : list) {
        if (items.removeIf([&](const SubaccountRef& held) { return held == item; }) == 0)
            continue;
        if (!item->uid().isEmpty())
            removed.append(item->callItem());
    }
    if (hadList || !removed.isEmpty())
        values.insert(keys::removedItems, removed);
}

SubaccountRef ContactV2::defaultSubAccount() const
{
    Guard guard(*this);
    const qint64 index = defaultSubAccIndex();
    // An index out of range falls back to the first item; a contact without items yields null.
    if (index >= 0 && index < items.size())
        return items.at(index);
    return items.isEmpty() ? nullptr : items.first();
}

QString ContactV2::displayName() const
{
    const QString name = firstName() + QLatin1Char(' ') + lastName();
    // The joining space alone has length 1, so this means both names are empty.
    if (name.size() <= 1)
        return QCoreApplication::translate("contacts", "UNNAMED");
    return name;
}

QList<QUrl> ContactV2::sourceKeys() const
{
    Guard guard(*this);
    return sources;
}

void ContactV2::setSourceKeys(const QList<QUrl>& keys)
{
    Guard guard(*this);
    sources = keys;
}

void ContactV2::addSourceKey(const QUrl& key)
{
    Guard guard(*this);
    if (!sources.contains(key))
        sources.append(key);
}

void ContactV2::removeSourceKey(const QUrl& key)
{
    Guard guard(*this);
    sources.removeAll(key);
}

QUrl ContactV2::sourceKeyOf(const QString& scheme) const
{
    Guard guard(*this);
    for (const QUrl& key : sources)
        if (key.scheme() == scheme)
            return key;
    return {};
}

namespace {
QUrl uidOfLink(const ContactV2::Link& link)
{
    // An unresolved link is its uid; a resolved one whose contact is gone gives an empty uid.
    if (const QUrl* url = std::get_if<QUrl>(&link))
        return *url;
    const auto contact = std::get<std::weak_ptr<ContactV2>>(link).lock();
    return contact ? contact->uid() : QUrl();
}
} // namespace

void ContactV2::addContactLink(const QUrl& uid)
{
    Guard guard(*this);
    if (uid.isEmpty())
        return;
    if (!links)
        links.emplace();
    // Both forms are compared by uid, so a link already resolved is not added again as a uid.
    for (const Link& link : *links)
        if (uidOfLink(link) == uid)
            return;
    links->append(uid);
}

// Swaps the uid for a weak reference, so two contacts linked to each other do not keep each other
// alive, and copies the items whose call item is new here. It does nothing unless the uid is still
// held in unresolved form, so repeating the call adds no further copies.
void ContactV2::resolveContactLink(const QUrl& uid, const ContactRef& contact)
{
    Guard guard(*this);
    if (!links || !contact)
        return;
    auto it = std::find_if(links->begin(), links->end(), [&](const Link& link) {
        const QUrl* url = std::get_if<QUrl>(&link);
        return url && *url == uid;
    });
    if (it == links->end())
        return;
    *it = std::weak_ptr<ContactV2>(contact);
    QStringList mine;
    for (const SubaccountRef& item : items)
        mine.append(item->callItem());
    for (const SubaccountRef& theirs : contact->subAccounts()) {
        if (mine.contains(theirs->callItem()))
            continue;
        auto copy = std::make_shared<ContactV2Subaccount>();
        copy->setUid(theirs->uid());
        QVariantMap data = theirs->data();
        data.insert(keys::copiedFrom, contact->uid());
        copy->setData(data);
        copy->setParentContact(shared_from_this());
        items.append(copy);
        // With "a" held and "a", "b", "b" offered, only one "b" is copied, because each copy joins
        // this list.
        mine.append(copy->callItem());
    }
}

bool ContactV2::hasLinkedContacts() const
{
    Guard guard(*this);
    return links && !links->isEmpty();
}

QList<ContactV2::Link> ContactV2::linkedContacts() const
{
    Guard guard(*this);
    return links.value_or(QList<Link>());
}

QList<ContactRef> ContactV2::resolvedLinks() const
{
    // Unresolved links and those whose contact is gone are left out.
    QList<ContactRef> out;
    for (const Link& link : linkedContacts())
        if (const auto* weak = std::get_if<std::weak_ptr<ContactV2>>(&link))
            if (auto contact = weak->lock())
                out.append(contact);
    return out;
}

void ContactV2::removeContactLinks()
{
    Guard guard(*this);
    links.reset();
}

ContactRef ContactV2::copy() const
{
    Guard guard(*this);
    auto copy = create();
    copy->setUid(uid());
    copy->values = values;
    copy->sources = sources;
    copy->links = links.value_or(QList<Link>());
    // addSubaccount gives each copied item the new contact as its parent.
    for (const SubaccountRef& item : items)
        copy->addSubaccount(item->copyItem());
    return copy;
}

// Overwrites what this contact holds with the other's content while the object itself stays, so
// existing references see the new state. Items already here are dropped, not merged.
void ContactV2::inject(const ContactV2& other)
{
    LOGW("Ctx injecting: %@ \n into: %@", other.description(), description());
    Guard guard(*this);
    values = other.data();
    sources = other.sourceKeys();
    links = other.linkedContacts();
    setUid(other.uid());
    items.clear();
    for (const SubaccountRef& item : other.subAccounts()) {
        auto copy = item->copyItem();
        copy->setParentContact(shared_from_this());
        items.append(copy);
    }
}

bool ContactV2::sameAs(const ContactV2Subaccount& other) const
{
    if (this == &other)
        return true;
    const auto* contact = dynamic_cast<const ContactV2*>(&other);
    if (!contact)
        return false;
    // Two distinct contacts without a uid do not match, even if their data is equal.
    const QUrl mine = uid();
    return !mine.isEmpty() && mine == contact->uid();
}

QString ContactV2::description() const
{
    QStringList itemTexts;
    for (const SubaccountRef& item : subAccounts())
        itemTexts.append(item->description());
    QStringList keyTexts;
    for (const QUrl& key : sourceKeys())
        keyTexts.append(key.toString());
    QStringList linkTexts;
    for (const Link& link : linkedContacts())
        linkTexts.append(uidOfLink(link).toString());
    return core::format("[ContactV2 sourceKeys:%@, uid:%@, data:%@, subAccounts:%@, linkedContacts:{%@}]",
                        keyTexts.join(QLatin1Char(',')), uid().toString(), QVariant(data()),
                        itemTexts.join(QLatin1Char(',')), linkTexts.join(QLatin1Char(',')));
}

// Matches the same object or an equal uid, so a copy with the same uid is found as well. Neither
// the contact nor a list entry may be null.
bool containsContact(const QList<ContactRef>& list, const ContactRef& contact)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const ContactRef& c) { return c == contact || c->sameAs(*contact); });
}

qsizetype removeContact(QList<ContactRef>& list, const ContactRef& contact)
{
    return list.removeIf([&](const ContactRef& c) { return c == contact || c->sameAs(*contact); });
}

// The items have uids of their own, so these are passed along with the contact's.
void ContactV2::cleanupAvatars() const
{
    QList<QUrl> uids{uid()};
    for (const SubaccountRef& item : subAccounts())
        uids << item->uid();
    if (const auto manager = core::Askable::require(contacts::kAvatarMgrInstance))
        manager->cleanupCacheFor(uids);
}

void ContactV2::invalidateAvatars() const
{
    avatarInvalidate();
    for (const SubaccountRef& item : subAccounts())
        item->avatarInvalidate();
}

} // namespace contacts
