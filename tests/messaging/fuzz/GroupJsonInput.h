#pragma once
// One input of the group chat JSON fuzz target, shared with the ordinary suite's replay of the
// kept inputs: a group's information as the group chat service's web API answers it (name,
// owner, creation time, members), read into a group, whose member names are then looked up;
// and the same text as an attachment's extra information.
#include "messaging/AttachmentItem.h"
#include "messaging/GroupChatContact.h"
#include "messaging/GroupChatModule.h"

namespace messaging_fuzz {

inline void readGroupJsonInput(const QByteArray& input)
{
    // A group loads its rows from the message store of the data root.
    static const bool prepared = (messaging::GroupChatModule::prepareStorage(), true);
    (void)prepared;
    const QString text = QString::fromUtf8(input);
    messaging::GroupChatContact group(12);
    group.setGroupChatInfo(text);
    for (const QVariant& member : group.participantsArray())
        (void)group.getDisplayNameForLogin(member.toMap().value(QStringLiteral("l")).toString());
    (void)group.stringWithLogins();
    (void)group.dateOfCreation();
    messaging::GroupChatContact again(13);
    again.setGroupChatInfoInternal(text);
    (void)again.participantsArray();
    messaging::AttachmentItem attachment;
    attachment.setSerializedExtraInfo(text);
    (void)attachment.serializedExtraInfo();
}

} // namespace messaging_fuzz
