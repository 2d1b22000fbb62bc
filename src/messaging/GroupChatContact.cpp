/*
 * Keeps the state of one group chat in memory and reads it from, or writes it to, rows of the
 * GroupChatMessage table that share its chatId. Construction sets the id first, because the
 * message list and the party string are derived from it, then restores name, owner and members
 * from stored rows, or asks the manager for them. A fresh info document replaces that state
 * through setGroupChatInfo, which also orders the members for display. The fields share one
 * recursive lock, so a locked method may call another that locks; the message list is handed out
 * as a shared pointer and has a lock of its own.
 */
#include "messaging/GroupChatContact.h"

#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "messaging/FromToTransformer.h"
#include "messaging/GroupChatManager.h"
#include "messaging/Keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <sqlite3.h>

namespace messaging {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Passed to execSQL along with each statement that names its table as ":table".
const QMetaObject* table() { return &GroupChatMessage::staticMetaObject; }

// Empty text, malformed JSON and a top-level array all give nullopt, so callers need a single
// check.
std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Looked up on each call instead of being kept, and may be null, which callers test for.
std::shared_ptr<GroupChatManager> manager() { return core::Askable::askFor(messaging::kGroupChatMgr); }

} // namespace

GroupChatContact::GroupChatContact(qint64 chatId)
    : id(chatId)
{
    // Reads the id through chatId(), so the id has to be set by the initializer above.
    list = groupChatProgressiveList();
    party = partyForChatId(chatId);
    if (const auto p = provider())
        maximumMembers = p->getMaximumParticipantsValue();
    // Comes last because it may ask the manager for the chat's info, by which time the other
    // fields are filled.
    loadGroupChatInfo();
}

// Chat 42 gets the address "gc:42@", with nothing after the '@' and an empty display part.
QString GroupChatContact::partyForChatId(qint64 chatId)
{
    return FromToTransformer::encode(QStringLiteral("gc:%1@").arg(chatId), QString());
}

// Reduces a party string, an address or a bare login to the text before '@'. "Bob <sip:bob@host>"
// is cut to "sip:bob@host", then "bob@host", then "bob"; a login without '@' comes back whole.
QString GroupChatContact::userPartOf(const QString& loginOrAddress)
{
    QString user = FromToTransformer::sipUrlOf(loginOrAddress).trimmed();
    if (user.isEmpty())
        user = loginOrAddress.trimmed();
    // Needs both brackets in the right order; otherwise the text is left as it is.
    if (const qsizetype open = user.indexOf(QLatin1Char('<')), close = user.indexOf(QLatin1Char('>'));
        open >= 0 && close > open)
        user = user.mid(open + 1, close - open - 1);
    for (const QLatin1String scheme : {QLatin1String("sips:"), QLatin1String("sip:")})
        if (user.startsWith(scheme, Qt::CaseInsensitive)) {
            user = user.mid(scheme.size());
            // One scheme at most is removed; going on would test the already shortened text again.
            break;
        }
    const qsizetype at = user.indexOf(QLatin1Char('@'));
    return at >= 0 ? user.left(at) : user;
}

// Compares user parts, so the host plays no role, while letter case does. An empty own login
// matches nobody; without that test it would equal an empty argument.
bool GroupChatContact::isOwnLogin(const QString& loginOrAddress)
{
    const QString me = userPartOf(GroupChatManager::myLogin());
    return !me.isEmpty() && userPartOf(loginOrAddress) == me;
}

std::shared_ptr<GroupChatProviderProtocol> GroupChatContact::provider() const
{
    const auto m = manager();
    return m ? m->provider() : nullptr;
}

qint64 GroupChatContact::chatId() const
{
    Guard guard(lock);
    return id;
}

// Changes the id alone: later queries use it, while the party string and message list keep what
// they were given before.
void GroupChatContact::setChatId(qint64 value)
{
    Guard guard(lock);
    id = value;
}

QString GroupChatContact::chatName() const
{
    Guard guard(lock);
    return name;
}

