/*
 * Holds an ordered member list in which an entry is either a known object or a uid still waiting
 * for one, and compares both through Member::key. A uid is entered at construction, and resolve or
 * addObject later fills the same entry, so the member keeps its place. The list and name are
 * guarded by an optional mutex, the group's uid by a separate one that is always present.
 */
#include "contacts/ContactV2Group.h"

#include "core/Format.h"
#include "core/ProgrammingError.h"

namespace contacts {

// Does nothing for a group without a mutex. The mutex is not recursive, so a method holding this
// guard must not call another that takes it.
class ContactV2Group::Lock {
public:
    explicit Lock(const ContactV2Group& group)
        : mutex(group.mutex.get())
    {
        if (mutex)
            mutex->lock();
    }
    ~Lock()
    {
        if (mutex)
            mutex->unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    QMutex* mutex;
};

ContactV2Group::ContactV2Group(const QList<QUrl>& rawMembers)
{
    for (const QUrl& uid : rawMembers)
        if (!uid.isEmpty() && !contains(uid))
            members.append(Member{nullptr, uid});
}

// The mutex is swapped without any lock, so call this while no other thread is using the group.
void ContactV2Group::setThreadSafe(bool safe)
{
    if (safe && !mutex)
        mutex = std::make_unique<QMutex>();
    else if (!safe)
        mutex.reset();
}

QString ContactV2Group::displayName() const
{
    Lock guard(*this);
    return name;
}

void ContactV2Group::setDisplayName(const QString& newName)
{
    Lock guard(*this);
    name = newName;
}

void ContactV2Group::addObject(const SubaccountRef& member)
{
    if (!member)
        core::ProgrammingError::raise("Unsupported type !");
    Lock guard(*this);
    const QUrl key = member->uid();
    // Objects without a uid match by identity alone, so two of them can stand side by side. A
    // match is replaced in place, which also turns a pending uid into a known member.
    for (Member& held : members)
        if (held.item == member || (!key.isEmpty() && held.key() == key)) {
            held.item = member;
            return;
        }
    members.append(Member{member, {}});
}

// The lock is taken anew for each member, so another thread can see the list partly added.
void ContactV2Group::addObjects(const QList<SubaccountRef>& list)
{
    for (const SubaccountRef& member : list)
        addObject(member);
}

void ContactV2Group::removeObject(const SubaccountRef& member)
{
    Lock guard(*this);
    const QUrl key = member ? member->uid() : QUrl();
    members.removeIf([&](const Member& held) { return held.item == member || (!key.isEmpty() && held.key() == key); });
}

void ContactV2Group::removeObject(const QUrl& uid)
{
    Lock guard(*this);
    members.removeIf([&](const Member& held) { return held.key() == uid; });
}

bool ContactV2Group::contains(const QUrl& uid) const
{
    Lock guard(*this);
    return std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.key() == uid; });
}

QList<ContactV2Group::Member> ContactV2Group::objects() const
{
    Lock guard(*this);
    return members;
}

QList<QUrl> ContactV2Group::pendingMembers() const
{
    Lock guard(*this);
    QList<QUrl> out;
    for (const Member& m : members)
        if (!m.item)
            out.append(m.pending);
    return out;
}

void ContactV2Group::resolve(const QUrl& uid, const SubaccountRef& item)
{
    Lock guard(*this);
    for (Member& m : members)
        if (!m.item && m.pending == uid) {
            m.item = item;
            m.pending.clear();
        }
}

QUrl ContactV2Group::uid() const
{
    QMutexLocker guard(&uidLock);
    return groupUid;
}

void ContactV2Group::setUid(const QUrl& uid)
{
    QMutexLocker guard(&uidLock);
    groupUid = uid;
}

bool ContactV2Group::sameAs(const ContactV2Group& other) const
{
    if (this == &other)
        return true;
    const QUrl mine = uid();
    return !mine.isEmpty() && mine == other.uid();
}

QString ContactV2Group::description() const
{
    QStringList keys;
    // objects() returns a copy and releases the lock, so displayName() can take it again below.
    for (const Member& m : objects())
        keys.append(m.key().toString());
    return core::format("[ContactV2Group uid:%@, name:%@, threadSafe:%d, objects:%@]", uid().toString(), displayName(),
                        int(threadSafe()), keys.join(QLatin1Char(',')));
}

} // namespace contacts
