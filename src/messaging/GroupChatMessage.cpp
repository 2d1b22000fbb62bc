/*
 * Turns a row's type, state and contents into text for logs. The description gives the length of
 * the message text, not the text itself.
 */
#include "messaging/GroupChatMessage.h"

#include "core/Format.h"

#include <QDateTime>

namespace messaging {

const char* GroupChatMessage::typeName(int type)
{
    static const char* const names[]
        = {"gcmtCreate", "gcmtInfo", "gcmtMessage",   "gcmtJoin",         "gcmtLeave",    "gcmtWait",
           "gcmtClose",  "gcmtNone", "gcmtEditGroup", "gcmtDeleteMember", "gcmtAddMember"};
    // The type is the index into the table, so the names must keep the order of the enum; 11 or -1
    // reads as "gcmtNone".
    return type >= 0 && type <= gcmtAddMember ? names[type] : "gcmtNone";
}

const char* GroupChatMessage::stateName(int state)
{
    static const char* const names[] = {"gcmsSending", "gcmsSent", "gcmsFailed", "gcmsReceived"};
    return state >= 0 && state <= gcmsReceived ? names[state] : "gcmsFailed";
}

QString GroupChatMessage::description() const
{
    QString who = fromWho();
    for (const QChar c : {QChar(0x01), QChar(0x02), QChar(0x03)})
        who.replace(c, QLatin1Char(' '));
    // The time is in seconds with a fraction, so it is scaled before the cut to whole
    // milliseconds: 1.5 becomes 1500.
    const QString when
        = QDateTime::fromMSecsSinceEpoch(qint64(time() * 1000)).toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    return core::format(
        QStringLiteral(
            "[GroupChatMessage fromWho:[%@]\n text:(%d characters)\n primKey:%ld, time:%@, type:%s, state:%s]"),
        who, int(text().size()), primKey(), when, typeName(type()), stateName(state()));
}

} // namespace messaging
