#pragma once
// The interfaces between the contacts store and its storages, observers and extra-info store.
#include "contacts/ContactV2Group.h"

#include <optional>

namespace contacts {

class ContactV2Storage;
class ContactV2GroupStorage;

// Hears of the store's contact list; called while the store holds its items lock.
class ContactV2Observer {
public:
    virtual ~ContactV2Observer() = default;
    virtual void onContactsChanged(const QList<ContactRef>& list) { (void)list; }
    virtual void onAddContacts(const QList<ContactRef>& list) { (void)list; }
    virtual void onRemoveContacts(const QList<ContactRef>& list) { (void)list; }
};

// What storages report to the store, on whatever thread they read on.
class CV2SourceDelegate {
public:
    virtual ~CV2SourceDelegate() = default;
    virtual void onAddContacts(const QList<ContactRef>& list, ContactV2Storage* source) = 0;
    // Nothing: every contact that holds a source key of the source's scheme.
    virtual void onRemoveContacts(const std::optional<QList<ContactRef>>& list, ContactV2Storage* source) = 0;
};

class CV2GroupSourceDelegate {
public:
    virtual ~CV2GroupSourceDelegate() = default;
    virtual void onAddGroups(const QList<GroupRef>& list, ContactV2GroupStorage* source) = 0;
    virtual void onRemoveGroups(const std::optional<QList<GroupRef>>& list, ContactV2GroupStorage* source) = 0;
};

// Extra key/value information for contacts, kept for a storage that cannot hold it itself.
class StorageFulfiller {
public:
    virtual ~StorageFulfiller() = default;
    // False (logged) when not everything was written.
    virtual bool storeExtraInfo(const QVariantMap& info, const QUrl& uid, quint64 marker) = 0;
    virtual void loadExtraInfoInto(QVariantMap& info, const QUrl& uid, quint64 marker) = 0;
    // An empty uid: everything of the marker.
    virtual bool removeDataFor(const QUrl& uid, quint64 marker) = 0;
    virtual bool remapExtraInfoForUid(const QUrl& oldUid, const QUrl& newUid, quint64 marker) = 0;
    virtual qint32 mode() const = 0;
    virtual void setMode(qint32 mode) = 0;
};

class ContactV2Storage {
public:
    virtual ~ContactV2Storage() = default;
    virtual void loadAll() = 0;
    // False, logged, when the contact could not be written; a storage that keeps a contact it
    // did not hold yet adds a source key of its scheme.
    virtual bool storeOrUpdate(const ContactRef& contact) = 0;
    virtual bool remove(const ContactRef& contact) = 0;
    virtual QString sourceScheme() const = 0;
    void setObserver(CV2SourceDelegate* delegate) { sourceObserver = delegate; }
    CV2SourceDelegate* observer() const { return sourceObserver; }
    void setFulfiller(std::shared_ptr<StorageFulfiller> extra) { extraInfo = std::move(extra); }
    std::shared_ptr<StorageFulfiller> fulfiller() const { return extraInfo; }

private:
    CV2SourceDelegate* sourceObserver = nullptr;
    std::shared_ptr<StorageFulfiller> extraInfo;
};

class ContactV2GroupStorage {
public:
    virtual ~ContactV2GroupStorage() = default;
    virtual void loadAll() = 0;
    virtual bool storeOrUpdate(const GroupRef& group) = 0;
    virtual bool remove(const GroupRef& group) = 0;
    virtual QString sourceScheme() const = 0;
    void setObserver(CV2GroupSourceDelegate* delegate) { groupObserver = delegate; }
    CV2GroupSourceDelegate* observer() const { return groupObserver; }

private:
    CV2GroupSourceDelegate* groupObserver = nullptr;
};

} // namespace contacts
