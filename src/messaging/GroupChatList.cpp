#include "messaging/GroupChatList.h"

namespace messaging {

GroupChatList::GroupChatList(const QList<qint64>& keys)
    : PagedList(keys, "No GroupChatMessages at all preparing initial structures")
{
}

GroupChatList::GroupChatList(Reader reader)
    : PagedList(std::move(reader), "No GroupChatMessages at all preparing initial structures")
{
}

void GroupChatList::markAllMessagesAsRead()
{
    Guard guard(mutex);
    for (const GroupChatMessageRef& row : allLoaded())
        if (row->type() == gcmtMessage && row->state() == gcmsReceived)
            row->setConfirmed(true);
}

} // namespace messaging
