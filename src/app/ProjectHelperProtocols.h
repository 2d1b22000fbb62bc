#pragma once
// What the messaging modules ask of the product: how history records become SIP addresses, and
// the contacts, names and notifications of group chats.
#include <QString>
#include <QVariant>

namespace app {

class OfflineHistoryProjectHelperProtocol {
public:
    virtual ~OfflineHistoryProjectHelperProtocol() = default;
    virtual QString sipUriForDict(const QVariantMap& record) = 0;
    virtual void handleNotAddedObjects(const QVariantList& objects, const QString& type) = 0;
    virtual QString localSipUri() = 0;
    virtual QVariantList getDisplayNamesFromConversationThreads() = 0;
};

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

} // namespace app
