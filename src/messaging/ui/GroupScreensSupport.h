#pragma once
// What the group settings, invitation and contact search screens share: the manager's calls
// brought to the screen's thread, plain-text labels for the service's texts, the group a made
// screen is given through its "groupChatId" property.
#include "core/GuiThread.h"
#include "messaging/GroupChatContact.h"
#include "messaging/GroupChatManager.h"

#include <QColor>
#include <QPointer>
#include <QThread>
#include <functional>

class QAbstractButton;
class QWidget;

namespace widgets {
class PopupWrappingView;
}

namespace messaging {

// Listens to the manager for a screen: each call runs on the screen's thread (queued when it
// comes from another), and never after the screen is gone.
class GroupChatListenerBridge : public GroupChatMessageListenerProtocol {
public:
    explicit GroupChatListenerBridge(QObject* target)
        : target(target)
    {
    }
    std::function<void(const GroupChatContactRef&)> newGroup, updatedGroup;
    std::function<void(const GroupChatMessageRef&)> newRow, updatedRow;

    void onNewGroupChatContact(const GroupChatContactRef& group) override { deliver(newGroup, group); }
    void onUpdateGroupChatContact(const GroupChatContactRef& group) override { deliver(updatedGroup, group); }
    void onNewGroupChatMessage(const GroupChatMessageRef& row) override { deliver(newRow, row); }
    void onUpdateGroupChatMessage(const GroupChatMessageRef& row) override { deliver(updatedRow, row); }

private:
    template <class T> void deliver(const std::function<void(const T&)>& call, const T& value);
    QPointer<QObject> target;
};

std::shared_ptr<GroupChatManager> groupChatManager();
// The group a screen made by name was given, from its "groupChatId" property; 0 without one.
qint64 groupChatIdProperty(const QObject* screen);
// The screen registered under the name with the group's chat id as its "groupChatId"; null
// (logged) when no subsystem registered it.
QWidget* makeGroupScreen(const QString& name, qint64 chatId);
// Takes the screen's open panel off the shell without telling the screen (it is going, or opens
// another panel); nothing when none is open.
void dismissPanelQuietly(QPointer<widgets::PopupWrappingView>& popup);
// Takes every screen above the root off the screen's stack.
void popToRootScreen(QWidget* screen, bool animated);
void setButtonColor(QAbstractButton* button, const QColor& color);

inline const QColor kGroupOrange(255, 149, 60);
inline const QColor kGroupRed(251, 49, 106);
inline const QColor kGroupHeader(108, 35, 87);

template <class T> void GroupChatListenerBridge::deliver(const std::function<void(const T&)>& call, const T& value)
{
    QObject* to = target.data();
    if (!to || !call)
        return;
    if (QThread::currentThread() == to->thread()) {
        call(value);
        return;
    }
    core::postToScreen<QObject>(to, [call, value](QObject*) { call(value); });
}

} // namespace messaging
