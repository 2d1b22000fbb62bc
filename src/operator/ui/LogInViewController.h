#pragma once
// The first-run screen: "log in" lets the user type an existing SIP account into the generated
// "account" settings screen and adds it; "create account" lays the operator's sign-up page over
// the screen; with a sign-up service configured, a third stripe opens the phone-number sign-up.
// An added account (or Drop) sets "loginScreenShowed" and hands the top bar back.
#include "operator/ui/CreateAccountDelegate.h"
#include "operator/ui/RegisterController.h"
#include "widgets/SquareAlertView.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace accounts {
class Member;
}

namespace widgets {
class UnderlayedStripe;
}

namespace operator_ui {

class LogInViewController : public QWidget, public widgets::SquareAlertViewDelegate {
    Q_OBJECT
public:
    // How the "account" settings screen, which lives in a folder above this one, is made.
    struct AccountScreen {
        // Makes the screen for the account bound to "accounts.bridge.settings" and shows it over `from`.
        std::function<QWidget*(QWidget* from)> push;
        // Its save state: 0 untouched, 1 changed, 2 accepted, 3 declined.
        std::function<int(const QWidget*)> saveState;
    };
    static void setAccountScreen(AccountScreen screen);

    static constexpr int DeclinedState = 3;

    explicit LogInViewController(QWidget* parent = nullptr);
    ~LogInViewController() override;

    // True when ("username" or "authname") and "password" and "server" are non-empty; a null
    // account is a programming error.
    static bool validateNewAccount(const std::shared_ptr<accounts::Member>& account);

    void logIn();
    void createAccount();
    void signUpByPhone();
    void closeWebView();
    void squareAlertView(widgets::SquareAlertView* alert, qint64 tappedButtonAtIndex) override;

    std::shared_ptr<accounts::Member> addedAccount() const { return addedAccount_; }
    QWidget* accountScreen() const { return ss_; }
    CreateAccountDelegate* createAccountView() const { return createAccountView_; }
    RegisterController* registerView() const { return registerView_; }
    widgets::SquareAlertView* accountAlert() const { return alert_; }
    widgets::UnderlayedStripe* logInStripe() const { return logInStripe_; }
    widgets::UnderlayedStripe* createStripe() const { return createStripe_; }
    widgets::UnderlayedStripe* phoneStripe() const { return phoneStripe_; }
    QPushButton* logInButton() const { return logInButton_; }
    QPushButton* createButton() const { return createButton_; }
    QPushButton* phoneButton() const { return phoneButton_; }
    QLabel* welcomeLabel() const { return welcome_; }

    // What the return from the account screen does (also run when that screen hides).
    void returnFromAccountScreen();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutStripes();
    void pushAccountScreen();
    // The account alert: the button drops the account, the others (index 1) fix it.
    void showAccountAlert(const QString& message, const QString& button, const QStringList& others);
    void showCloseButton(QWidget* over);
    void coverWith(QWidget* view);

    QPointer<CreateAccountDelegate> createAccountView_;
    QPointer<RegisterController> registerView_;
    QPointer<QWidget> ss_;
    int ssState_ = 0;
    bool returnPending_ = false;
    std::shared_ptr<accounts::Member> addedAccount_;
    QPointer<widgets::SquareAlertView> alert_;
    QLabel* welcome_ = nullptr;
    widgets::UnderlayedStripe* logInStripe_ = nullptr;
    widgets::UnderlayedStripe* createStripe_ = nullptr;
    widgets::UnderlayedStripe* phoneStripe_ = nullptr;
    QPushButton* logInButton_ = nullptr;
    QPushButton* createButton_ = nullptr;
    QPushButton* phoneButton_ = nullptr;
    bool logInBtnHidden_ = true;
    bool createBtnHidden_ = true;
    bool phoneBtnHidden_ = true;
};

} // namespace operator_ui
