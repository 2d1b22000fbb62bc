#pragma once
// The conversation screen of one group chat: the group's rows, the composer that writes to the
// group through the group chat manager, the subject as title and the settings button while the
// group is active. A closed group keeps its history readable without message bar or settings.
// Opened from a push, the screen knows only the chat id and adopts its group with the first
// row of that chat. The manager calls from any thread; every view change is posted to the GUI
// thread.
#include "messaging/GroupChatManager.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/GroupChatScreens.h"

namespace messaging {

class GroupChatViewController : public ConversationVC, public GroupChatScreenTarget {
    Q_OBJECT
public:
    explicit GroupChatViewController(QWidget* parent = nullptr);
    ~GroupChatViewController() override;

    void setGroupChatOwner(const GroupChatContactRef& group);
    GroupChatContactRef groupChatOwner() const { return owner_; }
    // Only the chat id (a push): the group is adopted when its first row arrives.
    void setGroupChatId(qint64 chatId);
    qint64 groupChatId() const { return groupChatId_; }
    // A known group is taken at once, else the id is waited for.
    void setGroupChat(qint64 chatId) override;

    QString prepareChatName() const;
    void updateTopBar();
    void updateMessageBar();
    bool settingsButtonShown() const { return settingsButtonShown_; }
    // Each concrete screen pushes its own settings screen.
    virtual void goToGroupChatSettings();

    void sendButtonPressed() override;
    std::shared_ptr<AttachmentDelegate> transferObserver() const override;

    // On the GUI thread (the listener posts them here).
    void onNewGroupChatMessage(const GroupChatMessageRef& row);
    void onUpdateGroupChatMessage(const GroupChatMessageRef& row);
    void onUpdateGroupChatContact(const GroupChatContactRef& group);
    // True when the uid is a participant's and the screen refreshes.
    bool avatarChanged(const QUrl& uid);
    void refreshAttachemnt(const std::shared_ptr<QObject>& message);
    // The row of a transfer when it belongs to this group, else null.
    GroupChatMessageRef groupMessageForTransfer(qint64 transfer) const;

protected:
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void setTopBarButtons() override { updateTopBar(); }
    // Makes the registered settings screen, hands it the group and pushes it.
    void openSettingsScreen(const QString& screenName);
    std::shared_ptr<GroupChatManager> manager() const;

private:
    class Link;
    bool belongsHere(const GroupChatMessageRef& row) const;
    void adoptGroupFor(const GroupChatMessageRef& row);
    void configureTopBar();
    void post(std::function<void()> work);

    std::shared_ptr<Link> groupLink_;
    std::shared_ptr<void> avatarWatch_;
    GroupChatContactRef owner_;
    qint64 groupChatId_ = -1;
    bool settingsButtonShown_ = false;
};

class GroupChatOwnerViewController : public GroupChatViewController {
    Q_OBJECT
public:
    using GroupChatViewController::GroupChatViewController;
    void goToGroupChatSettings() override;
};

class GroupChatMemberViewController : public GroupChatViewController {
    Q_OBJECT
public:
    using GroupChatViewController::GroupChatViewController;
    void goToGroupChatSettings() override;
};

} // namespace messaging
