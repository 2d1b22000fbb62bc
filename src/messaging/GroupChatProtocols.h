#pragma once
// The faces of group chat: what the product supplies (contacts, names, notifications), what the
// application wires into the manager, who listens to it, and the operations that go to the
// group chat service.
#include "messaging/GroupChatMessage.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace messaging {

class GroupChatContact;
using GroupChatContactRef = std::shared_ptr<GroupChatContact>;

class GroupChatProviderProtocol {
public:
    virtual ~GroupChatProviderProtocol() = default;
    virtual QVariantList getNativeContacts() = 0;
    virtual QVariant findContactWithLogin(const QString& login) = 0;
    virtual QString getSortName(const QVariant& contact) = 0;
    virtual QString getGroupChatLogin(const QVariant& contact) = 0;
    virtual QString getMyGroupChatDisplayName() = 0;
    virtual QVariant getDefaultSubAcc(const QVariant& contact) = 0;
    // The message has "fromWho", "displayName", "text" and "chatId".
    virtual void presentLocalNotificationForGroupChatMessage(const QVariant& message) = 0;
    virtual void handlePushMessage(const QVariantMap& payload) = 0;
    virtual int getMaximumParticipantsValue() = 0;
};

// "groupChat.mgr" as the application wires and asks it.
class GroupChatManagerProtocol {
public:
    virtual ~GroupChatManagerProtocol() = default;
    // The group as an object value, nothing when the list holds none with that id.
    virtual QVariant findOwnerByChatId(qint64 chatId) = 0;
    virtual void setWebApi(const QVariant& webApi) = 0;
    virtual void setProvider(std::shared_ptr<GroupChatProviderProtocol> provider) = 0;
    virtual std::shared_ptr<GroupChatProviderProtocol> provider() const = 0;
    virtual void setWebApiUrlString(const QString& url) = 0;
};

class GroupChatMessageListenerProtocol {
public:
    virtual ~GroupChatMessageListenerProtocol() = default;
    virtual void onNewGroupChatContact(const GroupChatContactRef& group) = 0;
    virtual void onUpdateGroupChatContact(const GroupChatContactRef& group) = 0;
    virtual void onNewGroupChatMessage(const GroupChatMessageRef& row) = 0;
    virtual void onUpdateGroupChatMessage(const GroupChatMessageRef& row) = 0;
};

// Members travel as {"l": login, "dn": display name}.
class GroupChatSenderProtocol {
public:
    virtual ~GroupChatSenderProtocol() = default;
    virtual void createGroupChatWithName(const QString& subject, bool withOwnerDisplayName,
                                         const QVariantList& participants)
        = 0;
    // As createGroupChatWithName; answers the creation's own token, which the manager's
    // groupChatCreated names with the new group's chat id (0: the creation is not followed).
    virtual qint64 createGroupChat(const QString& subject, bool withOwnerDisplayName, const QVariantList& participants)
    {
        createGroupChatWithName(subject, withOwnerDisplayName, participants);
        return 0;
    }
    virtual void closeGroupChat(qint64 chatId) = 0;
    virtual void leaveGroupChat(qint64 chatId) = 0;
    virtual void joinGroupChat(qint64 chatId) = 0;
    virtual void getGroupChatInfo(qint64 chatId) = 0;
    virtual void setGroupSubject(qint64 chatId, const QString& subject) = 0;
    virtual void addMembers(const QVariantList& members, qint64 chatId) = 0;
    virtual void delMembers(const QStringList& logins, qint64 chatId) = 0;
    virtual void sendGroupChatMessage(const GroupChatMessageRef& row) = 0;
    virtual void sendGroupChatMessageWithLocalization(const GroupChatMessageRef& row) = 0;
    virtual void sendGroupChatMessage(const GroupChatMessageRef& row, const QString& attachment) = 0;
    virtual qint64 gcmNextNo() const { return 0; }
    virtual void setGcmNextNo(qint64) {}
};

} // namespace messaging
