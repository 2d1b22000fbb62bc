#pragma once
// The own-profile and account screen: one of the user's accounts at a time, with paging, add,
// edit (through the account settings screen), delete, enable, default and re-register, its
// registration state and error strip, the always-online row and the own presence header.
#include "widgets/SquareAlertView.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QTimer;

namespace accounts {
class Member;
class MembersManager;
} // namespace accounts

namespace widgets {
class ImageView;
class UnderlayedStripe;
} // namespace widgets

namespace presence_ui {
class SquareProfileHeaderView;
}

namespace profile_ui {

class ProfileViewController : public QWidget, public widgets::SquareAlertViewDelegate {
    Q_OBJECT
public:
    enum AlertTag { EditedInvalidTag = 0, NewInvalidTag = 1, UnsavedTag = 2, DeleteTag = 3 };
    static constexpr int ErrorStripRowTag = 1;

    explicit ProfileViewController(QWidget* parent = nullptr);
    ~ProfileViewController() override;

    // The selected account (-1: none), shared by every profile screen and never stored.
    static std::shared_ptr<accounts::Member> selectedAccount();
    static qint64 accountUid();
    // ("username" or "authname") and "password" and "server"; a missing account is an error.
    static bool validateNewAccount(const accounts::Member* account);

    struct AlwaysOnRow {
        QString text;
        QString image;
    };
    static AlwaysOnRow alwaysOnRow(int alwaysOnCase, int secondRegistrationStatus);

    void updateView();
    void updateAOStatus();
    void checkSipStatus();
    void followAccountStates();
    void updateAfterManagerReady();
    void chooseNextAccount();
    void choosePreviousAccount();
    void addNewAccount();
    void setupRoundedViewTapped();
    void removeThisAccount();
    void setToDefault();
    void setActive();
    void reloadAccount();
    // The settings screen came back (or the screen appeared again).
    void viewDidAppear();

    // SquareAlertViewDelegate
    void squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex) override;
    void squareAlertViewDissmised(widgets::SquareAlertView* alert) override;

    // Listener roles, on the main thread.
    void accountAdded(const std::shared_ptr<accounts::Member>& account);
    void accountRemoved(int uid);
    void accountStateChanged(const QString& category, const QVariantMap& userData);
    void alwaysOnStateChanged(const std::shared_ptr<accounts::Member>& account);

    presence_ui::SquareProfileHeaderView* header() const { return sphv_; }
    bool headerVisible() const { return headerVisible_; }
    QLabel* usernameLabel() const { return usernameLabel_; }
    QLabel* regLabel() const { return regLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QWidget* errorCodeView() const { return errorCodeView_; }
    bool errorStripShown() const { return errorStripShown_; }
    QLabel* alwaysOnStatus() const { return alwaysOnStatus_; }
    QString alwaysOnImage() const { return alwaysOnImage_; }
    QWidget* aoStatusView() const { return aoStatusView_; }
    QAbstractButton* nextAccountButton() const { return nextAccount_; }
    QAbstractButton* previousAccountButton() const { return previousAccount_; }
    QAbstractButton* removeAccountButton() const { return removeAccount_; }
    QAbstractButton* activeButton() const { return activeButton_; }
    QAbstractButton* defaultButton() const { return defaultButton_; }
    QAbstractButton* refreshButton() const { return refreshButton_; }
    QString activeImage() const { return activeImage_; }
    QString defaultImage() const { return defaultImage_; }
    QWidget* settingsScreen() const { return ss_; }
    std::shared_ptr<accounts::Member> accountToAdd() const { return accountToAdd_; }
    bool hasSnapshot() const { return hasSnapshot_; }
    widgets::SquareAlertView* lastAlert() const { return lastAlert_; }
    // True once the screen hears the accounts manager's account states.
    bool followsAccountStates() const { return followingStates_; }
    // True while the screen waits for the accounts manager to finish loading.
    bool waitsForAccountsLoad() const { return bool(managerLoad_); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listeners;

    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    void buildRows();
    void layoutRows();
    void setHeaderVisible(bool visible);
    void showErrorStrip(bool show);
    void afterDidAppearFlow();
    void revertChangesIfPossible();
    void openSettingsScreen();
    void dropSettingsScreen();
    void deleteSelectedAccount();
    void select(const std::shared_ptr<accounts::Member>& account);
    // The account `step` places after the selected one (-1: before).
    void chooseAccountAfter(int step);
    void pointSettingsAt(const std::shared_ptr<accounts::Member>& account);
    void showAlert(int tag, const QString& title, const QString& message, const QString& button,
                   const QStringList& others);
    void showAccountError(const QString& message);
    // A button's or an alert's work: what the accounts manager refuses (an account another screen
    // removed meanwhile, say) is logged and told, and goes no further than this screen.
    void guarded(const char* where, void (ProfileViewController::*work)());
    static std::shared_ptr<accounts::MembersManager> manager();

    widgets::ImageView* headerView_ = nullptr;
    presence_ui::SquareProfileHeaderView* sphv_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* content_ = nullptr;
    widgets::UnderlayedStripe* accountHeader_ = nullptr;
    QWidget* usernameView_ = nullptr;
    QLabel* usernameLabelTitle_ = nullptr;
    QLabel* usernameLabel_ = nullptr;
    QWidget* editView_ = nullptr;
    QLabel* setupLabelTitle_ = nullptr;
    QWidget* multiAccountView_ = nullptr;
    QAbstractButton* previousAccount_ = nullptr;
    QAbstractButton* nextAccount_ = nullptr;
    QAbstractButton* addAcount_ = nullptr;
    QAbstractButton* removeAccount_ = nullptr;
    QWidget* defaultView_ = nullptr;
    QLabel* defaultLabel_ = nullptr;
    QAbstractButton* defaultButton_ = nullptr;
    QWidget* activeView_ = nullptr;
    QLabel* activeLabel_ = nullptr;
    QAbstractButton* activeButton_ = nullptr;
    QWidget* regView_ = nullptr;
    QLabel* regLabel_ = nullptr;
    QAbstractButton* refreshButton_ = nullptr;
    QWidget* aoStatusView_ = nullptr;
    QLabel* alwaysOnStatus_ = nullptr;
    QAbstractButton* alwaysOnStatusButton_ = nullptr;
    QWidget* errorCodeView_ = nullptr;
    QLabel* errorLabel_ = nullptr;

    std::shared_ptr<accounts::Member> accountToAdd_;
    QVariantMap accountSnapshot_;
    bool hasSnapshot_ = false;
    QPointer<QWidget> ss_;
    QPointer<widgets::SquareAlertView> lastAlert_;
    QString activeImage_, defaultImage_, alwaysOnImage_;
    bool headerVisible_ = true;
    bool errorStripShown_ = false;
    bool loaded_ = false;
    bool visible_ = false;
    bool followingStates_ = false;
    // Waiting for the accounts manager's load, while the screen opened before it finished.
    QMetaObject::Connection managerLoad_;
    std::shared_ptr<Listeners> listeners_;
};

} // namespace profile_ui
