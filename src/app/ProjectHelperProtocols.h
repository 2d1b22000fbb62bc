#pragma once
// What the messaging modules ask of the product: how history records become SIP addresses, and
// the contacts, names and notifications of group chats.
#include "messaging/OfflineHistoryProjectHelperProtocol.h"

#include <QString>
#include <QVariant>

namespace app {

using messaging::OfflineHistoryProjectHelperProtocol;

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
