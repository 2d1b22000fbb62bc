#pragma once
// The help page of the "more" menu: a feedback panel writing to the operator's support address,
// an FAQ panel and the Facebook and Twitter links, each shown when the build's settings say so.
#include "platform/Composer.h"
#include "shell/PopupProtocols.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace shell {

class ImageView;
class WebViewController;

class HelpViewController : public QWidget, public PopupWrappingViewDelegate {
    Q_OBJECT
public:
    explicit HelpViewController(QWidget* parent = nullptr);

    void onFeedbackBtn();
    void onFAQBtn();
    void onFacebookBtn();
    void onTwitterBtn();
    void showEmailModalView();
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    void mailComposeController(platform::Composer::MailResult result);

    QPushButton* faqBtn() const { return faqBtn_; }
    QPushButton* feedbackBtn() const { return feedbackBtn_; }
    QPushButton* FBBtn() const { return fbBtn_; }
    QPushButton* TwitterBtn() const { return twitterBtn_; }
    ImageView* FAQ() const { return faq_; }
    ImageView* Feedback() const { return feedback_; }
    ImageView* BottomStripe() const { return bottomStripe_; }
    QLabel* feedbackLabel() const { return feedbackLabel_; }
    QLabel* visitLabel() const { return visitLabel_; }
    QLabel* facebookLabel() const { return facebookLabel_; }
    QLabel* twitterLabel() const { return twitterLabel_; }

    // The web screen the last link opened (for its owner, the shell).
    WebViewController* openLink(const QString& settingKey);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    void viewWillAppear();

    QPushButton* faqBtn_ = nullptr;
    QPushButton* feedbackBtn_ = nullptr;
    QPushButton* fbBtn_ = nullptr;
    QPushButton* twitterBtn_ = nullptr;
    ImageView* faq_ = nullptr;
    ImageView* feedback_ = nullptr;
    ImageView* bottomStripe_ = nullptr;
    QLabel* feedbackLabel_ = nullptr;
    QLabel* visitLabel_ = nullptr;
    QLabel* facebookLabel_ = nullptr;
    QLabel* twitterLabel_ = nullptr;
};

} // namespace shell
