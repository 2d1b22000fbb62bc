#include "messaging/GroupChatManager.h"

#include "accounts/Keys.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/AutoSerializer.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "webapi/WebAPIProtocol.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <sqlite3.h>

namespace messaging {

namespace {

const QMetaObject* table() { return &GroupChatMessage::staticMetaObject; }

double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

} // namespace

GroupChatManager::GroupChatManager() = default;

QString GroupChatManager::myLogin()
{
    return core::accountValue(core::Askable::askForObject(accounts::kAccountsAccountsDef), QStringLiteral("username"))
        .toString();
}

void GroupChatManager::addListener(const std::shared_ptr<GroupChatMessageListenerProtocol>& listener)
{
    if (!listener)
        return;
    std::lock_guard guard(listenersLock);
    listeners.add(listener);
}

void GroupChatManager::removeListener(const std::shared_ptr<GroupChatMessageListenerProtocol>& listener)
{
    std::lock_guard guard(listenersLock);
    listeners.remove(listener);
}

std::vector<std::shared_ptr<GroupChatMessageListenerProtocol>> GroupChatManager::liveListeners()
{
    std::lock_guard guard(listenersLock);
    return listeners.snapshot();
}

void GroupChatManager::notifyAllListenersAboutNewGroupChatContact(const GroupChatContactRef& group)
{
    for (const auto& listener : liveListeners())
        listener->onNewGroupChatContact(group);
}

void GroupChatManager::notifyAllListenersAboutGroupChatContactUpdate(const GroupChatContactRef& group)
{
    for (const auto& listener : liveListeners())
        listener->onUpdateGroupChatContact(group);
}

void GroupChatManager::notifyAllListenersAboutNewGroupChatMessage(const GroupChatMessageRef& row)
{
    if (!row)
        return;
    for (const auto& listener : liveListeners())
        listener->onNewGroupChatMessage(row);
}

void GroupChatManager::notifyAllListenersAboutGroupChatMessageUpdate(const GroupChatMessageRef& row)
{
    if (!row)
        return;
    for (const auto& listener : liveListeners())
        listener->onUpdateGroupChatMessage(row);
}

void GroupChatManager::ensureLoaded()
{
    Guard guard(listLock);
    if (loaded)
        return;
    loaded = true;
    QList<QPair<qint64, double>> pairs;
    QSet<qint64> seen;
    core::AutoSerializer::execSQL(QStringLiteral("SELECT chatId, time FROM :table WHERE type=? OR type=? OR type=?"),
                                  {int(gcmtCreate), int(gcmtWait), int(gcmtMessage)}, table(),
                                  [&](sqlite3_stmt* statement) {
                                      while (sqlite3_step(statement) == SQLITE_ROW) {
                                          const qint64 chat = sqlite3_column_int64(statement, 0);
                                          if (seen.contains(chat))
                                              continue;
                                          seen.insert(chat);
                                          pairs.append({chat, sqlite3_column_double(statement, 1)});
                                      }
                                  });
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto messages = sender();
    qint64 smallest = 0;
    for (const auto& [chat, time] : pairs) {
        smallest = std::min(smallest, chat);
        if (messages)
            messages->setGcmNextNo(smallest);
        auto group = std::make_shared<GroupChatContact>(chat);
        const auto oldest = core::AutoSerializer::loadData<GroupChatMessage>(
            {{QStringLiteral("chatId"), chat}, {QStringLiteral("type<>"), int(gcmtInfo)}}, {QStringLiteral("time")}, 1);
        const auto newest = core::AutoSerializer::loadData<GroupChatMessage>(
            {{QStringLiteral("chatId"), chat}, {QStringLiteral("type<>"), int(gcmtInfo)}}, {QStringLiteral("-time")},
            1);
        if (chat < 0)
            group->setState(gcsNotCreated);
        else if (!newest.isEmpty() && newest.front()->type() == gcmtClose)
            group->setState(gcsClosed);
        else if (!newest.isEmpty() && newest.front()->type() == gcmtWait)
            group->setState(gcsInvited);
        else
            group->setState(gcsActive);
        if (const auto info = core::AutoSerializer::loadSingleData<GroupChatMessage>(
                {{QStringLiteral("chatId"), chat}, {QStringLiteral("type"), int(gcmtInfo)}}))
            group->setGroupChatInfo(info->text());
        if (!oldest.isEmpty())
            group->setDateOfCreation(QDateTime::fromMSecsSinceEpoch(qint64(oldest.front()->time() * 1000)));
        if (const auto p = provider())
            group->setMaximumMembersCount(p->getMaximumParticipantsValue());
        list << group;
    }
    LOGI("Loaded %ld conversations", qint64(list.size()));
}

QList<GroupChatContactRef> GroupChatManager::conversations()
{
    Guard guard(listLock);
    ensureLoaded();
    return list;
}

GroupChatContactRef GroupChatManager::findLocked(qint64 chatId) const
{
    for (const GroupChatContactRef& group : list)
        if (group->chatId() == chatId)
            return group;
    return nullptr;
}

GroupChatContactRef GroupChatManager::findOwner(qint64 chatId)
{
    Guard guard(listLock);
    return findLocked(chatId);
}

GroupChatContactRef GroupChatManager::findOwner(const GroupChatMessageRef& row)
{
    return row ? findOwner(row->chatId()) : nullptr;
}

QVariant GroupChatManager::findOwnerByChatId(qint64 chatId) { return core::ref(findOwner(chatId)); }

GroupChatContactRef GroupChatManager::addToItsGroup(const GroupChatMessageRef& row)
{
    GroupChatContactRef group;
    bool fresh = false;
    {
        Guard guard(listLock);
        ensureLoaded();
        group = findLocked(row->chatId());
        fresh = !group;
        if (fresh)
            group = std::make_shared<GroupChatContact>(row->chatId());
        if (const auto rows = group->messages())
            rows->addObject(row);
        list.removeOne(group);
        list.prepend(group);
    }
    if (fresh) {
        notifyAllListenersAboutNewGroupChatContact(group);
        // The service knows no provisional (negative) id.
        if (row->chatId() >= 0)
            getGroupChatInfo(row->chatId());
    }
    return group;
}

GroupChatContactRef GroupChatManager::addGroupChatMessage(const GroupChatMessageRef& row)
{
    if (!row)
        return nullptr;
    if (row->time() == 0)
        row->setTime(now());
    const GroupChatContactRef group = addToItsGroup(row);
    if (row->primKey() < 0)
        core::ProgrammingError::raise(QStringLiteral("Uppss, no gcm.primKey ?"));
    return group;
}

void GroupChatManager::ioAddMessage(const QVariant& message)
{
    const auto row = core::as<GroupChatMessage>(message);
    if (!row)
        core::ProgrammingError::raise(QStringLiteral("Wrong type of object!"));
    const GroupChatContactRef group = addToItsGroup(row);
    notifyBadgeProvider();
    switch (row->type()) {
    case gcmtWait: group->setState(gcsInvited); break;
    case gcmtClose: group->setState(gcsClosed); break;
    default: group->setState(gcsActive); break;
    }
    // Whole logins: a member "bo" being removed does not close the group for "bob".
    if (row->type() == gcmtDeleteMember) {
        const QString me = myLogin();
        const QStringList removed = row->memberLogin().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!me.isEmpty() && std::any_of(removed.cbegin(), removed.cend(), [&](const QString& login) {
                return login.trimmed() == me;
            }))
            group->setState(gcsClosed);
    }
    if (row->type() != gcmtMessage && group->state() != gcsClosed)
        getGroupChatInfo(row->chatId());
    notifyAllListenersAboutNewGroupChatMessage(row);
    if (row->type() != gcmtMessage)
        notifyAllListenersAboutGroupChatContactUpdate(group);
}

