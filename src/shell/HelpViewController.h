#pragma once
// The help page of the "more" menu: a feedback panel writing to the operator's support address,
// an FAQ panel and the Facebook and Twitter links, each shown when the build's settings say so.
#include "platform/Composer.h"
#include "widgets/PopupProtocols.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace widgets {
class ImageView;
} // namespace widgets

namespace shell {

class WebViewController;

class HelpViewController : public QWidget, public widgets::PopupWrappingViewDelegate {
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
    widgets::ImageView* FAQ() const { return faq_; }
    widgets::ImageView* Feedback() const { return feedback_; }
    widgets::ImageView* BottomStripe() const { return bottomStripe_; }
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
    widgets::ImageView* faq_ = nullptr;
    widgets::ImageView* feedback_ = nullptr;
    widgets::ImageView* bottomStripe_ = nullptr;
    QLabel* feedbackLabel_ = nullptr;
    QLabel* visitLabel_ = nullptr;
    QLabel* facebookLabel_ = nullptr;
    QLabel* twitterLabel_ = nullptr;
};

} // namespace shell
