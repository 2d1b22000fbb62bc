#pragma once
// One group as the screens see it, rebuilt from its rows: subject, owner, members and creation
// time from its info row (the service's "getGroup" reply), its state from its latest row.
// Web API replies reach it on the main thread and incoming events on the stack's thread, so
// its fields are guarded.
#include "messaging/GroupChatList.h"
#include "messaging/GroupChatProtocols.h"

#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <mutex>

namespace messaging {

enum GroupChatState { gcsInvited = 0, gcsActive = 1, gcsNotCreated = 2, gcsClosed = 3 };

class GroupChatContact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString encodedFromTo READ encodedFromTo)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(qlonglong chatId READ chatId)

public:
    explicit GroupChatContact(qint64 chatId);

    qint64 chatId() const;
    void setChatId(qint64 id);
    QString chatName() const;
    // Also writes "gs" into the stored info row.
    void setChatName(const QString& name);
    QVariantList participantsArray() const;
    QVariantMap contactsDict() const;
    void setContactsDict(const QVariantMap& contacts);
    QString ownerLogin() const;
    void setOwnerLogin(const QString& login);
    int state() const;
    void setState(int state);
    QString encodedFromTo() const;
    void setEncodedFromTo(const QString& party);
    QDateTime dateOfCreation() const;
    void setDateOfCreation(const QDateTime& date);
    qint64 maximumMembersCount() const;
    void setMaximumMembersCount(qint64 count);
    QString debugError() const;
    void setDebugError(const QString& error);
    std::shared_ptr<ProgressiveGroupChatList> messages() const;
    void setMessages(const std::shared_ptr<ProgressiveGroupChatList>& list);
    GroupChatMessageRef latestMessage() const;
    QDateTime latestDate() const;
    QString displayName() const;

    void loadGroupChatInfo();
    void setGroupChatInfo(const QString& infoJson);
    void setGroupChatInfoInternal(const QString& infoJson);
    void setGroupChatParticipantsFromArray(const QVariantList& members);
    QString stringWithLogins() const;
    std::shared_ptr<ProgressiveGroupChatList> groupChatProgressiveList() const;

    qint64 countOfUnreadMessages() const;
    bool hasUnreadMessages() const { return countOfUnreadMessages() > 0; }
    void markAllMessagesAsRead();
    void removeAllMessages();
    void removeChat();
    void removeMessage(const GroupChatMessageRef& row);
    GroupChatMessageRef findMessageByPrimaryKey(qint64 key) const;
    GroupChatMessageRef findMessageContainingText(const QString& text) const;
    QString getDisplayNameForLogin(const QString& login) const;

    // The group's party string: "gc:<id>@" with an empty display part.
    static QString partyForChatId(qint64 chatId);
    // The one rule for "is this the user": the user part of a login, SIP address or party string
    // equals the default account's user name. Owner screens, "me" marks and sorting all ask it.
    static QString userPartOf(const QString& loginOrAddress);
    static bool isOwnLogin(const QString& loginOrAddress);
    bool isOwnedByMe() const { return isOwnLogin(ownerLogin()); }

private:
    std::shared_ptr<GroupChatProviderProtocol> provider() const;

    mutable std::recursive_mutex lock;
    qint64 id;
    QString name;
    QVariantList participants;
    QVariantMap contacts;
    QString owner;
    int state_ = gcsInvited;
    QString party;
    QDateTime created;
    qint64 maximumMembers = 0;
    QString error;
    std::shared_ptr<ProgressiveGroupChatList> list;
};

} // namespace messaging
