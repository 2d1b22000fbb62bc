#pragma once
// The voicemail page ("VoicemailScreen", cached as "newVoicemail"): for a dial-only account the
// counts of the last message-waiting notification, for a server list the New/Unheard and Old
// entries that open their lists; a call button dials the voicemail number. Choosing a message
// plays it and, when it was new and its call was placed, marks it heard. While it exists it keeps
// the voicemail service's sources in step with the accounts.
#include "core/BadgeInfoProvider.h"
#include "voicemail/VoicemailSrc.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

namespace accounts {
class Member;
class MembersManager;
class MembersManagerDelegateProtocol;
} // namespace accounts

namespace widgets {
class UnderlayedStripe;
}

namespace voicemail {
class VoicemailManager;
}

namespace voicemail_ui {

// The badge of a page button bound to it counts the waiting voice messages ("bk_vm").
class VoicemailScreen : public QWidget, public core::BadgeInfoProvider {
    Q_OBJECT
public:
    // The service of "voicemail.mgr.instance" and the accounts of "accounts.mgr.instance".
    explicit VoicemailScreen(QWidget* parent = nullptr);
    VoicemailScreen(std::shared_ptr<voicemail::VoicemailManager> manager,
                    std::shared_ptr<accounts::MembersManager> accounts, QWidget* parent = nullptr);
    ~VoicemailScreen() override;

    static void registerScreen();

    QString badgeKey() const override;
    qint64 currentBadgeValue() override;

    void setVoicemail();
    void setVoicemailForUser(const std::shared_ptr<accounts::Member>& account, bool markAsDefault);
    // From any thread; the rebuild runs on the main thread, the caller does not wait.
    void rebuildView();
    void rebuildViewOnMainThread();
    void divideMessages(const QList<QVariantMap>& records, const QList<int>& statuses);
    int countAllMessagesWithType(int type) const;
    QVariantMap getDictionaryForType(int type, int index) const;
    int getInfoForType(int type, int index) const;
    QList<int> unreadInfo() const { return unreadInfo_; }
    QList<int> oldInfo() const { return oldInfo_; }

    void unreadButtonPressed() { toggleTableWithType(1); }
    void oldButtonPressed() { toggleTableWithType(2); }
    // The list page of the type (1 new, 2 old); null while one is open.
    QWidget* toggleTableWithType(int type);
    // The list page of the type, not yet shown anywhere; the caller owns it.
    QWidget* makeListPage(int type);
    void deleteOldMessages();
    bool callVoicemailButtonPressed();
    void didSelectRow(int row);
    void commitDeleteRow(int row);

    // The accounts manager's changes.
    void setDefaultAccount(const std::shared_ptr<accounts::Member>& account);
    void addAccount(const std::shared_ptr<accounts::Member>& account);
    void removeAccountWithUID(int uid);
    void accountReloadedWithUID(int uid);

    QWidget* unreadRoundedView() const { return unreadRoundedView_; }
    QWidget* oldRoundedView() const { return oldRoundedView_; }
    QPushButton* unheardVoicemailsButton() const { return unheardVoicemailsButton_; }
    QPushButton* oldVoicemailsButton() const { return oldVoicemailsButton_; }
    QLabel* unheardVoicemailsNumber() const { return unheardVoicemailsNumber_; }
    QLabel* oldVoicemailsNumber() const { return oldVoicemailsNumber_; }
    QListWidget* tableView() const;
    QLabel* headerLabel() const;
    bool isToggled() const { return isToggled_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupView();
    void reloadTable();
    // The default account's counts of the last message summary into the count labels.
    void showCounts();
    QWidget* panel(const QString& label, QLabel** title, QLabel** number, QPushButton** button, int y);

    std::shared_ptr<voicemail::VoicemailManager> manager;
    std::shared_ptr<accounts::MembersManager> accountsManager;
    std::shared_ptr<voicemail::VoicemailManagerDelegate> observer;
    std::shared_ptr<accounts::MembersManagerDelegateProtocol> accountsFollower;
    QList<QVariantMap> unreadVoicemails_, oldVoicemails_;
    QList<int> unreadInfo_, oldInfo_;
    bool isToggled_ = false;
    bool editing_ = false;
    widgets::UnderlayedStripe* stripe_ = nullptr;
    QWidget* unreadRoundedView_ = nullptr;
    QWidget* oldRoundedView_ = nullptr;
    QLabel* unreadLabel_ = nullptr;
    QLabel* oldLabel_ = nullptr;
    QLabel* callLabel_ = nullptr;
    QPushButton* unheardVoicemailsButton_ = nullptr;
    QPushButton* oldVoicemailsButton_ = nullptr;
    QLabel* unheardVoicemailsNumber_ = nullptr;
    QLabel* oldVoicemailsNumber_ = nullptr;
    QPushButton* callButton_ = nullptr;
    QPointer<QListWidget> tableView_;
    QPointer<QLabel> headerLabel_;
    int tableTag_ = 0;
};

} // namespace voicemail_ui