void GroupChatManager::groupChatMessageChanged(const GroupChatMessageRef& row, bool notifyListeners)
{
    if (!row)
        return;
    if (!core::AutoSerializer::storeOrUpdateData(row.get()))
        LOGE("Changed group row could not be stored: %@", row->description());
    if (notifyListeners)
        notifyAllListenersAboutGroupChatMessageUpdate(row);
}

void GroupChatManager::removeConversation(const GroupChatContactRef& group)
{
    if (!group)
        return;
    group->removeChat();
    Guard guard(listLock);
    list.removeOne(group);
    LOGV("Removing SMS owner from conversation list: %@", group->displayName());
}

void GroupChatManager::removeAllConversations()
{
    core::AutoSerializer::execSQL(QStringLiteral("DELETE FROM :table"), {}, table());
    Guard guard(listLock);
    list.clear();
    LOGI("All group chat converastions removed");
}

void GroupChatManager::removeAllMessagesInConversation(const GroupChatContactRef& group)
{
    if (group)
        group->removeAllMessages();
}

qint64 GroupChatManager::countOfUnreadMessages()
{
    {
        Guard guard(listLock);
        if (loaded) {
            qint64 sum = 0;
            for (const GroupChatContactRef& group : list)
                sum += group->countOfUnreadMessages();
            return sum;
        }
    }
    qint64 count = 0;
    core::AutoSerializer::execSQL(
        QStringLiteral("SELECT count(*) FROM :table WHERE confirmed=? AND state=? AND(type=? OR type=?)"),
        {false, int(gcmsReceived), int(gcmtMessage), int(gcmtWait)}, table(), [&count](sqlite3_stmt* statement) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
        });
    std::lock_guard guard(settingsLock);
    unreadCount = count;
    return count;
}

