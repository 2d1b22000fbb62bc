#pragma once
// The user's groups ("groupChat.mgr"): loaded from "group_chat" on first use and kept most
// recently active first; the in-sink of incoming group rows; the facade through which screens
// drive every group operation (handed to the web API sender); listeners of groups and rows; the
// badge "bk.groupMsg".
// Screens and web API replies use it on the main thread, incoming events on the stack's thread:
// the list and the listeners are guarded.
#include "core/BadgeInfoProvider.h"
#include "core/IOLayer.h"
#include "core/WeakList.h"
#include "messaging/GroupChatContact.h"
#include "messaging/GroupChatProtocols.h"

#include <QObject>
#include <mutex>
#include <vector>

namespace webapi {
class WebAPIProtocol;
}

namespace messaging {

inline const QString kGroupChatBadgeKey = QStringLiteral("bk.groupMsg");

class GroupChatManager : public QObject,
                         public core::IOInSink,
                         public GroupChatSenderProtocol,
                         public core::BadgeInfoProvider,
                         public GroupChatManagerProtocol,
                         public std::enable_shared_from_this<GroupChatManager> {
    Q_OBJECT
public:
    GroupChatManager();

    void addListener(const std::shared_ptr<GroupChatMessageListenerProtocol>& listener);
    void removeListener(const std::shared_ptr<GroupChatMessageListenerProtocol>& listener);

    QList<GroupChatContactRef> conversations();
    GroupChatContactRef findOwner(qint64 chatId);
    GroupChatContactRef findOwner(const GroupChatMessageRef& row);
    QVariant findOwnerByChatId(qint64 chatId) override;
    // A row of the user's; answers its group.
    GroupChatContactRef addGroupChatMessage(const GroupChatMessageRef& row);
    void ioAddMessage(const QVariant& message) override;
    void groupChatMessageChanged(const GroupChatMessageRef& row, bool notifyListeners = false);
    void removeConversation(const GroupChatContactRef& group);
    void removeAllConversations();
    void removeAllMessagesInConversation(const GroupChatContactRef& group);

    qint64 countOfUnreadMessages();
    QString badgeKey() const override { return kGroupChatBadgeKey; }
    qint64 currentBadgeValue() override { return countOfUnreadMessages(); }
    void registerToBadgeManager();
    void notifyBadgeProvider();

    void notifyAllListenersAboutNewGroupChatContact(const GroupChatContactRef& group);
    void notifyAllListenersAboutGroupChatContactUpdate(const GroupChatContactRef& group);
    void notifyAllListenersAboutNewGroupChatMessage(const GroupChatMessageRef& row);
    void notifyAllListenersAboutGroupChatMessageUpdate(const GroupChatMessageRef& row);

    void createGroupChatWithName(const QString& subject, bool withOwnerDisplayName,
                                 const QVariantList& participants) override;
    qint64 createGroupChat(const QString& subject, bool withOwnerDisplayName,
                           const QVariantList& participants) override;
    void closeGroupChat(qint64 chatId) override;
    void leaveGroupChat(qint64 chatId) override;
    void joinGroupChat(qint64 chatId) override;
    void getGroupChatInfo(qint64 chatId) override;
    void setGroupSubject(qint64 chatId, const QString& subject) override;
    void addMembers(const QVariantList& members, qint64 chatId) override;
    void delMembers(const QStringList& logins, qint64 chatId) override;
    void sendGroupChatMessage(const GroupChatMessageRef& row) override;
    void sendGroupChatMessageWithLocalization(const GroupChatMessageRef& row) override;
    void sendGroupChatMessage(const GroupChatMessageRef& row, const QString& attachment) override;

    void setMessageSender(const std::shared_ptr<GroupChatSenderProtocol>& sender);
    std::shared_ptr<webapi::WebAPIProtocol> webApi() const;
    void setWebApi(const QVariant& webApi) override;
    void setWebApi(const std::shared_ptr<webapi::WebAPIProtocol>& webApi);
    QString webApiUrlString() const;
    void setWebApiUrlString(const QString& url) override;
    std::shared_ptr<GroupChatProviderProtocol> provider() const override;
    void setProvider(std::shared_ptr<GroupChatProviderProtocol> provider) override;

    // The user name of the default account: the own login in every group.
    static QString myLogin();

signals:
    // The service made the group of one creation (the token createGroupChat answered), once the
    // group is in the list and before the listeners hear of its created row; on the main thread.
    void groupChatCreated(qint64 token, qint64 chatId);

private:
    using Guard = std::lock_guard<std::recursive_mutex>;
    void ensureLoaded();
    GroupChatContactRef addToItsGroup(const GroupChatMessageRef& row);
    GroupChatContactRef findLocked(qint64 chatId) const;
    std::vector<std::shared_ptr<GroupChatMessageListenerProtocol>> liveListeners();
    std::shared_ptr<GroupChatSenderProtocol> sender() const;

    mutable std::recursive_mutex listLock;
    bool loaded = false;
    QList<GroupChatContactRef> list;
    std::mutex listenersLock;
    core::WeakList<GroupChatMessageListenerProtocol> listeners;
    qint64 unreadCount = 0;
    mutable std::mutex settingsLock;
    std::shared_ptr<webapi::WebAPIProtocol> api;
    QString url;
    std::shared_ptr<GroupChatSenderProtocol> messageSender;
    std::shared_ptr<GroupChatProviderProtocol> provider_;
};

} // namespace messaging
