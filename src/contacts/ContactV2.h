#pragma once
// A contact: its own data (names, company, default item) and its ordered callable items, the
// source keys of the storages that hold it, and links to other contacts that are the same person.
#include "contacts/ContactV2Subaccount.h"

#include <QList>

#include <variant>

namespace contacts {

class ContactV2 : public ContactV2Subaccount, public std::enable_shared_from_this<ContactV2> {
    Q_OBJECT
public:
    // Contacts only live in shared pointers: a contact is its own parent.
    static std::shared_ptr<ContactV2> create();

    bool threadSafe() const { return mutex != nullptr; }
    void setThreadSafe(bool safe);

    QList<SubaccountRef> subAccounts() const;
    // Drops the cached pictures of the contact's uid and its items' uids; or asks them afresh.
    void cleanupAvatars() const;
    void invalidateAvatars() const;
    // Adding an item the contact already holds is a programming error.
    void addSubaccount(const SubaccountRef& item);
    void addSubaccounts(const QList<SubaccountRef>& items);
    // Items with a uid leave their call item in "cv2rs", for the store's index.
    void removeSubaccount(const SubaccountRef& item);
    void removeSubaccounts(const QList<SubaccountRef>& items);
    // Puts the item at the place of `before` (another item of the contact); the items between
    // shift by one. Nothing changes when either is not the contact's.
    void moveSubaccount(const SubaccountRef& item, const SubaccountRef& before);
    qint64 defaultSubAccIndex() const { return value(keys::defaultIndex).toLongLong(); }
    void setDefaultSubAccIndex(qint64 index) { setValue(keys::defaultIndex, QVariant(qlonglong(index))); }
    SubaccountRef defaultSubAccount() const;

    QString firstName() const override { return value(keys::firstName).toString(); }
    void setFirstName(const QString& name) { setValue(keys::firstName, name.isNull() ? QVariant() : name); }
    QString lastName() const override { return value(keys::lastName).toString(); }
    void setLastName(const QString& name) { setValue(keys::lastName, name.isNull() ? QVariant() : name); }
    QString company() const override { return value(keys::company).toString(); }
    void setCompany(const QString& name) { setValue(keys::company, name.isNull() ? QVariant() : name); }
    QString displayName() const override;

    // The default item's presence; the pair form prefers the first item with a SIP address.
    int presenceStatus() const override;
    QString presenceStatusText() const override;
    void presenceStatus(int* status, QString* text) const override;
    bool subscribedToPresence() const override;
    void setSubscribedToPresence(bool subscribed) const override;

    QList<QUrl> sourceKeys() const;
    void setSourceKeys(const QList<QUrl>& keys);
    void addSourceKey(const QUrl& key);
    void removeSourceKey(const QUrl& key);
    // The first source key of the scheme, or an empty URL.
    QUrl sourceKeyOf(const QString& scheme) const;

    // A link is a uid until it is resolved into the contact; a resolved link does not keep its
    // contact alive, so two contacts linking each other are no cycle.
    using Link = std::variant<QUrl, std::weak_ptr<ContactV2>>;
    void addContactLink(const QUrl& uid);
    void resolveContactLink(const QUrl& uid, const std::shared_ptr<ContactV2>& contact);
    bool hasLinkedContacts() const;
    QList<Link> linkedContacts() const;
    QList<std::shared_ptr<ContactV2>> resolvedLinks() const;
    void removeContactLinks();

    std::shared_ptr<ContactV2> copy() const;
    // Becomes a copy of the other while keeping its own identity and lock.
    void inject(const ContactV2& other);

    bool sameAs(const ContactV2Subaccount& other) const override;
    QString description() const override;

    QRecursiveMutex* ownLock() const override { return mutex.get(); }

private:
    std::unique_ptr<QRecursiveMutex> mutex;
    QList<SubaccountRef> items;
    QList<QUrl> sources;
    std::optional<QList<Link>> links;
};

using ContactRef = std::shared_ptr<ContactV2>;

// Contacts are equal by uid: "contains" and "remove" of lists by that rule.
bool containsContact(const QList<ContactRef>& list, const ContactRef& contact);
qsizetype removeContact(QList<ContactRef>& list, const ContactRef& contact);

} // namespace contacts
