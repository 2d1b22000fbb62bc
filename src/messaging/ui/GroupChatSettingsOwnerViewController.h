#pragma once
// The owner's group settings: rename the group, add people through the contact search, remove a
// participant, delete the group; every change goes to the service and shows once it comes back.
#include "messaging/ui/GroupChatSettingsViewController.h"

class QLineEdit;

namespace messaging {

class GroupChatSettingsOwnerViewController : public GroupChatSettingsViewController {
    Q_OBJECT
public:
    explicit GroupChatSettingsOwnerViewController(QWidget* parent = nullptr);

    QLineEdit* textFieldSetGroupSubject() const { return subject_; }
    QWidget* viewUnderlineSubject() const { return underline_; }
    QPushButton* buttonAddNextPerson() const { return addPerson_; }
    QVariantMap participantToRemove() const { return participantToRemove_; }

    void updateGroupSubject();
    // The end of the subject's editing: a changed text goes to the service.
    void textFieldDidEndEditing();

    void buttonBottomAction() override;
    void onInfoButtonLeft() override;
    void onInfoButtonRight() override;
    void addNextPerson() override;
    void onContactDeleteRequest(const QVariantMap& participant) override;
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    void onUpdateGroupChatContact(const GroupChatContactRef& group) override;

protected:
    void configureButtons() override;
    void configureColors() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* subject_ = nullptr;
    QWidget* underline_ = nullptr;
    QPushButton* addPerson_ = nullptr;
    QVariantMap participantToRemove_;
};

} // namespace messaging
