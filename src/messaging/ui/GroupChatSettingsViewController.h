#pragma once
// The settings of one group: its creation time, its participants with their state and the
// owner's admin badge, the count against the group's maximum, one action button and a
// two-button confirmation panel. The owner's and the member's screens fill in the actions.
// The group comes through setGroupChatOwner, setGroupChatId or the "groupChatId" property of a
// screen made by name.
#include "messaging/GroupChatContact.h"
#include "messaging/ui/GroupChatScreens.h"
#include "messaging/ui/GroupChatSettingsTableViewCell.h"
#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingView.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace messaging {

class GroupChatListenerBridge;

class GroupChatSettingsViewController : public QWidget,
                                        public widgets::PopupWrappingViewDelegate,
                                        public GroupChatDeleteMemberProtocol,
                                        public GroupChatScreenTarget {
    Q_OBJECT
public:
    explicit GroupChatSettingsViewController(QWidget* parent = nullptr);
    ~GroupChatSettingsViewController() override;

    GroupChatContactRef groupChatOwner() const { return group_; }
    void setGroupChatOwner(const GroupChatContactRef& group) { group_ = group; }
    // The manager's group of that id, when it has one.
    void setGroupChatId(qint64 chatId);
    void setGroupChat(qint64 chatId) override { setGroupChatId(chatId); }
    bool isGroupChatOwner() const { return isGroupChatOwner_; }

    // The subject, or the "group_chat_new_group_chat" text for an empty one.
    QString prepareChatName() const;
    void showPopupWithHeader(const QString& header, const QString& text, const QString& left, const QString& right);
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    // What showing and hiding the screen runs; public so that a test can step through them.
    void viewDidLoad();
    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();

    virtual void buttonBottomAction();
    virtual void onInfoButtonLeft();
    virtual void onInfoButtonRight();
    virtual void addNextPerson() {}
    void onContactDeleteRequest(const QVariantMap&) override {}
    virtual void onUpdateGroupChatContact(const GroupChatContactRef& group);

    QPushButton* buttonBottom() const { return buttonBottom_; }
    QLabel* labelGroupSubject() const { return labelGroupSubject_; }
    QLabel* labelParticipants() const { return labelParticipants_; }
    QLabel* labelGroupCreated() const { return labelGroupCreated_; }
    QTableWidget* tableViewParticipants() const { return table_; }
    GroupChatSettingsTableViewCell* cellAt(int row) const;
    QWidget* viewInfo() const { return viewInfo_; }
    QLabel* labelInfoHeader() const { return infoHeader_; }
    QLabel* labelInfoText() const { return infoText_; }
    QPushButton* buttonInfoLeft() const { return infoLeft_; }
    QPushButton* buttonInfoRight() const { return infoRight_; }
    widgets::PopupWrappingView* popupWrappingView() const { return popup_; }
    bool isPopupOpen() const { return popup_ != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    virtual void configureColors();
    virtual void configureButtons();
    virtual void configureLabelsAndTextFields();
    // Fills one row; the variants may add to it.
    virtual void fillCell(GroupChatSettingsTableViewCell* cell, const QVariantMap& participant);
    // The place of the subject in the header: the member's label or the owner's field.
    QWidget* subjectPlace() const { return subjectPlace_; }
    QWidget* headerView() const { return viewHeader_; }
    void insertAboveBottomButton(QWidget* widget);
    void reloadParticipants();
    // Leaves the screen; an open panel goes first.
    void leaveToRoot();

    bool isGroupChatOwner_ = false;
    bool gestureRecognizerEnabled = false;

private:
    void configureTopBar();
    void configurePopup();
    void updateLabelParticipants();
    void updateLabelGroupCreated();
    void closePopupQuietly();

    GroupChatContactRef group_;
    std::shared_ptr<GroupChatListenerBridge> listener;
    bool loaded = false;
    QWidget* viewHeader_ = nullptr;
    QWidget* subjectPlace_ = nullptr;
    QLabel* labelGroupSubject_ = nullptr;
    QLabel* labelGroupCreated_ = nullptr;
    QLabel* labelParticipants_ = nullptr;
    QWidget* viewParticipantsUnderline_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* buttonBottom_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> viewInfo_;
    QLabel* infoHeader_ = nullptr;
    QLabel* infoText_ = nullptr;
    QPushButton* infoLeft_ = nullptr;
    QPushButton* infoRight_ = nullptr;
    QPointer<widgets::PopupWrappingView> popup_;
};

} // namespace messaging
