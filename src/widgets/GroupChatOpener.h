#pragma once
// A conversations screen that can open the group chat of an owner (a push hands one over).
#include <QVariant>

namespace widgets {

class GroupChatOpener {
public:
    virtual ~GroupChatOpener() = default;
    virtual void showGroupChatForOwner(const QVariant& owner) = 0;
};

} // namespace widgets
