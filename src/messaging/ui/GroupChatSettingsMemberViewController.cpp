/*
 * Adapts the common group settings to a member who can leave but not edit. The configure, fill and
 * update overrides run the base version first and then change what differs. Leaving takes two
 * steps: the bottom button only opens a popup, and its right button sends the request.
 */
#include "messaging/ui/GroupChatSettingsMemberViewController.h"

#include "messaging/ui/GroupScreensSupport.h"
#include "widgets/ScreenSupport.h"

#include <QLabel>
#include <QPushButton>

namespace messaging {

GroupChatSettingsMemberViewController::GroupChatSettingsMemberViewController(QWidget* parent)
    : GroupChatSettingsViewController(parent)
{
    setObjectName(QStringLiteral("GroupChatSettingsMemberViewController"));
    // Set after the base constructor has run, so only later calls see it.
    isGroupChatOwner_ = false;
}

void GroupChatSettingsMemberViewController::configureButtons()
{
    GroupChatSettingsViewController::configureButtons();
    buttonBottom()->setText(widgets::localized("group_chat_leave"));
}

void GroupChatSettingsMemberViewController::configureLabelsAndTextFields()
{
    GroupChatSettingsViewController::configureLabelsAndTextFields();
    // Comes after the base call, so that this text is the one that stays.
    labelGroupSubject()->setText(prepareChatName());
}

void GroupChatSettingsMemberViewController::fillCell(GroupChatSettingsTableViewCell* cell,
                                                     const QVariantMap& participant)
{
    GroupChatSettingsViewController::fillCell(cell, participant);
    cell->setIconUnderBadge(true);
}

void GroupChatSettingsMemberViewController::buttonBottomAction()
{
    showPopupWithHeader(widgets::localized("group_chat_leave_group_chat"),
                        widgets::localized("group_chat_leave_group_chat_info"), widgets::localized("group_chat_cancel"),
                        widgets::localized("group_chat_leave"));
}

void GroupChatSettingsMemberViewController::onInfoButtonLeft() { onPopupWrappingViewCloseButton(nullptr); }

void GroupChatSettingsMemberViewController::onInfoButtonRight()
{
    // The request goes out while the group is still at hand; the screen then closes without
    // waiting for an answer.
    if (const auto manager = groupChatManager())
        manager->leaveGroupChat(groupChatOwner()->chatId());
    onPopupWrappingViewCloseButton(nullptr);
    leaveToRoot();
}

void GroupChatSettingsMemberViewController::onUpdateGroupChatContact(const GroupChatContactRef& group)
{
    GroupChatSettingsViewController::onUpdateGroupChatContact(group);
    // Updates of other groups must not touch this subject.
    if (group && group == groupChatOwner())
        labelGroupSubject()->setText(prepareChatName());
}

} // namespace messaging
