#pragma once
// The group chat screens open each other by name through widgets::ScreenRegistry; a made
// screen that shows one group chat takes its id through this interface before it is shown.
// Screens that do not implement it read the same id from the "groupChatId" property (qint64).
#include <QtGlobal>

class QWidget;

namespace messaging {

class GroupChatScreenTarget {
public:
    virtual ~GroupChatScreenTarget() = default;
    virtual void setGroupChat(qint64 groupChatId) = 0;
};

inline constexpr const char* kGroupChatIdProperty = "groupChatId";

// Who showed an invitation screen in a popup: told of the user's answer. The invitation screen
// finds it in its "invitationDelegate" property (a QObject* that also implements this).
class GroupChatInvitationProtocol {
public:
    virtual ~GroupChatInvitationProtocol() = default;
    virtual void groupChatInvitationDeclined() = 0;
    // The screen to push now (the group's conversation), or null.
    virtual void groupChatInvitationAccepted(QWidget* screen) = 0;
};

inline constexpr const char* kInvitationDelegateProperty = "invitationDelegate";

} // namespace messaging
