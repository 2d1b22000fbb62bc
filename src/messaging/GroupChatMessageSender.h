/*
 * Declares the object that takes group operations in and gets their web outcomes back. Operations
 * enter through the GroupChatSenderProtocol overrides, and outcomes return through the onRequest
 * callbacks, so one object is both the caller and the delegate. The private helpers build rows,
 * start requests and handle replies between those two sides. The only data member is an atomic
 * counter, which the protocol reads and writes through gcmNextNo and setGcmNextNo.
 */
#pragma once
// Everything the user does in a group goes to the operator's group chat service ("%@/gch.ashx")
// over the web API client; replies become rows and group changes through the manager. Replies
// arrive on the main thread.
#include "messaging/GroupChatProtocols.h"
#include "webapi/WebAPIDelegateProtocol.h"

#include <QObject>
#include <atomic>
#include <optional>

namespace messaging {

class GroupChatManager;

// The underlying type is fixed to qint32, so a code passes unchanged into the plain integer that
// methodName and startRequest take. 0 is gcrAddGroup, a real operation, so it cannot stand for "no
// request".
enum GroupChatRequestCode : qint32 {
    gcrAddGroup = 0,
    gcrSetGroupSubject = 1,
    gcrDelGroup = 2,
    gcrGetGroup = 3,
    gcrJoinGroup = 4,
    gcrLeaveGroup = 5,
    gcrAddMember = 6,
    gcrDelMember = 7,
    gcrSendMessage = 8,
};

// It must be owned by a shared_ptr, as GroupChatModule does with make_shared; shared_from_this
// throws otherwise. QObject has to stay the first base, because Qt's meta-object compiler requires
// it.
class GroupChatMessageSender : public QObject,
                               public GroupChatSenderProtocol,
                               public webapi::WebAPIDelegateProtocol,
                               public std::enable_shared_from_this<GroupChatMessageSender> {
    Q_OBJECT
public:
    static QString methodName(qint32 code);

    void createGroupChatWithName(const QString& subject, bool withOwnerDisplayName,
                                 const QVariantList& participants) override;
    // Replaces the protocol's default, which would forward to createGroupChatWithName and answer
    // 0, meaning the creation is not followed.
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
    // Each access is atomic by itself, but a read followed by setGcmNextNo is two steps, so
    // callers that advance the number must not overlap.
    qint64 gcmNextNo() const override { return nextNo; }
    void setGcmNextNo(qint64 value) override { nextNo = value; }

    void onRequestCommunicationError(const std::shared_ptr<webapi::WebAPIRequest>& request,
                                     const webapi::WebAPIError& error) override;
    void onRequestEndWithOK(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    void onRequestEndWithResult(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& reply) override;
    // A result reply's object ("id" of a new group, "mid" of a sent message, a group's
    // information), or nothing with the reason in `error`.
    static std::optional<QVariantMap> resultOf(const QString& reply, QString* error);

private:
    GroupChatMessageRef makeRow(qint64 chatId, int type, const QString& text) const;
    void startRequest(qint32 code, const QVariantMap& parameters, const GroupChatMessageRef& row);
    void prepareMessageRow(const GroupChatMessageRef& row) const;
    void sendRow(const GroupChatMessageRef& row, const QString& body, bool stored);
    void runHandler(const std::shared_ptr<webapi::WebAPIRequest>& request, const QVariantMap* reply);
    void handleError(const std::shared_ptr<webapi::WebAPIRequest>& request, const QString& error);
    void storeInfo(qint64 chatId, const QVariantMap& reply);
    static QString myDisplayName();

    // Starts at 0 in each new sender; nothing here restores an earlier number, so whoever needs
    // continuity passes it to setGcmNextNo.
    std::atomic<qint64> nextNo{0};
};

} // namespace messaging
