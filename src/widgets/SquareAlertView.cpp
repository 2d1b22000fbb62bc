/*
 * Shows a title, a message and a column or row of stripes that serve as buttons. show hands the
 * alert to the registered presenter; the show event then runs createSubviews, drawStripes and
 * setupPosition, in that order because each uses what the one before has made or measured. Tags
 * tie it together: a stripe's tag less ConfirmButtonTag is the index the delegate gets, 0 for the
 * confirm button and 1 upwards for the others. A tap and Esc both dismiss through the presenter
 * before the delegate hears of it.
 */
#include "widgets/SquareAlertView.h"

#include "core/Log.h"
#include "widgets/ImageView.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PlainLabel.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewPresenter.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace widgets {

// Pixel sizes for the stacked layout and the one side by side. sizes() fills them by position, so
// a new field needs its value at the same place in both lists. Side by side on a phone, the first
// other stripe starts at 170 and is 140 wide, which ends at the content's 310 and leaves 10 after
// the 160 of the confirm stripe.
struct SquareAlertView::Sizes {
    int labelsWidthStacked, labelsWidthSideBySide, contentWidthStacked, contentWidthSideBySide, rowHeight,
        mainStripeWidth, otherWidthStacked, otherWidthSideBySide, sideBySideStep;
};

SquareAlertView::Sizes SquareAlertView::sizes()
{
    if (Environment::isTablet())
        return {307, 614, 307, 604, 87, 307, 307, 287, 317};
    return {160, 320, 160, 310, 60, 160, 160, 140, 170};
}

namespace {
// The lowest part of a stripe's height is shadow; titles and icons are centred in what is left
// above it.
const int ShadowHeight = 10;

QFont boldSystemFont(double size)
{
    QFont font;
    font.setPixelSize(qMax(1, int(size)));
    font.setBold(true);
    return font;
}
} // namespace

SquareAlertView::SquareAlertView(QWidget* parent)
    : QWidget(parent)
{
    // Closing the alert deletes it, so a pointer kept by its maker may dangle afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    viewDidLoad();
}

SquareAlertView::~SquareAlertView() = default;

// Hides QWidget::show, which is not virtual: a call through a QWidget pointer would go past the
// presenter. Without a presenter the alert is logged and stays unseen.
void SquareAlertView::show()
{
    const auto presenter = ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGE("No full-screen presenter for the alert %@", alertTitle_);
        return;
    }
    presenter->pressentFullScreenViewController(this);
}

void SquareAlertView::viewDidLoad() { setGeometry(Environment::keyWindowBounds()); }

void SquareAlertView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a window is restored; the
    // content is still there then and is not rebuilt.
    if (!event->spontaneous())
        viewWillAppear();
}

void SquareAlertView::viewWillAppear()
{
    createSubviews();
    drawStripes();
    setupPosition();
}

void SquareAlertView::createSubviews()
{
    const Sizes s = sizes();
    // Each appearance builds a fresh content view, so every other button is drawn again in it.
    delete contentView_;
    // Counts the other stripes present in contentView_. The new view has none, and a stale count
    // would make drawStripes skip some.
    numberOfOtherButtons_ = 0;
    contentView_ = new QWidget(this);
    contentView_->setObjectName(QStringLiteral("contentView"));
    setBackground(contentView_, QBrush(contentBackgroundColor_.isValid() ? contentBackgroundColor_ : Qt::transparent));
    setAttribute(Qt::WA_TranslucentBackground);

    const int labelsWidth = isVertical_ ? s.labelsWidthStacked : s.labelsWidthSideBySide;
    titleLabel_ = widgets::plainLabel(alertTitle_.isNull() ? QString("") : alertTitle_, contentView_);
    titleLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(titleLabel_, QBrush(Qt::white));
    titleLabel_->setFont(boldSystemFont(20));
    titleLabel_->setGeometry(0, 0, labelsWidth, 30);

    // The message sits under the title's space, which an empty title does not take.
    const int messageTop = alertTitle_ == QLatin1String("") && !alertTitle_.isNull() ? 0 : 30;
    messageLabel_ = widgets::plainLabel(message_.isNull() ? QString("") : message_, contentView_);
    setTextColor(messageLabel_, QBrush(Qt::white));
    QFont messageFont;
    messageFont.setPixelSize(15);
    messageLabel_->setFont(messageFont);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Measured after the font and the word wrap are set, since heightForWidth depends on both.
    const int fitted = messageLabel_->text().isEmpty() ? 0 : messageLabel_->heightForWidth(labelsWidth);
    messageLabel_->setGeometry(0, messageTop, labelsWidth, qMax(0, fitted));

    confirmButton_ = UnderlayedStripe::withDefaultStyle(contentView_);
    widgets::setTag(confirmButton_, ConfirmButtonTag);
    confirmButton_->setShadowHeight(ShadowHeight);
    // getLabelsHeight reads the message label's height, so the label must have its geometry by
    // now.
    confirmButton_->setFrame(QRect(0, int(getLabelsHeight()), s.mainStripeWidth, s.rowHeight));
    addButtonLabel(confirmButton_,
                   buttonTitle_.isNull() ? QCoreApplication::translate("Localizable", "OK") : buttonTitle_);
    confirmButton_->setRightBackgroundImage(ShellImages::named(QStringLiteral("default_gradient_grey")));
    confirmButton_->setSeamImage(QImage());
    confirmButton_->setDividerPosition(0);
    // The stripe's clicks and keys reach viewTapped through this filter.
    addGestureRecognizerToView(confirmButton_);
    contentView_->show();
    // The keyboard lands on the alert's answer.
    confirmButton_->setFocus(Qt::PopupFocusReason);
}

