#pragma once
// The "Messages" page: every one-to-one conversation, newest activity first, with search over all
// message texts, edit and delete, "Clear All Messages" and the new-message button. It is the badge
// provider of "bk_sipMsg" and the messaging hub ("messageCenter.visualization.hub"): the open
// conversation screen of a party, for the attachment modules (a group's screen under the
// group's party "gc:<id>@"). While group chat runs, the groups are rows too, sorted in by the
// date of their latest row; a group opens its owner's or member's screen, or the invitation
// while it is pending. Store and manager callbacks come on any thread and are posted to the GUI
// thread.
#include "core/BadgeInfoProvider.h"
#include "core/Cache.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/GroupChatContact.h"
#include "messaging/SMSContact.h"
#include "messaging/ui/GroupChatScreens.h"
#include "widgets/GroupChatOpener.h"
#include "widgets/PopupProtocols.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace messaging {

class BuddyViewCell;
class ConversationVC;
class GroupChatCell;
class GroupChatManager;
class SipSimpleMsgManager;

// A row of the list: a one-to-one conversation or a group.
struct ConversationRow {
    ContactRef contact;
    GroupChatContactRef group;
    QDateTime latestDate() const;
    QString encodedFromTo() const;
    bool operator==(const ConversationRow& other) const = default;
};

class ConversationBuddyListVC : public QWidget,
                                public SmsVisualizationHubProtocol,
                                public widgets::GroupChatOpener,
                                public widgets::PopupWrappingViewDelegate,
                                public GroupChatInvitationProtocol,
                                public core::BadgeInfoProvider {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 1000;
    static constexpr int kBadgeRetryMs = 3000;
    // Contact and presence changes, which live in later folders: `changed` runs (on any thread)
    // while the answered holder lives.
    using PeopleChangeSource = std::function<std::shared_ptr<void>(std::function<void()> changed)>;
    static void setPeopleChangeSource(PeopleChangeSource source);

    explicit ConversationBuddyListVC(QWidget* parent = nullptr);
    ~ConversationBuddyListVC() override;

    // The top bar binds its page button's badge to the key the page names ("bk_sipMsg").
    QString badgeKey() const override;
    qint64 currentBadgeValue() override;

    // The hub: the open screen of the sender's party, or null.
    std::shared_ptr<AttachmentDelegate> changesListenerFor(const QString& fromWho, const QString& subType) override;
    // A group object, or a chat id (a push's "gid" or "LN_GC_ID_KEY") looked up in the manager.
    void showGroupChatForOwner(const QVariant& owner) override;
    // The pushed screen (owner's or member's), or null when the invitation popup shows instead.
    ConversationVC* showGroupChatForOwner(const GroupChatContactRef& group);
    // A group the manager does not hold yet opens with only its id; the owner login, when the
    // push names it, picks the owner's screen by the same rule as a known group.
    ConversationVC* showGroupChatForChatId(qint64 chatId, const QString& ownerLogin = QString());
    void createGroupChat();
    QWidget* popup() const { return popup_; }
    void groupChatInvitationDeclined() override;
    void groupChatInvitationAccepted(QWidget* screen) override;
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    // The cache key of a party: its SIP address, whatever its display part.
    static QString partyKey(const QString& party);
    core::Cache& openConversations() { return openConversations_; }

    // Asks for one table reload a second later; more asks within that second add nothing.
    void reloadRows();
    int reloadCount() const { return reloadCount_; }

    void rebuildList(bool sort);
    const QList<ConversationRow>& buddyList() const { return buddyList_; }
    const QList<ConversationRow>& filteredBuddies() const { return filteredBuddies_; }
    const QList<std::shared_ptr<QObject>>& foundedMessages() const { return foundedMessages_; }
    void reloadTable();
    void afterAppear();

    // User actions.
    ConversationVC* openRow(int row, bool fromSearch = false);
    ConversationVC* newMessage();
    void deleteRow(int row, bool fromSearch = false);
    void clearAll();
    void onEditPressed();
    void onDonePressed();
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }
    bool innerEditing() const { return innerEditing_; }
    void searchBegins();
    void filterWith(const QString& text);
    void searchEnds();

    QTableWidget* tableView() const { return table_; }
    QLineEdit* searchBar() const { return search_; }
    QPushButton* toolBtnLeft() const { return toolBtnLeft_; }
    QPushButton* toolBtnRight() const { return toolBtnRight_; }
    QPushButton* toolBtnRight2() const { return toolBtnRight2_; }
    BuddyViewCell* cellAt(int row) const;
    GroupChatCell* groupCellAt(int row) const;

    // Called on any thread by the store.
    void onNewSipSimpleSms(const SmsRef& sms);
    // Arrivals of one batch: one rebuild, one sound, one badge pass.
    void onNewSipSimpleSmses(const QList<SmsRef>& batch);
    void onUpdateSipSimpleSms(const SmsRef& sms);
    // Called on the GUI thread (the manager's calls are posted here).
    void onNewGroupChatContact(const GroupChatContactRef& group);
    void onUpdateGroupChatContact(const GroupChatContactRef& group);
    void onNewGroupChatMessage(const GroupChatMessageRef& row);
    void setSoundPlayer(std::function<void(const QString&)> player) { soundPlayer_ = std::move(player); }

signals:
    void screenOpened(QWidget* screen);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Bridge;
    class Badge;
    std::shared_ptr<SipSimpleMsgManager> store() const;
    static std::shared_ptr<GroupChatManager> groups();
    void refreshAfterGroupChange(bool rebuild);
    void showChangedRows();
    void sortByLatestDate();
    void playNotifySound();
    void showInvitation(const GroupChatContactRef& group);
    void closePopup();
    void setEditBarButtonItems();
    void push(QWidget* screen);
    bool peerIsShown(const SmsRef& sms) const;
    void showClearAllMenu();

    core::Cache openConversations_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<Badge> badge_;
    QPointer<QWidget> popup_;
    std::shared_ptr<void> peopleWatch_;
    QList<ConversationRow> buddyList_;
    QList<ConversationRow> filteredBuddies_;
    QList<std::shared_ptr<QObject>> foundedMessages_;
    QString filteringText_;
    QTableWidget* table_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QPushButton* toolBtnLeft_ = nullptr;
    QPushButton* toolBtnRight_ = nullptr;
    QPushButton* toolBtnRight2_ = nullptr;
    QTimer* reloadRowsTimer_ = nullptr;
    std::function<void(const QString&)> soundPlayer_;
    int reloadCount_ = 0;
    bool innerEditing_ = false;
    bool editing_ = false;
    bool searching_ = false;
};

} // namespace messaging