void GroupChatContact::setChatName(const QString& value)
{
    Guard guard(lock);
    name = value;
    // The name is also written into the stored info document, if there is one. Only "gs" is
    // replaced, so the members and other keys of that document survive. Without a stored row, or
    // with one that does not parse, the new name lives in memory alone.
    const auto info = core::AutoSerializer::loadSingleData<GroupChatMessage>(
        {{QStringLiteral("chatId"), id}, {QStringLiteral("type"), int(gcmtInfo)}});
    if (!info)
        return;
    std::optional<QJsonObject> object = jsonObject(info->text());
    if (!object)
        return;
    object->insert(QStringLiteral("gs"), value);
    info->setText(QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact)));
    core::AutoSerializer::storeOrUpdateData(info.get());
}

QVariantList GroupChatContact::participantsArray() const
{
    Guard guard(lock);
    return participants;
}

QVariantMap GroupChatContact::contactsDict() const
{
    Guard guard(lock);
    return contacts;
}

void GroupChatContact::setContactsDict(const QVariantMap& value)
{
    Guard guard(lock);
    contacts = value;
}

QString GroupChatContact::ownerLogin() const
{
    Guard guard(lock);
    return owner;
}

void GroupChatContact::setOwnerLogin(const QString& value)
{
    Guard guard(lock);
    owner = value;
}

int GroupChatContact::state() const
{
    Guard guard(lock);
    return state_;
}

void GroupChatContact::setState(int value)
{
    Guard guard(lock);
    state_ = value;
}

QString GroupChatContact::encodedFromTo() const
{
    Guard guard(lock);
    return party;
}

void GroupChatContact::setEncodedFromTo(const QString& value)
{
    Guard guard(lock);
    party = value;
}

QDateTime GroupChatContact::dateOfCreation() const
{
    Guard guard(lock);
    return created;
}

void GroupChatContact::setDateOfCreation(const QDateTime& value)
{
    Guard guard(lock);
    created = value;
}

qint64 GroupChatContact::maximumMembersCount() const
{
    Guard guard(lock);
    return maximumMembers;
}

void GroupChatContact::setMaximumMembersCount(qint64 value)
{
    Guard guard(lock);
    maximumMembers = value;
}

QString GroupChatContact::debugError() const
{
    Guard guard(lock);
    return error;
}

void GroupChatContact::setDebugError(const QString& value)
{
    Guard guard(lock);
    error = value;
}

std::shared_ptr<ProgressiveGroupChatList> GroupChatContact::messages() const
{
    Guard guard(lock);
    return list;
}

void GroupChatContact::setMessages(const std::shared_ptr<ProgressiveGroupChatList>& value)
{
    Guard guard(lock);
    list = value;
}

// The newest row is the last one, because the list is built from keys in ascending time.
GroupChatMessageRef GroupChatContact::latestMessage() const
{
    const auto rows = messages();
    if (!rows)
        return nullptr;
    // Held over both the count and the fetch, so that the index taken from the count still fits
    // when it is used.
    std::lock_guard guard(rows->lock());
    const qint64 count = rows->count();
    return count > 0 ? rows->objectAtIndex(count - 1) : nullptr;
}

QDateTime GroupChatContact::latestDate() const
{
    const GroupChatMessageRef latest = latestMessage();
    // The row's time is in seconds and the factor is applied before the cast, so 12.5 becomes
    // 12500 ms. A chat without rows gives an invalid date.
    return latest ? QDateTime::fromMSecsSinceEpoch(qint64(latest->time() * 1000)) : QDateTime();
}

QString GroupChatContact::displayName() const
{
    Guard guard(lock);
    // Turns a null name into an empty, non-null string.
    return name.isNull() ? QString(QLatin1String("")) : name;
}

// Collects primary keys only, oldest first, which latestMessage relies on. Info rows are left out
// by the type list, since they hold the chat's JSON document and not something to show. Returns a
// new list and leaves the current one in place.
std::shared_ptr<ProgressiveGroupChatList> GroupChatContact::groupChatProgressiveList() const
{
    QList<qint64> keys;
    core::AutoSerializer::execSQL(
        QStringLiteral("SELECT primKey FROM :table WHERE chatId=? AND (type=? OR type=? OR type=? OR type=? OR "
                       "type=?) ORDER BY time ASC"),
        {chatId(), int(gcmtCreate), int(gcmtMessage), int(gcmtJoin), int(gcmtLeave), int(gcmtWait)}, table(),
        [&keys](sqlite3_stmt* statement) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                keys << sqlite3_column_int64(statement, 0);
        });
    return std::make_shared<ProgressiveGroupChatList>(keys);
}

