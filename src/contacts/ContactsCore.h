#pragma once
// The contacts store: builds the storages and mergers its settings name (from a fixed list),
// loads them once, and keeps one merged, observed list of contacts, the groups with the
// favourites, and the uid and call-item indexes, all under its recursive items lock. Observers
// are called under that lock, on the thread on which a storage reported.
#include "contacts/ContactsCoreCfg.h"
#include "contacts/ContactsParts.h"

#include "core/WeakList.h"

#include <QMutex>

namespace contacts {

class CV2GroupsDatabase;
class ContactV2ByCallItemFinder;
class ContactV2ByIdFinder;
class Fulfiller;

class ContactsCore : public QObject, public CV2SourceDelegate, public CV2GroupSourceDelegate {
    Q_OBJECT
public:
    struct Normalized {
        QString item;
        bool changed = false;
        bool remove = false;
    };
    using Normalizer = std::function<Normalized(const QString&)>;

    // The database and the defaults must be given; the address book may be missing.
    explicit ContactsCore(ContactsEnvironment environment);
    ~ContactsCore() override;

    // The boot phases: parts built from the settings, observers set, everything loaded.
    void setup(const ContactsCoreCfg& config);
    void bind();
    void finalize();

    QRecursiveMutex& itemsLock() const { return lock; }
    QList<ContactRef> contacts() const;
    QList<GroupRef> groups() const;
    GroupRef favorites() const;
    const ContactsCoreCfg& config() const { return cfg; }
    // Nothing while the store has no address book.
    std::shared_ptr<platform::AddressBook> addressBook() const { return env.addressBook; }

    void addContactsObserver(const std::shared_ptr<ContactV2Observer>& observer);
    void removeContactsObserver(const std::shared_ptr<ContactV2Observer>& observer);

    // False when a storage could not write the contact (each failure logged).
    bool store(const ContactRef& contact);
    bool removeAndDelete(const ContactRef& contact);
    bool storeGroup(const GroupRef& group);
    bool removeAndDeleteGroup(const GroupRef& group);
    GroupRef groupById(const QUrl& uid) const;

    // The first contact storage of the scheme, else a group storage of it.
    std::shared_ptr<ContactV2Storage> instanceOfStorage(const QString& scheme) const;
    template <class T> std::shared_ptr<T> storage() const
    {
        for (const auto& s : storages)
            if (auto typed = std::dynamic_pointer_cast<T>(s))
                return typed;
        return nullptr;
    }
    std::shared_ptr<CV2GroupsDatabase> favoritesStorage() const { return favoriteGroupStorage; }
    std::shared_ptr<Fulfiller> fulfiller() const { return extraInfo; }
    std::shared_ptr<ContactV2ByIdFinder> idFinder() const;
    std::shared_ptr<ContactV2ByCallItemFinder> callItemFinder() const;

    static bool canBeAccepted(const ContactRef& contact);
    void setCallItemNormalizer(Normalizer normalizer);
    // Keeps the item when there is nothing to do; `remove` is set for an item to drop.
    QString normalizeCallItem(const QString& item, bool* remove) const;
    // Phone numbers keep their scheme, digits, "+", "#" and "*".
    static Normalized defaultNormalizer(const QString& item);

    void onAddContacts(const QList<ContactRef>& list, ContactV2Storage* source) override;
    void onRemoveContacts(const std::optional<QList<ContactRef>>& list, ContactV2Storage* source) override;
    void onAddGroups(const QList<GroupRef>& list, ContactV2GroupStorage* source) override;
    void onRemoveGroups(const std::optional<QList<GroupRef>>& list, ContactV2GroupStorage* source) override;

private:
    std::vector<std::shared_ptr<ContactV2Observer>> observers() const;
    void announce(void (ContactV2Observer::*call)(const QList<ContactRef>&), const QList<ContactRef>& list);
    QList<std::shared_ptr<ContactV2GroupStorage>> groupStorages() const;
    void resolvePendingMembers(const QList<ContactRef>& arrived);
    QList<ContactRef> takeFromList(const QList<ContactRef>& list);

    ContactsEnvironment env;
    ContactsCoreCfg cfg;
    mutable QRecursiveMutex lock;
    mutable QRecursiveMutex observerLock;
    QList<ContactRef> contactList;
    QList<GroupRef> groupList;
    GroupRef favoritesGroup;
    std::vector<std::shared_ptr<ContactV2Storage>> storages;
    std::shared_ptr<CV2GroupsDatabase> favoriteGroupStorage;
    std::vector<std::shared_ptr<ContactsV2Merger>> mergers;
    std::shared_ptr<Fulfiller> extraInfo;
    std::shared_ptr<ContactV2ByIdFinder> byId;
    std::shared_ptr<ContactV2ByCallItemFinder> byCallItem;
    core::WeakList<ContactV2Observer> contactsObservers;
    Normalizer normalizerBlk;
};

} // namespace contacts
