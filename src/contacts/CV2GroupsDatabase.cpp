/*
 * Keeps groups in one table, each as a header row with the display name and one row per member,
 * tied together by the group id. That id is also the number in the group's "cgrdb" uid, so the uid
 * alone leads from a group in memory to its rows. Storing replaces the header and members together
 * in one transaction; loading starts from the headers and collects the members of each for the
 * observer.
 */
#include "contacts/CV2GroupsDatabase.h"

#include "contacts/ContactsDatabase.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"

namespace contacts {

namespace {
const QString table = ContactsDatabase::groupsTable;
// These values are stored in the "type" column, so changing them would make existing rows
// unreadable.
constexpr int headerRow = 1;
constexpr int memberRow = 0;
} // namespace

CV2GroupsDatabase::CV2GroupsDatabase(std::shared_ptr<ContactsDatabase> database, platform::UserDefaults* userDefaults)
    : db(std::move(database))
    , defaults(userDefaults)
{
}

// Gives -1 for a foreign scheme or a uid without a usable number. 0 is a valid group id, so
// callers test for below zero.
qint64 CV2GroupsDatabase::groupIdOf(const QUrl& uid)
{
    if (uid.scheme() != scheme)
        return -1;
    const auto id = idOfUid(uid);
    return id && *id >= 0 ? *id : -1;
}

QUrl CV2GroupsDatabase::uidOf(qint64 id) { return QUrl(QStringLiteral("cgrdb://%1").arg(id)); }

qint64 CV2GroupsDatabase::nextFreeGroupId()
{
    // Never below an id the table already uses, whatever the counter says.
    qint64 next = defaults ? defaults->integer(counterKey) : 0;
    const QList<QVariantMap> top = db->load({{"type", headerRow}}, table, {QStringLiteral("-groupId")}, 1);
    if (!top.isEmpty())
        next = std::max(next, top.first().value("groupId").toLongLong() + 1);
    // This counter holds the next free id, unlike the contacts' counter, which holds the last one
    // given. With a counter of 3 and a highest table id of 5, the result is 6 and the counter
    // becomes 7.
    if (defaults)
        defaults->setObject(counterKey, QVariant(qlonglong(next + 1)));
    return next;
}

void CV2GroupsDatabase::loadAll()
{
    QList<GroupRef> groups;
    for (const QVariantMap& header : db->load({{"type", headerRow}}, table, {QStringLiteral("primKey")}, 0)) {
        const qint64 id = header.value("groupId").toLongLong();
        // If two headers share an id, the one with the lower primKey supplies the name and the
        // later one is ignored.
        if (std::any_of(groups.cbegin(), groups.cend(), [&](const GroupRef& g) { return g->uid() == uidOf(id); }))
            continue;
        QList<QUrl> members;
        for (const QVariantMap& row : db->load({{"groupId", id}, {"type", memberRow}}, table)) {
            // Strict parsing makes malformed text invalid, and a plain word such as "bob" parses
            // but has no scheme. Either is left out while the rest of the group still loads.
            const QUrl member(row.value("data").toString(), QUrl::StrictMode);
            if (!row.value("data").toString().isEmpty() && member.isValid() && !member.scheme().isEmpty())
                members.append(member);
        }
        auto group = std::make_shared<ContactV2Group>(members);
        group->setUid(uidOf(id));
        group->setDisplayName(header.value("data").toString());
        groups.append(group);
    }
    if (observer())
        observer()->onAddGroups(groups, this);
}

bool CV2GroupsDatabase::storeOrUpdate(const GroupRef& group)
{
    qint64 id = groupIdOf(group->uid());
    // A uid with an id is not enough to be known: the table must also hold a header for it.
    const bool known = id >= 0 && !db->load({{"type", headerRow}, {"groupId", id}}, table, {}, 1).isEmpty();
    if (!known) {
        if (id < 0) {
            id = nextFreeGroupId();
            group->setUid(uidOf(id));
        } else if (defaults && defaults->integer(counterKey) <= id) {
            // The group keeps the id it came with, so the counter has to move past it. Id 8 with a
            // counter of 5 sets it to 9, and 8 is not given to another group even after this one
            // is removed.
            defaults->setObject(counterKey, QVariant(qlonglong(id + 1)));
        }
    }
    QStringList memberTexts;
    for (const ContactV2Group::Member& member : group->objects())
        if (!member.key().isEmpty())
            memberTexts.append(member.key().toString());
    const bool ok = db->transaction([&] {
        // Header and member rows share the group id, so one delete clears both, including members
        // no longer in the group.
        if (!db->exec(QStringLiteral("DELETE FROM \"groups\" WHERE groupId=?"), {id}))
            return false;
        if (db->insert({{"type", headerRow}, {"groupId", id}, {"data", group->displayName()}}, table) < 0)
            return false;
        for (const QString& text : memberTexts)
            if (db->insert({{"type", memberRow}, {"groupId", id}, {"data", text}}, table) < 0)
                return false;
        return true;
    });
    if (!ok)
        LOGE("CV2GroupsDatabase: group %@ was not stored", group->uid().toString());
    return ok;
}

bool CV2GroupsDatabase::remove(const GroupRef& group)
{
    const qint64 id = groupIdOf(group->uid());
    // A group without an id here has no rows to delete, which counts as success.
    const bool ok = id < 0 || db->exec(QStringLiteral("DELETE FROM \"groups\" WHERE groupId=?"), {id});
    if (observer())
        observer()->onRemoveGroups(QList<GroupRef>{group}, this);
    return ok;
}

bool CV2GroupsDatabase::removeAll()
{
    const bool ok = db->exec(QStringLiteral("DELETE FROM \"groups\""));
    if (observer())
        observer()->onRemoveGroups(std::nullopt, this);
    return ok;
}

} // namespace contacts
