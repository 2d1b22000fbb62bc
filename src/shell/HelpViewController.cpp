/*
 * Lays out the help page at fixed positions and wires its buttons to web links and the mail
 * composer. The constructor creates the widgets and then calls viewDidLoad, which fills in texts
 * and hides the parts whose settings are off. When the application shows the page, showEvent leads
 * to viewWillAppear, which applies the customizer's look and then white label text. Link buttons
 * open the address held in their setting, while the feedback button prepares a mail draft and
 * reports the composer's result.
 */
#include "shell/HelpViewController.h"

#include "core/Log.h"
#include "shell/WebViewController.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/ScreenSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace shell {

namespace {
// The frame is in the parent's coordinates, so a button placed in a panel moves and hides together
// with that panel.
QPushButton* linkButton(const QString& text, QWidget* parent, const QRect& frame)
{
    auto* button = new QPushButton(text, parent);
    button->setGeometry(frame);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,40); color: white; border: 1px solid white;"
                       " border-radius: 6px; font-weight: bold; }"
                       "QPushButton:pressed { background: rgba(255,255,255,90); }"));
    return button;
}

QLabel* panelLabel(const QString& text, QWidget* parent, const QRect& frame)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    label->setWordWrap(true);
    return label;
}
} // namespace

HelpViewController::HelpViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HelpViewController"));
    resize(320, 480);
    feedback_ = new widgets::ImageView(this);
    feedback_->setGeometry(10, 10, 300, 110);
    feedbackLabel_ = panelLabel({}, feedback_, QRect(12, 8, 276, 40));
    feedbackBtn_ = linkButton(widgets::localized("Send feedback"), feedback_, QRect(12, 56, 276, 44));

    faq_ = new widgets::ImageView(this);
    faq_->setGeometry(10, 130, 300, 110);
    panelLabel(widgets::localized("Frequently asked questions"), faq_, QRect(12, 8, 276, 40));
    faqBtn_ = linkButton(widgets::localized("FAQ"), faq_, QRect(12, 56, 276, 44));

    bottomStripe_ = new widgets::ImageView(this);
    bottomStripe_->setGeometry(10, 250, 300, 150);
    // This label is a child of the page, not of the stripe, so it uses page coordinates: the
    // stripe's corner (10, 250) plus an inset of (12, 8) gives (22, 258). It therefore has to be
    // hidden and raised separately from the stripe.
    visitLabel_ = panelLabel({}, this, QRect(22, 258, 276, 30));
    fbBtn_ = linkButton(QStringLiteral("f"), bottomStripe_, QRect(14, 50, 56, 56));
    facebookLabel_ = panelLabel(QStringLiteral("Facebook"), bottomStripe_, QRect(76, 62, 80, 30));
    twitterBtn_ = linkButton(QStringLiteral("t"), bottomStripe_, QRect(162, 50, 56, 56));
    twitterLabel_ = panelLabel(QStringLiteral("Twitter"), bottomStripe_, QRect(224, 62, 72, 30));

    connect(feedbackBtn_, &QPushButton::clicked, this, &HelpViewController::onFeedbackBtn);
    connect(faqBtn_, &QPushButton::clicked, this, &HelpViewController::onFAQBtn);
    connect(fbBtn_, &QPushButton::clicked, this, &HelpViewController::onFacebookBtn);
    connect(twitterBtn_, &QPushButton::clicked, this, &HelpViewController::onTwitterBtn);
    // Must stay last, because it uses the labels, buttons and panels created above.
    viewDidLoad();
}