// Fills in state from the database, for a chat that has neither name nor members yet and whose id
// is not negative. The lock is taken in short stretches, so it is not held during the queries or
// the manager's request.
void GroupChatContact::loadGroupChatInfo()
{
    const qint64 chat = chatId();
    {
        Guard guard(lock);
        if (!name.isEmpty() || !participants.isEmpty() || chat < 0)
            return;
    }
    const auto creation = core::AutoSerializer::loadSingleData<GroupChatMessage>(
        {{QStringLiteral("type"), int(gcmtCreate)}, {QStringLiteral("chatId"), chat}});
    if (creation) {
        Guard guard(lock);
        // An empty title in the creation row leaves the name as it is.
        if (!creation->text().isEmpty())
            name = creation->text();
        owner = creation->fromWho();
    }
    QString info;
    // Newest first, and the callback steps once, so the latest info row wins.
    core::AutoSerializer::execSQL(
        QStringLiteral("SELECT text FROM :table WHERE chatId=? AND type=? ORDER BY time DESC"), {chat, int(gcmtInfo)},
        table(), [&info](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                if (const auto* text = sqlite3_column_text(statement, 0))
                    info = QString::fromUtf8(reinterpret_cast<const char*>(text));
        });
    // A stored document is used without asking again. With only a creation row the manager is
    // asked for the info; with neither row nothing is requested.
    if (!info.isEmpty())
        setGroupChatInfoInternal(info);
    else if (creation)
        if (const auto m = manager())
            m->getGroupChatInfo(chat);
}

// Takes just the members, in their stored order, and looks up no contacts. A document without "gm"
// leaves the present members untouched.
void GroupChatContact::setGroupChatInfoInternal(const QString& infoJson)
{
    const std::optional<QJsonObject> object = jsonObject(infoJson);
    if (!object || !object->contains(QStringLiteral("gm")))
        return;
    Guard guard(lock);
    participants = object->value(QStringLiteral("gm")).toArray().toVariantList();
}

void GroupChatContact::setGroupChatParticipantsFromArray(const QVariantList& members)
{
    // An empty list counts as no information and keeps the members already known.
    if (members.isEmpty())
        return;
    Guard guard(lock);
    participants = members;
}

