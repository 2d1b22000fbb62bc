#pragma once
// The group chat screens open each other by name through widgets::ScreenRegistry; a made
// screen that shows one group chat takes its id through this interface before it is shown.
// Screens that do not implement it read the same id from the "groupChatId" property (qint64).
#include <QtGlobal>

namespace messaging {

class GroupChatScreenTarget {
public:
    virtual ~GroupChatScreenTarget() = default;
    virtual void setGroupChat(qint64 groupChatId) = 0;
};

inline constexpr const char* kGroupChatIdProperty = "groupChatId";

} // namespace messaging
