#pragma once
// Picks the contacts of a group chat: the SIP contacts (not the user, not the group's present
// members) in sections by the first letter of their names. Without a group it creates one and
// then makes way for the owner's conversation of exactly the group its own request created;
// with a group it adds the chosen contacts to it. A group holds five participants at most.
#include "messaging/GroupChatContact.h"
#include "messaging/ui/GroupChatScreens.h"
#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingView.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace messaging {

class GroupChatListenerBridge;

class SearchContactsViewController : public QWidget,
                                     public widgets::PopupWrappingViewDelegate,
                                     public GroupChatScreenTarget {
    Q_OBJECT
public:
    explicit SearchContactsViewController(QWidget* parent = nullptr);
    ~SearchContactsViewController() override;

    GroupChatContactRef groupChatOwner() const { return group_; }
    void setGroupChatOwner(const GroupChatContactRef& group) { group_ = group; }
    void setGroupChat(qint64 chatId) override;
    int availableMembersCount() const { return availableMembersCount_; }
    bool goToConversation() const { return goToConversation_; }

    // The candidates by section; built once, when the screen is first shown (or asked).
    void updateDataSource();
    QStringList sections() const { return sections_; }
    QVariantList contactsInSection(const QString& key) const { return contacts_.value(key); }
    QVariantList chatParticipants() const { return chosen_; }
    bool isCurrentParticipant(const QVariant& contact) const;
    // The choice of the row's contact flips, within the group's limit.
    void selectContact(const QString& section, int row);
    void startGroupChat();
    void buttonInfoAction();
    void showPopupWithHeader(const QString& header, const QString& text, const QString& button);
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    // The entry for one chosen contact: "l" its login, "dn" its call item without the scheme.
    static QVariantMap participantEntry(const QVariant& contact);

    QPushButton* buttonStartGroupChat() const { return start_; }
    QTableWidget* tableViewContacts() const { return table_; }
    QLabel* labelInfoHeader() const { return infoHeader_; }
    QLabel* labelInfoText() const { return infoText_; }
    QPushButton* buttonInfo() const { return infoButton_; }
    bool isPopupOpen() const { return popup_ != nullptr; }
    // The table row of the section's header; -1 for an unknown section.
    int tableRowOfSection(const QString& key) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadTable();
    void configureTopBar();
    void onGroupCreated(qint64 token, qint64 chatId);
    int participantsCount() const;
    bool isChosen(const QVariant& contact) const;

    GroupChatContactRef group_;
    std::shared_ptr<GroupChatListenerBridge> listener;
    QMap<QString, QVariantList> contacts_;
    QStringList sections_;
    QVariantList chosen_;
    int availableMembersCount_ = 5;
    bool goToConversation_ = false;
    bool built = false;
    qint64 creationToken = 0;
    bool creating = false;
    QTableWidget* table_ = nullptr;
    QWidget* index_ = nullptr;
    QVBoxLayout* indexColumn = nullptr;
    QPushButton* start_ = nullptr;
    QPointer<QWidget> viewInfo_;
    QLabel* infoHeader_ = nullptr;
    QLabel* infoText_ = nullptr;
    QPushButton* infoButton_ = nullptr;
    QPointer<widgets::PopupWrappingView> popup_;
};

} // namespace messaging
