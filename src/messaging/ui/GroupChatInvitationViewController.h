#pragma once
// The invitation to a group: who invites to which group, join or decline. A join goes to the
// service; once it confirms, the member's conversation of the group goes to the delegate, once.
// Opened from a push it may know only the chat id and waits for the group's first row.
#include "messaging/GroupChatContact.h"
#include "messaging/ui/GroupChatScreens.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace messaging {

class GroupChatListenerBridge;

// Its delegate (set, or found in the "invitationDelegate" property of a screen made by name)
// closes the popup and shows the accepted screen, which it owns from here on.
class GroupChatInvitationViewController : public QWidget, public GroupChatScreenTarget {
    Q_OBJECT
public:
    explicit GroupChatInvitationViewController(QWidget* parent = nullptr);
    ~GroupChatInvitationViewController() override;

    GroupChatContactRef groupChatOwner() const { return group_; }
    void setGroupChatOwner(const GroupChatContactRef& group);
    qint64 groupChatId() const { return groupChatId_; }
    void setGroupChatId(qint64 chatId);
    void setGroupChat(qint64 chatId) override { setGroupChatId(chatId); }
    GroupChatInvitationProtocol* delegate() const;
    void setDelegate(GroupChatInvitationProtocol* delegate) { delegate_ = delegate; }

    void decline();
    void join();
    // Queued to the screen's thread; several requests make one update.
    void updateInvitationScreen();

    QLabel* labelInvitation() const { return title_; }
    QLabel* labelInformation() const { return information_; }
    QPushButton* buttonJoin() const { return join_; }
    QPushButton* buttonDecline() const { return decline_; }

signals:
    // For a screen made by name, without a delegate: the outcome as signals; a receiver of
    // accepted owns the screen.
    void invitationDeclined();
    void invitationAccepted(QWidget* memberScreen);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyUpdate();
    void groupUpdated(const GroupChatContactRef& group);
    void newRow(const GroupChatMessageRef& row);

    GroupChatContactRef group_;
    qint64 groupChatId_ = 0;
    GroupChatInvitationProtocol* delegate_ = nullptr;
    std::shared_ptr<GroupChatListenerBridge> listener;
    bool updateQueued = false;
    bool joining = false;
    bool handedOver = false;
    QLabel* title_ = nullptr;
    QLabel* information_ = nullptr;
    QPushButton* decline_ = nullptr;
    QPushButton* join_ = nullptr;
};

} // namespace messaging
