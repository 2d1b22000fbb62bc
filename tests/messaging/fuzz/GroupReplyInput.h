#pragma once
// One input of the group chat replies fuzz target, shared with the ordinary suite's replay of
// the kept inputs: a result reply of the group chat service, read as the sender reads it (a new
// group's "id", a sent message's "mid"), and its object as the group's information it stores.
#include "messaging/GroupChatContact.h"
#include "messaging/GroupChatMessageSender.h"
#include "messaging/GroupChatModule.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace messaging_fuzz {

inline void readGroupReplyInput(const QByteArray& input)
{
    // A group loads its rows from the message store of the data root.
    static const bool prepared = (messaging::GroupChatModule::prepareStorage(), true);
    (void)prepared;
    QString error;
    const auto result = messaging::GroupChatMessageSender::resultOf(QString::fromUtf8(input), &error);
    if (!result)
        return;
    (void)result->value(QStringLiteral("id")).toLongLong();
    (void)result->value(QStringLiteral("mid")).toLongLong();
    messaging::GroupChatContact group(14);
    group.setGroupChatInfo(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*result)).toJson(QJsonDocument::Compact)));
    (void)group.participantsArray();
    (void)group.stringWithLogins();
}

} // namespace messaging_fuzz
