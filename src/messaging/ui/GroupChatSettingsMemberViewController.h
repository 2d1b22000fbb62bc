#pragma once
// A member's group settings: the subject, the participants, and leaving the group.
#include "messaging/ui/GroupChatSettingsViewController.h"

namespace messaging {

class GroupChatSettingsMemberViewController : public GroupChatSettingsViewController {
    Q_OBJECT
public:
    explicit GroupChatSettingsMemberViewController(QWidget* parent = nullptr);

    void buttonBottomAction() override;
    void onInfoButtonLeft() override;
    void onInfoButtonRight() override;
    void onUpdateGroupChatContact(const GroupChatContactRef& group) override;

protected:
    void configureButtons() override;
    void configureLabelsAndTextFields() override;
    void fillCell(GroupChatSettingsTableViewCell* cell, const QVariantMap& participant) override;
};

} // namespace messaging
