#pragma once
// The "Messages" page: every one-to-one conversation, newest activity first, with search over all
// message texts, edit and delete, "Clear All Messages" and the new-message button. It is the badge
// provider of "bk_sipMsg" and the messaging hub ("messageCenter.visualization.hub"): the open
// conversation screen of a party, for the attachment modules. Group rows come with the group
// screens. Store callbacks come on any thread and are posted to the GUI thread.
#include "core/Cache.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/SMSContact.h"
#include "widgets/GroupChatOpener.h"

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
class SipSimpleMsgManager;

class ConversationBuddyListVC : public QWidget, public SmsVisualizationHubProtocol, public widgets::GroupChatOpener {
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

    // The hub: the open screen of the sender's party, or null.
    std::shared_ptr<AttachmentDelegate> changesListenerFor(const QString& fromWho, const QString& subType) override;
    void showGroupChatForOwner(const QVariant&) override {}
    // The cache key of a party: its SIP address, whatever its display part.
    static QString partyKey(const QString& party);
    core::Cache& openConversations() { return openConversations_; }

    // Asks for one table reload a second later; more asks within that second add nothing.
    void reloadRows();
    int reloadCount() const { return reloadCount_; }

    void rebuildList(bool sort);
    const QList<ContactRef>& buddyList() const { return buddyList_; }
    const QList<ContactRef>& filteredBuddies() const { return filteredBuddies_; }
    const QList<SmsRef>& foundedMessages() const { return foundedMessages_; }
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

    // Called on any thread by the store.
    void onNewSipSimpleSms(const SmsRef& sms);
    void onUpdateSipSimpleSms(const SmsRef& sms);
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
    void setEditBarButtonItems();
    void push(QWidget* screen);
    bool peerIsShown(const SmsRef& sms) const;
    void showClearAllMenu();

    core::Cache openConversations_;
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<Badge> badge_;
    std::shared_ptr<void> peopleWatch_;
    QList<ContactRef> buddyList_;
    QList<ContactRef> filteredBuddies_;
    QList<SmsRef> foundedMessages_;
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
