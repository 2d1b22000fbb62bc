#pragma once
// The paged lists of a group's rows.
#include "messaging/GroupChatMessage.h"
#include "messaging/PagedList.h"

namespace messaging {

class GroupChatList : public PagedList<GroupChatMessage> {
public:
    explicit GroupChatList(const QList<qint64>& keys);
    explicit GroupChatList(Reader reader);

    // Takes the loaded rows the predicate accepts out of the list (rows stay in the table).
    void filterUsingPredicate(const std::function<bool(const GroupChatMessageRef&)>& matches)
    {
        removeLoadedIf(matches);
    }
    // Received chat messages of the loaded pages become read in memory.
    void markAllMessagesAsRead();
};

class ProgressiveGroupChatList : public ProgressiveList<GroupChatList> {
public:
    using ProgressiveList::ProgressiveList;

    void filterUsingPredicate(const std::function<bool(const GroupChatMessageRef&)>& matches)
    {
        list.filterUsingPredicate(matches);
    }
    void markAllMessagesAsRead() { list.markAllMessagesAsRead(); }
};

} // namespace messaging