// Makes a stripe usable as a button and gives it its title. The stripe must already have its
// frame, because the label's size and the font's are taken from it. drawStripes later finds the
// label by its object name.
QLabel* SquareAlertView::addButtonLabel(UnderlayedStripe* stripe, const QString& title)
{
    auto* label = widgets::plainLabel(title, stripe);
    label->setObjectName(QStringLiteral("buttonLabel"));
    // A stripe is the alert's button: Tab reaches it and assistive technology reads its title.
    stripe->setFocusPolicy(Qt::StrongFocus);
    stripe->setAccessibleName(title);
    outlineOnFocus(stripe);
    label->setAlignment(Qt::AlignCenter);
    // Lets the mouse through to the stripe, on which the event filter is installed.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(label, QBrush(Qt::white));
    label->setGeometry(0, 0, stripe->width(), stripe->height() - ShadowHeight);
    // Zero stands for the default of 20 pixels. The loop below goes down by one and stops at 8
    // even if the title is still wider.
    double size = buttonFontSize_ == 0 ? 20 : buttonFontSize_;
    QFont font = boldSystemFont(size);
    // The title shrinks until it fits the stripe's width.
    while (size > 8 && QFontMetrics(font).horizontalAdvance(title) > label->width()) {
        size -= 1;
        font = boldSystemFont(size);
    }
    label->setFont(font);
    label->raise();
    return label;
}

void SquareAlertView::addGestureRecognizerToView(QWidget* view) { view->installEventFilter(this); }

// The space above the first stripe: a null title with a message 36 high gives 30 + 36 + 10 = 76.
// The 30 has to match messageTop in createSubviews, or the stripes would not line up with the
// message.
double SquareAlertView::getLabelsHeight() const
{
    double height = 0;
    if (alertTitle_.isNull() || alertTitle_ != QLatin1String(""))
        height += 30;
    if (message_.isNull() || message_ != QLatin1String(""))
        height += (messageLabel_ ? messageLabel_->height() : 0) + 10;
    return height;
}

// Takes the same index as the delegate gets: 0 is the confirm stripe, 1 the first of the others.
// Null before the first appearance or when no stripe has that tag.
UnderlayedStripe* SquareAlertView::stripeAt(qint64 index) const
{
    if (!contentView_)
        return nullptr;
    for (QWidget* child : directSubviews(contentView_))
        if (tagOf(child) == ConfirmButtonTag + index)
            return qobject_cast<UnderlayedStripe*>(child);
    return nullptr;
}

