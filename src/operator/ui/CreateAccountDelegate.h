#pragma once
// The operator's sign-up page inside the application: the page at "createAccountURL" is fetched,
// shown in the platform's web view, and every finished page of the sign-up page's own https
// origin is read for a result: a "<transaction>" sets up the new account, an "<inapppurchase>"
// buys the sign-up product in the store ("addons.manager"), whose end arrives as
// "addOns_signup_end". The page closes itself by navigating to an address with "#exit".
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

namespace platform {
class WebPage;
}

namespace operator_ui {

class CreateAccountDelegate : public QWidget {
    Q_OBJECT
public:
    static const QString UserAgent;
    static const QString SignupEndNotification;
    static const QString EmptyDocument;

    explicit CreateAccountDelegate(const QRect& frame, QWidget* parent = nullptr);
    ~CreateAccountDelegate() override;

    void handleAsTransaction(const QString& block);
    void handleAsInAppPurchase(const QString& block);
    void handleAsSignupPayment(const QString& text);
    void buySignupProduct(const QString& productIdentifier);
    void requestTimeOut();
    void onSignupNotification(const QVariantMap& userInfo);
    // The body of a finished page of `page`'s address; results only from the sign-up origin.
    void pageFinished(const QUrl& page, const QString& body);
    void cancel();

    platform::WebPage* webPage() const { return page_.get(); }
    QWidget* waitView() const { return waitView_; }
    QString baseurlAddress() const { return baseurlAddress_; }
    bool paidSignupRunning() const { return paidSignup_.isActive(); }
    // The last message shown (alert or error display) and its title.
    QString lastMessage() const { return lastMessage_; }
    QString lastTitle() const { return lastTitle_; }

signals:
    // The view took itself away (exit address, result, failure, end of a paid sign-up).
    void removed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadFirstPage();
    void onFirstPage(QNetworkReply* reply);
    bool allowNavigation(const QUrl& url);
    void onLoadFinished();
    void onLoadFailed(int code, const QString& description);
    void showWait(bool show, const QString& text = {});
    void showMessage(const QString& title, const QString& message);
    void endPaidSignup(const QString& message);
    void removeFromSuperview();

    std::unique_ptr<platform::WebPage> page_;
    QNetworkAccessManager* network_ = nullptr;
    QWidget* waitView_ = nullptr;
    QLabel* waitText_ = nullptr;
    QString baseurlAddress_;
    QUrl signupPage_;
    QString productIdentifier_;
    QTimer paidSignup_;
    quint64 observer_ = 0;
    QString lastMessage_;
    QString lastTitle_;
    bool removed_ = false;
};

} // namespace operator_ui
