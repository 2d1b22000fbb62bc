#pragma once
// A named set of contacts (the favourites are one). Members are contacts or items; a group read
// from its storage holds its members' uids until the store finds their contacts, and keeps a uid
// whose contact has not arrived yet, so no member is lost to the order in which storages report.
#include "contacts/ContactV2.h"

#include <QMutex>

namespace contacts {

class ContactV2Group : public QObject, public core::Describable {
    Q_OBJECT
public:
    struct Member {
        SubaccountRef item; // a contact or an item, once known
        QUrl pending; // the uid of a member not known yet
        QUrl key() const { return item ? item->uid() : pending; }
    };

    ContactV2Group() = default;
    explicit ContactV2Group(const QList<QUrl>& rawMembers);

    bool threadSafe() const { return mutex != nullptr; }
    void setThreadSafe(bool safe);

    QString displayName() const;
    void setDisplayName(const QString& name);

    void addObject(const SubaccountRef& member);
    void addObjects(const QList<SubaccountRef>& members);
    void removeObject(const SubaccountRef& member);
    // Takes out a member, known or not, by its uid.
    void removeObject(const QUrl& uid);
    bool contains(const QUrl& uid) const;
    QList<Member> objects() const;
    QList<QUrl> pendingMembers() const;
    // The pending member becomes the item.
    void resolve(const QUrl& uid, const SubaccountRef& item);

    QUrl uid() const;
    void setUid(const QUrl& uid);

    // Equal by uid; groups without one only to themselves.
    bool sameAs(const ContactV2Group& other) const;
    QString description() const override;

private:
    class Lock;
    std::unique_ptr<QMutex> mutex;
    mutable QMutex uidLock;
    QString name;
    QList<Member> members;
    QUrl groupUid;
};

using GroupRef = std::shared_ptr<ContactV2Group>;

} // namespace contacts
