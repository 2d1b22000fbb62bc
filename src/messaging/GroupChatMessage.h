/*
 * Holds the data of one group chat row and the type and state codes it carries. Getters and
 * setters go through the get and set of GuardedFields one field at a time, so a reader can see a
 * row between two setter calls. The message sender fills a row, sends it with a request and moves
 * its state on when the reply arrives.
 */
#pragma once
// One event or message of a group chat: a row of "group_chat" in "SipMessageCenter.sql". A group
// exists because rows with its chat id exist.
#include "core/SQLBonded.h"
#include "core/Value.h"
#include "messaging/GuardedFields.h"

#include <QObject>
#include <QString>

namespace messaging {

inline const QString kGroupChatTable = QStringLiteral("group_chat");

// The numbers are kept in stored rows, are searched for there, and index the table in typeName. A
// new type therefore goes at the end, with its name added to the table and the upper bound there
// moved.
enum GroupChatMessageType {
    gcmtCreate = 0,
    // Marks the row that keeps a group's info as JSON in its text; it is looked up by this type
    // and the chat id.
    gcmtInfo = 1,
    gcmtMessage = 2,
    gcmtJoin = 3,
    gcmtLeave = 4,
    gcmtWait = 5,
    gcmtClose = 6,
    gcmtNone = 7,
    gcmtEditGroup = 8,
    gcmtDeleteMember = 9,
    gcmtAddMember = 10,
};

// Outgoing rows start as sending and become sent or failed with the reply.
enum GroupChatMessageState { gcmsSending = 0, gcmsSent = 1, gcmsFailed = 2, gcmsReceived = 3 };

class GroupChatMessage : public QObject, public core::SQLBonded, public core::Describable, private GuardedFields {
    Q_OBJECT
    Q_PROPERTY(qlonglong primKey READ primKey WRITE setPrimKey)
    Q_PROPERTY(qlonglong messageId READ messageId WRITE setMessageId)
    Q_PROPERTY(qlonglong chatId READ chatId WRITE setChatId)
    Q_PROPERTY(QString memberLogin READ memberLogin WRITE setMemberLogin)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName)
    Q_PROPERTY(QString fromWho READ fromWho WRITE setFromWho)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(double time READ time WRITE setTime)
    Q_PROPERTY(int type READ type WRITE setType)
    Q_PROPERTY(int state READ state WRITE setState)
    Q_PROPERTY(bool confirmed READ confirmed WRITE setConfirmed)

public:
    GroupChatMessage() = default;

    qlonglong primKey() const { return get(primKey_); }
    void setPrimKey(qlonglong v) { set(primKey_, v); }
    qlonglong messageId() const { return get(messageId_); }
    void setMessageId(qlonglong v) { set(messageId_, v); }
    qlonglong chatId() const { return get(chatId_); }
    void setChatId(qlonglong v) { set(chatId_, v); }
    QString memberLogin() const { return get(memberLogin_); }
    void setMemberLogin(const QString& v) { set(memberLogin_, v); }
    QString displayName() const { return get(displayName_); }
    void setDisplayName(const QString& v) { set(displayName_, v); }
    QString fromWho() const { return get(fromWho_); }
    void setFromWho(const QString& v) { set(fromWho_, v); }
    QString text() const { return get(text_); }
    void setText(const QString& v) { set(text_, v); }
    double time() const { return get(time_); }
    void setTime(double v) { set(time_, v); }
    int type() const { return get(type_); }
    void setType(int v) { set(type_, v); }
    int state() const { return get(state_); }
    void setState(int v) { set(state_, v); }
    bool confirmed() const { return get(confirmed_); }
    void setConfirmed(bool v) { set(confirmed_, v); }

    QString description() const override;
    static const char* typeName(int type);
    static const char* stateName(int state);

private:
    // Negative until the row has a key in the table; the error handler stores only failed rows
    // whose key is 0 or more.
    qlonglong primKey_ = -1;
    qlonglong messageId_ = 0;
    // Negative also while a group's creation is pending, when it holds a provisional id.
    qlonglong chatId_ = -1;
    QString memberLogin_, displayName_, fromWho_, text_;
    // Seconds since the epoch, with a fraction.
    double time_ = 0;
    int type_ = gcmtNone;
    int state_ = gcmsSending;
    bool confirmed_ = false;
};

using GroupChatMessageRef = std::shared_ptr<GroupChatMessage>;

} // namespace messaging
