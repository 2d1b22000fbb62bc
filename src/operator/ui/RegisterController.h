#pragma once
// The phone-number sign-up: a consent panel, a panel for the country and the number ("Request
// SMS"), and a panel for the SMS code with a 60-second countdown ("Activate", "Back"). "Yes" on
// the number's confirmation asks the sign-up service for a code; a reply that is no error opens
// the code panel. "Activate" sends the code with a new password; a reply that is no error makes
// the account (user name the number with its dial code) and runs the success action.
#include "operator/RegisterRequest.h"
#include "operator/ui/CountryCodeController.h"
#include "widgets/UIQNDAlertView.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace accounts {
class Member;
}

namespace operator_ui {

class RegisterController : public QWidget,
                           public CountryCodeControllerDelegate,
                           public operator_services::RegisterRequestDelegate,
                           public widgets::UIQNDAlertViewDelegate {
    Q_OBJECT
public:
    enum AlertTag { ConfirmNumberTag = 20, CallBackTag = 21, ErrorTag = 22, SuccessTag = 25 };
    enum FieldTag { CountryFieldTag = 11, NumberFieldTag = 12, CodeFieldTag = 14 };
    static constexpr int CountdownSeconds = 60;

    // `success` runs with the new account once the service accepted the code.
    explicit RegisterController(std::function<void(const std::shared_ptr<accounts::Member>&)> success = {},
                                operator_services::SignupServiceConfig config
                                = operator_services::SignupServiceConfig::fromBuild(),
                                QWidget* parent = nullptr);
    ~RegisterController() override;

    // The error reply's text (Part of the service's reply codes): "Unknown error" followed by the
    // code for a code without one of its own.
    static QString messageForReplyCode(const QString& code);
    static bool isCallBackCode(const QString& code);

    QWidget* containerView() const { return containerView_; }
    QWidget* startView() const { return startView_; }
    QWidget* phoneView() const { return phoneView_; }
    QWidget* codeView() const { return codeView_; }
    // The panel shown now.
    QWidget* currentPanel() const;
    QWidget* loading() const { return loading_; }
    QLineEdit* countryCode() const { return countryCode_; }
    QLineEdit* telNum() const { return telNum_; }
    QPushButton* getCodeButton() const { return getCodeButton_; }
    QPushButton* fullTelNum() const { return fullTelNum_; }
    QLineEdit* confirmationCode() const { return confirmationCode_; }
    QLabel* waitLabel() const { return waitLabel_; }
    QPushButton* activateButton() const { return activateButton_; }
    QPushButton* backButton() const { return backButton_; }
    QWidget* accessBox() const { return accessBox_; }
    int waitSeconds() const { return waitSeconds_; }
    bool countdownRunning() const;
    // The alert shown last, while it is up.
    widgets::UIQNDAlertView* currentAlert() const { return alert_; }
    int currentAlertTag() const { return alertTag_; }
    QString currentAlertText() const { return alertText_; }
    QString currentAlertTitle() const { return alertTitle_; }
    operator_services::RegisterRequest* request() const { return request_; }

    // The dial code shown and sent: the stored "countryCode", or the build's default.
    QString dialCode() const;

    void showLoadingView(bool show);
    void getCountryCodeFromOperator();
    void setRegisterEnabledCell(const QString& text);
    void setVerifyEnabledCell(const QString& text);
    // Whether the field takes the change of `length` characters at `start` to `replacement`.
    bool textFieldShouldChange(QLineEdit* field, int start, int length, const QString& replacement);
    // What a tap on the country field does: presents the picker.
    void textFieldShouldBeginEditing(QLineEdit* field);
    void countryChooseDone();

    void showAccess();
    void resizeAccess();
    void showTerms();
    void signIn();
    void requestActivationCode();
    void goToActivation();
    void activateSip();
    void cancelActivation();
    void waitBeforeSendAgain();
    void refreshTimerLabel(int seconds);

    void countryCodeControllerDismissed(const QString& dialCode, const QString& isoCode,
                                        const QString& description) override;
    void onRequestReply(operator_services::RegisterRequest* request, const QString& reply) override;
    void onRequestEndWithError(operator_services::RegisterRequest* request, const QString& code) override;
    void onRequestCommunicationError(operator_services::RegisterRequest* request, const QString& description) override;
    void alertView(widgets::UIQNDAlertView* alert, int clickedButtonAtIndex) override;

    // Where "Learn more" and "Terms and conditions" go; by default the desktop's browser.
    static void setPageOpener(std::function<void(const QUrl&)> opener);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Pending { None, Code, Activation };
    QWidget* createCustomEmptyView();
    void createStartView();
    void createPhoneView();
    void createCodeView();
    void createLoadingView();
    void showPanel(QWidget* panel);
    void showAlert(int tag, const QString& title, const QString& text, const QString& cancel,
                   const QStringList& others = {});
    void openPage(const QString& relative);
    void accountCreated();

    std::function<void(const std::shared_ptr<accounts::Member>&)> success_;
    QWidget* containerView_ = nullptr;
    QWidget* startView_ = nullptr;
    QWidget* phoneView_ = nullptr;
    QWidget* codeView_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* accessBox_ = nullptr;
    QPushButton* termsButton_ = nullptr;
    QPushButton* signInButton_ = nullptr;
    QLineEdit* countryCode_ = nullptr;
    QLineEdit* telNum_ = nullptr;
    QPushButton* getCodeButton_ = nullptr;
    QPushButton* fullTelNum_ = nullptr;
    QLineEdit* confirmationCode_ = nullptr;
    QLabel* waitLabel_ = nullptr;
    QPushButton* activateButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QTimer* waitTimer_ = nullptr;
    int waitSeconds_ = 0;
    bool activationBlocked_ = false;
    Pending pending_ = Pending::None;
    operator_services::RegisterRequest* request_ = nullptr;
    QPointer<widgets::UIQNDAlertView> alert_;
    int alertTag_ = 0;
    QString alertText_;
    QString alertTitle_;
    QPointer<CountryCodeController> picker_;
};

} // namespace operator_ui