void GroupChatManager::registerToBadgeManager()
{
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->registerProvider(std::static_pointer_cast<core::BadgeInfoProvider>(shared_from_this()), true);
    else
        LOGW("No badge manager: the group chat badge is not shown");
}

void GroupChatManager::notifyBadgeProvider()
{
    if (const auto badges = core::Askable::askFor(core::kBadgesManagerInstance))
        badges->signalChange(kGroupChatBadgeKey);
}

std::shared_ptr<GroupChatSenderProtocol> GroupChatManager::sender() const
{
    std::lock_guard guard(settingsLock);
    return messageSender;
}

void GroupChatManager::createGroupChatWithName(const QString& subject, bool withOwnerDisplayName,
                                               const QVariantList& participants)
{
    if (const auto s = sender())
        s->createGroupChatWithName(subject, withOwnerDisplayName, participants);
}

qint64 GroupChatManager::createGroupChat(const QString& subject, bool withOwnerDisplayName,
                                         const QVariantList& participants)
{
    const auto s = sender();
    return s ? s->createGroupChat(subject, withOwnerDisplayName, participants) : 0;
}

void GroupChatManager::closeGroupChat(qint64 chatId)
{
    if (const auto s = sender())
        s->closeGroupChat(chatId);
}

void GroupChatManager::leaveGroupChat(qint64 chatId)
{
    if (const auto s = sender())
        s->leaveGroupChat(chatId);
}

void GroupChatManager::joinGroupChat(qint64 chatId)
{
    if (const auto s = sender())
        s->joinGroupChat(chatId);
}

void GroupChatManager::getGroupChatInfo(qint64 chatId)
{
    if (const auto s = sender())
        s->getGroupChatInfo(chatId);
}

void GroupChatManager::setGroupSubject(qint64 chatId, const QString& subject)
{
    if (const auto s = sender())
        s->setGroupSubject(chatId, subject);
}

void GroupChatManager::addMembers(const QVariantList& members, qint64 chatId)
{
    if (const auto s = sender())
        s->addMembers(members, chatId);
}

void GroupChatManager::delMembers(const QStringList& logins, qint64 chatId)
{
    if (const auto s = sender())
        s->delMembers(logins, chatId);
}

void GroupChatManager::sendGroupChatMessage(const GroupChatMessageRef& row)
{
    if (const auto s = sender())
        s->sendGroupChatMessage(row);
}

void GroupChatManager::sendGroupChatMessageWithLocalization(const GroupChatMessageRef& row)
{
    if (const auto s = sender())
        s->sendGroupChatMessageWithLocalization(row);
}

void GroupChatManager::sendGroupChatMessage(const GroupChatMessageRef& row, const QString& attachment)
{
    if (const auto s = sender())
        s->sendGroupChatMessage(row, attachment);
}

void GroupChatManager::setMessageSender(const std::shared_ptr<GroupChatSenderProtocol>& value)
{
    std::lock_guard guard(settingsLock);
    messageSender = value;
}

std::shared_ptr<webapi::WebAPIProtocol> GroupChatManager::webApi() const
{
    std::lock_guard guard(settingsLock);
    return api;
}

void GroupChatManager::setWebApi(const QVariant& value) { setWebApi(core::as<webapi::WebAPIProtocol>(value)); }

void GroupChatManager::setWebApi(const std::shared_ptr<webapi::WebAPIProtocol>& value)
{
    std::lock_guard guard(settingsLock);
    api = value;
}

QString GroupChatManager::webApiUrlString() const
{
    std::lock_guard guard(settingsLock);
    return url;
}

void GroupChatManager::setWebApiUrlString(const QString& value)
{
    std::lock_guard guard(settingsLock);
    url = value;
}

std::shared_ptr<GroupChatProviderProtocol> GroupChatManager::provider() const
{
    std::lock_guard guard(settingsLock);
    return provider_;
}

void GroupChatManager::setProvider(std::shared_ptr<GroupChatProviderProtocol> value)
{
    std::lock_guard guard(settingsLock);
    provider_ = std::move(value);
}

} // namespace messaging