// Brings the other stripes in line with otherButtonTitles_: those within the count get their title
// again, those beyond it are deleted and missing ones are made. Right after createSubviews there
// are none, so all are made.
void SquareAlertView::drawStripes()
{
    if (!contentView_)
        return;
    const Sizes s = sizes();
    const qint64 count = otherButtonTitles_.size();
    for (QWidget* child : directSubviews(contentView_)) {
        const qint64 tag = tagOf(child);
        if (tag > ConfirmButtonTag && tag <= ConfirmButtonTag + count) {
            // Tags of the others start one above ConfirmButtonTag, so ConfirmButtonTag + 2 belongs
            // to title 1.
            if (auto* label = child->findChild<QLabel*>(QStringLiteral("buttonLabel")))
                label->setText(otherButtonTitles_[tag - ConfirmButtonTag - 1]);
        } else if (tag > ConfirmButtonTag + count && tag <= ConfirmButtonTag + numberOfOtherButtons_) {
            delete child;
        }
    }
    const int labelsHeight = int(getLabelsHeight());
    for (qint64 i = numberOfOtherButtons_; i < count; ++i) {
        auto* stripe = UnderlayedStripe::withDefaultStyle(contentView_);
        stripe->setShadowHeight(ShadowHeight);
        widgets::setTag(stripe, ConfirmButtonTag + 1 + i);
        // The confirm stripe has the first place, hence i + 1. On a phone with labels 76 high,
        // stripe 0 goes to y = 136 when stacked, or to x = 170 beside the confirm stripe.
        if (isVertical_)
            stripe->setFrame(QRect(0, int(labelsHeight + (i + 1) * s.rowHeight), s.otherWidthStacked, s.rowHeight));
        else
            stripe->setFrame(QRect(int((i + 1) * s.sideBySideStep), labelsHeight, s.otherWidthSideBySide, s.rowHeight));
        addButtonLabel(stripe, otherButtonTitles_[i]);
        stripe->setLeftBackgroundImage(ShellImages::named(QStringLiteral("default_gradient_grey")));
        stripe->setRightBackgroundImage(ShellImages::named(QStringLiteral("default_gradient_grey")));
        stripe->setSeamImage(QImage());
        stripe->setDividerPosition(0);
        // There may be fewer images than titles; the later stripes then have no icon.
        if (i < otherButtonImages_.size()) {
            const int side = s.rowHeight - 30;
            auto* icon = new ImageView(ShellImages::named(otherButtonImages_[i]), stripe);
            icon->setObjectName(QStringLiteral("buttonImage"));
            // On a phone the side is 60 - 30 = 30 and y is 50 / 2 - 15 = 10, the middle of the
            // stripe without its shadow.
            icon->setGeometry(10, (s.rowHeight - ShadowHeight) / 2 - side / 2, side, side);
            icon->show();
        }
        addGestureRecognizerToView(stripe);
        // contentView_ is already shown, and Qt keeps a child added to a visible parent hidden
        // until it is shown itself.
        stripe->show();
    }
    numberOfOtherButtons_ = count;
}

// Sizes the content from the labels and the stripes and places it in the alert. Stacked on a
// phone, labels of 76 and two other buttons make 76 + 3 * 60 = 256. It needs the count left by
// drawStripes.
void SquareAlertView::setupPosition()
{
    if (!contentView_)
        return;
    const Sizes s = sizes();
    const int contentWidth = isVertical_ ? s.contentWidthStacked : s.contentWidthSideBySide;
    const int contentHeight = int(getLabelsHeight() + (numberOfOtherButtons_ + 1) * s.rowHeight);
    QRect frame(0, 0, contentWidth, contentHeight);
    frame.moveCenter(rect().center());
    frame.moveLeft((width() - contentWidth) / 2);
    frame.moveTop((height() - contentHeight) / 2);
    // The frame is centred up to here. AlignCenter overrides the other flags; otherwise each
    // direction is moved on its own, so AlignTop alone stays centred sideways.
    if (!(alignment_ & AlignCenter)) {
        // Leaves 10 pixels below: 256 of content in a height of 640 starts at 374 and ends at 630.
        if (alignment_ & AlignBottom)
            frame.moveTop(height() - contentHeight / 2 - 10 - contentHeight / 2);
        else if (alignment_ & AlignTop)
            frame.moveTop(0);
        if (alignment_ & AlignLeft)
            frame.moveLeft(0);
        else if (alignment_ & AlignRight)
            frame.moveLeft(width() - contentWidth);
    }
    contentView_->setGeometry(frame);
}

bool SquareAlertView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* view = qobject_cast<QWidget*>(watched);
        // Returning true keeps the key from going on to the stripe and its parents.
        if (view && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            viewTapped(view);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* view = qobject_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that took the press, so the position is checked:
        // dragging off a stripe before letting go cancels the tap.
        if (view && mouse->button() == Qt::LeftButton && view->rect().contains(mouse->position().toPoint())) {
            viewTapped(view);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Answers the alert with the tapped stripe's index. The members are still used after
// dismissFullScreen, so a presenter must not delete the alert within that call.
void SquareAlertView::viewTapped(QWidget* stripe)
{
    const qint64 index = tagOf(stripe) - ConfirmButtonTag;
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    if (delegate_)
        delegate_->squareAlertView(this, index);
}

void SquareAlertView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc reports a dismissal instead of an index, so the delegate can tell it from the
        // confirm button's 0.
        onPopupWrappingViewCloseButton(nullptr);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SquareAlertView::onPopupWrappingViewCloseButton(QWidget*)
{
    if (const auto presenter = ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
    if (delegate_)
        delegate_->squareAlertViewDissmised(this);
}

} // namespace widgets