// Replaces name, owner, creation date and members together under one lock, so other threads see
// either the old state or the new one. A key missing from the document empties its field. Nothing
// is stored here.
void GroupChatContact::setGroupChatInfo(const QString& infoJson)
{
    const std::optional<QJsonObject> object = jsonObject(infoJson);
    if (!object) {
        LOGW("Group chat info of %ld is not a JSON object, ignored", chatId());
        return;
    }
    const auto p = provider();
    QVariantList members;
    if (object->value(QStringLiteral("gm")).isArray())
        members = object->value(QStringLiteral("gm")).toArray().toVariantList();
    QDateTime when = QDateTime::fromString(object->value(QStringLiteral("ts")).toString(),
                                           QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // The text carries no zone and is parsed as local time; setting the zone keeps the clock
    // reading and declares it UTC, so 10:00:00 stays 10:00:00 instead of being shifted.
    if (when.isValid())
        when.setTimeZone(QTimeZone::utc());

    Guard guard(lock);
    name = object->value(QStringLiteral("gs")).toString();
    owner = object->value(QStringLiteral("go")).toString();
    created = when;
    participants.clear();
    if (p)
        for (const QVariant& member : members) {
            const QString login = member.toMap().value(QStringLiteral("l")).toString();
            const QVariant contact = p->findContactWithLogin(login);
            // A login the provider does not know adds no entry, and one found earlier stays.
            if (!core::isEmptyValue(contact))
                contacts.insert(login, contact);
        }
    // The contact's sort name, or the "dn" of the document when there is no contact or its sort
    // name is empty.
    const auto sortName = [&](const QVariantMap& member) {
        const QString login = member.value(QStringLiteral("l")).toString();
        QString sort;
        if (p && contacts.contains(login))
            sort = p->getSortName(contacts.value(login));
        return sort.isEmpty() ? member.value(QStringLiteral("dn")).toString() : sort;
    };
    // The owner comes first, the user's own entry last, the others between them by name without
    // regard to case. With owner carl and own login bob, the members bob, dave, carl, ann become
    // carl, ann, dave, bob. Being oneself is tested before owning, so a user who owns the chat is
    // still last. Equal names keep the document's order.
    std::stable_sort(members.begin(), members.end(), [&](const QVariant& a, const QVariant& b) {
        const QVariantMap left = a.toMap(), right = b.toMap();
        const QString l = left.value(QStringLiteral("l")).toString(), r = right.value(QStringLiteral("l")).toString();
        const bool leftIsMe = isOwnLogin(l), rightIsMe = isOwnLogin(r);
        if (leftIsMe != rightIsMe)
            return rightIsMe;
        // Without the check for an empty owner, a member lacking "l" would pass as the owner.
        const bool leftOwns = !owner.isEmpty() && l == owner, rightOwns = !owner.isEmpty() && r == owner;
        if (leftOwns != rightOwns)
            return leftOwns;
        return sortName(left).compare(sortName(right), Qt::CaseInsensitive) < 0;
    });
    participants = members;
}

// The contact's sort name goes before the name in the member list. If a login is listed twice the
// later entry wins, and an unknown login gives an empty string.
QString GroupChatContact::getDisplayNameForLogin(const QString& login) const
{
    if (login.isEmpty())
        return {};
    const auto p = provider();
    Guard guard(lock);
    if (p && contacts.contains(login)) {
        const QString sort = p->getSortName(contacts.value(login));
        if (!sort.isEmpty())
            return sort;
    }
    QString found;
    for (const QVariant& member : participants)
        if (member.toMap().value(QStringLiteral("l")).toString() == login)
            found = member.toMap().value(QStringLiteral("dn")).toString();
    return found;
}

QString GroupChatContact::stringWithLogins() const
{
    Guard guard(lock);
    // The keys are the logins a contact was found for, in sorted order, such as "ann;bob"; members
    // without a contact do not appear.
    return contacts.keys().join(QLatin1Char(';'));
}

// Counts in the database, not in the loaded list; a query that yields no row gives 0.
qint64 GroupChatContact::countOfUnreadMessages() const
{
    qint64 count = 0;
    core::AutoSerializer::execSQL(
        QStringLiteral("SELECT count(*) FROM :table WHERE confirmed=? AND chatId=? AND state=? AND(type=? OR type=?)"),
        {false, chatId(), int(gcmsReceived), int(gcmtMessage), int(gcmtWait)}, table(),
        [&count](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
        });
    return count;
}

void GroupChatContact::markAllMessagesAsRead()
{
    // Covers both types that countOfUnreadMessages counts, and join and leave rows as well.
    core::AutoSerializer::execSQL(
        QStringLiteral("UPDATE :table SET confirmed=? where chatId=? AND (type=? OR type=? OR type=? OR type=?)"),
        {true, chatId(), int(gcmtMessage), int(gcmtJoin), int(gcmtLeave), int(gcmtWait)}, table());
    if (const auto rows = messages())
        rows->markAllMessagesAsRead();
}

void GroupChatContact::removeAllMessages()
{
    // Creation and info rows stay, so loadGroupChatInfo can still restore the chat's name and
    // members.
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE chatId=? AND type=?"),
                                  {chatId(), int(gcmtMessage)}, table());
    if (const auto rows = messages())
        rows->filterUsingPredicate([](const GroupChatMessageRef& row) { return row->type() == gcmtMessage; });
}

void GroupChatContact::removeChat()
{
    // Takes the creation and info rows too, so a contact made later for this id finds nothing to
    // restore and requests nothing. The name and members held in this object are not cleared.
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table WHERE chatId=?"), {chatId()}, table());
    if (const auto rows = messages())
        rows->removeAll();
}

// Works through the loaded list and issues no SQL of its own.
void GroupChatContact::removeMessage(const GroupChatMessageRef& row)
{
    if (const auto rows = messages())
        rows->removeObject(row);
}

GroupChatMessageRef GroupChatContact::findMessageByPrimaryKey(qint64 key) const
{
    const auto rows = messages();
    return rows ? rows->findMessageByPrimaryKey(key) : nullptr;
}

GroupChatMessageRef GroupChatContact::findMessageContainingText(const QString& text) const
{
    const auto rows = messages();
    return rows ? rows->findMessageContainingText(text) : nullptr;
}

} // namespace messaging