void HelpViewController::viewDidLoad()
{
    feedbackLabel_->setText(widgets::localized("feedback_title"));
    visitLabel_->setText(widgets::localized("Visit us and ask your questions"));
    // A switch that is absent reads as off.
    faq_->setHidden(!widgets::buildSetting(QStringLiteral("Help.faqLink_visible")).toBool());
    // Hiding a panel also takes its label and button off the screen, so these need no calls of
    // their own.
    feedback_->setHidden(!widgets::buildSetting(QStringLiteral("Help.feedbackLink_visible")).toBool());
    const bool facebook = widgets::buildSetting(QStringLiteral("Help.facebookLink_visible")).toBool();
    facebookLabel_->setHidden(!facebook);
    fbBtn_->setHidden(!facebook);
    const bool twitter = widgets::buildSetting(QStringLiteral("Help.twitterLink_visible")).toBool();
    twitterBtn_->setHidden(!twitter);
    twitterLabel_->setHidden(!twitter);
    // isHidden tells whether the widget itself was hidden, whereas isVisible would be false for
    // both buttons until the page is shown. With Facebook on and Twitter off, one button is not
    // hidden and the stripe stays; with both off, the stripe and the visit label go.
    bottomStripe_->setHidden(twitterBtn_->isHidden() && fbBtn_->isHidden());
    visitLabel_->setHidden(bottomStripe_->isHidden());
}

void HelpViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and need no new styling.
    if (!event->spontaneous())
        viewWillAppear();
}

void HelpViewController::viewWillAppear()
{
    // Without a registered customizer the panels keep their present look, and the white text below
    // is still applied.
    if (const auto customizer = widgets::GUICustomizer::fromRegistry()) {
        customizer->customizeAppBackground(this);
        customizer->customizeSquareView(faq_);
        customizer->customizeSquareView(feedback_);
        customizer->customizeSquareView(bottomStripe_);
        customizer->customizeSettingsTitleLabel(visitLabel_);
    }
    // White reads on the panels' blue, whatever the palette gives titles.
    for (QLabel* label : findChildren<QLabel*>()) {
        // findChildren searches recursively, so labels inside the panels are reached too. This
        // pass runs after the customizer so that its title colour does not win over the white.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    // The label and the stripe are siblings that overlap, so the label has to be on top to be
    // seen.
    visitLabel_->raise();
}

// Makes a new web screen on every call and keeps no pointer to it; the button handlers ignore the
// returned one. The page passes itself along as the second argument of openURL.
WebViewController* HelpViewController::openLink(const QString& settingKey)
{
    const QUrl url(widgets::buildSetting(settingKey).toString());
    auto* web = new WebViewController();
    web->openURL(url, this);
    return web;
}

void HelpViewController::onFAQBtn() { openLink(QStringLiteral("Help.faqLink")); }
void HelpViewController::onFacebookBtn() { openLink(QStringLiteral("Help.facebookLink")); }
void HelpViewController::onTwitterBtn() { openLink(QStringLiteral("Help.twitterLink")); }
void HelpViewController::onFeedbackBtn() { showEmailModalView(); }

void HelpViewController::showEmailModalView()
{
    // Without a way to send mail, the button does nothing and no alert appears.
    if (!platform::Composer::canSendMail())
        return;
    platform::MailDraft draft;
    draft.subject = widgets::localized("Feedback");
    // The list has exactly one entry, so first() below has an element even when the setting is
    // empty.
    draft.recipients = {widgets::buildSetting(QStringLiteral("Help.feedbackLink")).toString()};
    if (!platform::Composer::isPlainAddress(draft.recipients.first()))
        LOGE("The feedback address %@ is not a plain e-mail address", draft.recipients.first());
    // The desktop's composer is the user's mail program, outside this window: nothing to present.
    mailComposeController(platform::Composer::composeMail(draft));
}

// Passes the composer's result on to the shared alert, whatever the outcome was.
void HelpViewController::mailComposeController(platform::Composer::MailResult result)
{
    widgets::showMailResultAlert(result);
}

// The popup argument is not used: the presenter takes down whatever it has on top. Without a
// registered presenter the call does nothing.
void HelpViewController::onPopupWrappingViewCloseButton(QWidget*)
{
    if (auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

} // namespace shell
