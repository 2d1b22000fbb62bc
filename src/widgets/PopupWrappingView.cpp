/*
 * Lays a view over a dimmed, window-sized backdrop with a close button, and gives the view back
 * when the popup closes. The factories record the view, its old frame and the delegate, then call
 * setup, which moves the view into content_ and starts the opening animation. A click or Esc goes
 * through onCloseAnimated to finishClose, which releases the view and then tells the delegate;
 * onClose tells the delegate directly. closing_ covers the running animation and closed_ the
 * report to the delegate, so that report is made once. The delegate, not the popup, removes the
 * presentation.
 */
#include "widgets/PopupWrappingView.h"

#include "core/ProgrammingError.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PopupProtocols.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewExtensions.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QToolButton>
#include <cmath>

namespace widgets {

namespace {

void requireDelegate(PopupWrappingViewDelegate* delegate)
{
    if (!delegate)
        core::ProgrammingError::raise("Delegate can't be nil");
}

void setCornerRadius(QWidget* view, double radius) { view->setProperty("layerCornerRadius", radius); }

// The empty rectangle that views grow from when opening and shrink to when closing.
QRect pointAt(const QPoint& centre) { return QRect(centre, QSize(0, 0)); }

} // namespace

PopupWrappingView* PopupWrappingView::popupWithView(QWidget* view, PopupWrappingViewDelegate* delegate,
                                                    const std::optional<ControlGuides>& guide)
{
    requireDelegate(delegate);
    auto* popup = new PopupWrappingView(guide);
    popup->wrappedView_ = view;
    // Recorded before setup moves and resizes the view; releaseWrappedView puts this frame back.
    popup->oldWrappedViewFrame_ = view->geometry();
    popup->delegate_ = delegate;
    setCornerRadius(view, guide ? guide->cornerRadius : 0);
    const int top = Environment::isTablet() ? 100 : 70;
    QRect frame = view->geometry();
    // The view's own y is replaced while its x and width stay. setY also changes the height of the
    // rectangle, so the next line starts from the view's height: a 480 high view on a phone gets y
    // 70 and height 410, ending at 480.
    frame.setY(top);
    frame.setHeight(view->height() - top);
    popup->contentFrame_ = frame;
    popup->setup();
    return popup;
}

PopupWrappingView* PopupWrappingView::popupWithViewController(QWidget* controller, PopupWrappingViewDelegate* delegate,
                                                              const std::optional<ControlGuides>& guide)
{
    requireDelegate(delegate);
    auto* popup = new PopupWrappingView(guide);
    // Until the navigation shell exists the controller's own widget stands for its navigation controller.
    popup->wrappedView_ = controller;
    popup->oldWrappedViewFrame_ = controller->geometry();
    popup->wrappedViewController_ = controller;
    setCornerRadius(controller, guide ? guide->cornerRadius : 0);
    // A controller fills the whole window, unlike a plain view, which keeps its width and starts
    // below the top.
    popup->contentFrame_ = Environment::keyWindowBounds();
    popup->delegate_ = delegate;
    popup->setup();
    return popup;
}

void PopupWrappingView::launchSetupForPopup(PopupWrappingView* popup, bool) { popup->setup(); }

PopupWrappingView::PopupWrappingView(const std::optional<ControlGuides>& guide, QWidget* parent)
    : QWidget(parent)
    , guide_(guide.value_or(ControlGuides::popupDefault()))
{
    // The backdrop and parent of the wrapped view. The close button is its sibling, so it can be
    // raised above it and animated on its own.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(QIcon(QPixmap::fromImage(ShellImages::named(QStringLiteral("decline_icon.png")))));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    makeAccessibleButton(button, QCoreApplication::translate("Localizable", "Close"));
    setCloseBtn(button);
}

void PopupWrappingView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !closing_) {
        onCloseAnimated();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The view has to leave content_ here, before the QWidget destructor deletes the children and the
// view with them. A view that already has another parent is left alone.
PopupWrappingView::~PopupWrappingView()
{
    // The wrapped view belongs to whoever made it, unless it asked to go with its presentation.
    if (wrappedView_ && wrappedView_->parentWidget() == content_) {
        if (wrappedView_->testAttribute(Qt::WA_DeleteOnClose))
            delete wrappedView_.data();
        else
            releaseWrappedView();
    }
}

void PopupWrappingView::setCloseBtn(QAbstractButton* button)
{
    // A replaced button must no longer close the popup. The new one gets its parent, place and
    // visibility at the next setup.
    if (closeBtn_)
        disconnect(closeBtn_, nullptr, this, nullptr);
    closeBtn_ = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &PopupWrappingView::onCloseAnimated);
}

// May run more than once, as rotate does; each run restores the window-sized layout, replays the
// opening and sends onShow again.
void PopupWrappingView::setup()
{
    const QRect window = Environment::keyWindowBounds();
    setGeometry(window);
    setAttribute(Qt::WA_NoSystemBackground);
    // With no fade colour fadeColor returns transparent, alpha 0, and the popup leaves its own
    // area unfilled.
    setAutoFillBackground(fadeColor().alpha() > 0);

    content_->setGeometry(window);
    setBackground(content_, QBrush(rgb255(77, 78, 83, 0.75)));
    if (wrappedView_) {
        // A change of parent hides a widget, so show() has to follow.
        wrappedView_->setParent(content_);
        wrappedView_->setGeometry(contentFrame_);
        wrappedView_->show();
    }
    content_->show();

    if (closeBtn_) {
        const bool tablet = Environment::isTablet();
        const QSizeF size = tablet ? QSizeF(45, 45) : QSizeF(32, 32);
        const QPointF centre = tablet ? QPointF(77, 64) : QPointF(32, 42);
        closeBtn_->setParent(this);
        // The centre is fixed and the corner follows from the size: on a phone (32, 42) less half
        // of 32 gives (16, 26).
        closeBtn_->setGeometry(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size).toRect());
        closeBtn_->setIconSize(closeBtn_->size());
        // finishClose takes a disabled button as a sign that the close is already done.
        closeBtn_->setEnabled(true);
        closeBtn_->show();
        // content_ covers the whole window, so the button must stand above it to be seen and
        // clicked.
        closeBtn_->raise();
    }
    animateOpeningPopup();
}

void PopupWrappingView::animateOpeningPopup()
{
    if (Environment::animationDuration() > 0) {
        auto* group = new QParallelAnimationGroup(this);
        group->addAnimation(geometryAnimation(content_, pointAt(content_->geometry().center()), content_->geometry()));
        if (closeBtn_)
            group->addAnimation(
                geometryAnimation(closeBtn_, pointAt(closeBtn_->geometry().center()), closeBtn_->geometry()));
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The cast gives null both for a missing view and for one without the protocol. onShow is sent
    // even when animations are off.
    if (auto* shown = dynamic_cast<PopupWrappingViewWrappedViewProtocol*>(wrappedView_.data()))
        shown->onShow();
}

// Fits the wrapped view into the area of content_ by the guide, then sizes content_ around it. It
// measures the current geometry of both, so it belongs after a setup, which gives content_ the
// whole window again.
void PopupWrappingView::setupForGuide(const ControlGuides& guide)
{
    if (!wrappedView_)
        return;
    const double w = wrappedView_->width(), h = wrappedView_->height();
    const QRect c = content_->geometry();
    const double sbw = guide.rotatable ? Environment::statusBarHeight() : 0;
    const double sbh = Environment::statusBarHeight();
    // A desktop window does not turn: the status bar orientation is always portrait.
    const int o = 1;
    // Stays 1, portrait, when the guide does not rotate, there is no delegate or the delegate
    // gives no answer.
    int m = 1;
    if (guide.rotatable && delegate_)
        m = delegate_->popupOrientation().value_or(1);
    const bool turned = guide.rotatable && (m == 3 || m == 4);
    double availableW, availableH, startX, startY;
    // In landscape the view's width runs along the height of content_: a 320 by 480 area with a
    // status bar of 20 offers 480 by 300.
    if (turned) {
        statusBarHack_ = true;
        availableW = c.height();
        availableH = c.width() - sbw;
        startX = c.y();
        startY = c.x();
    } else {
        availableW = c.width();
        availableH = c.height() - sbh;
        startX = c.x();
        startY = c.y();
    }
    double fittedW, fittedH;
    if (guide.keepAspectRatio) {
        const double aw = availableW - 2 * guide.offsetX - 2 * guide.paddingX;
        const double ah = availableH - 2 * guide.offsetY - 2 * guide.paddingY;
        // A size of zero or less would spoil the divisions below, so the free space itself is
        // used, cut off at zero.
        if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0) {
            fittedW = qMax(0.0, aw);
            fittedH = qMax(0.0, ah);
        } else if (h / ah <= w / aw) {
            // The width is the tighter side here: a 200 by 100 view in 300 by 300 has ratios 0.67
            // and 0.33, and becomes 300 by 150.
            fittedW = aw;
            fittedH = h * aw / w;
        } else {
            fittedW = w * ah / h;
            fittedH = ah;
        }
    } else if (turned) {
        // The fixed sizes swap as the axes do. Zero means no fixed size, and the view's own is
        // kept.
        fittedW = guide.hardHeight != 0 ? guide.hardHeight : w;
        fittedH = guide.hardWidth != 0 ? guide.hardWidth : h;
    } else {
        fittedW = guide.hardWidth != 0 ? guide.hardWidth : w;
        fittedH = guide.hardHeight != 0 ? guide.hardHeight : h;
    }
    // Back in the popup's axes: a turned view fitted to 400 by 200 with paddings X 10 and Y 5
    // needs content 210 wide and 420 high.
    const double contentW = turned ? fittedH + 2 * guide.paddingY : fittedW + 2 * guide.paddingX;
    const double contentH = turned ? fittedW + 2 * guide.paddingX : fittedH + 2 * guide.paddingY;
    const double fo = o == 4 ? -1 : 1;
    const double fm = (m == 1 || m == 2) ? -1 : 1;
    const double s = (m == 1 || m == 2) ? sbh : 0;
    const double viewW = width(), viewH = height();
    double x = startX, y = startY;
    // When several flags are set, centre wins over left and left over right; with none, x stays at
    // the start of the area. The vertical flags work the same way with centre, top and bottom.
    if (guide.align & ControlGuides::AlignHorizontalCenter)
        x = (viewW - contentW - fo * (turned ? sbw : 0)) / 2;
    else if (guide.align & ControlGuides::AlignLeft)
        x = guide.offsetX;
    else if (guide.align & ControlGuides::AlignRight)
        x = viewW - contentW - guide.offsetX;
    if (guide.align & ControlGuides::AlignVerticalCenter) {
        // Upright, s is the status bar and fm is -1: content 300 high in a popup of 480 with a bar
        // of 20 gives (180 + 20) / 2 = 100, and 80 once the bar is taken off below. A turned
        // layout sets statusBarHack_, which skips that second step.
        y = (viewH - contentH - s * fm) / 2;
        if (!statusBarHack_)
            y -= s;
    } else if (guide.align & ControlGuides::AlignTop)
        y = guide.offsetY;
    else if (guide.align & ControlGuides::AlignBottom)
        y = viewH - contentH - guide.offsetY;
    if (closeBtn_) {
        const QSize icon = closeBtn_->iconSize();
        // Upright, content at (40, 80) puts the button at (35, 75), five pixels out on both axes;
        // turned, it moves five pixels inwards on x instead.
        double bx = x + 5 * fo * fm, by = y - 5 * fo;
        if (o == 3)
            bx += contentW - icon.width();
        if (o == 4)
            by += contentH - icon.height();
        closeBtn_->setGeometry(QRectF(bx, by, icon.width(), icon.height()).toRect());
    }
    wrappedView_->setGeometry(QRectF(0, 0, fittedW, fittedH).toRect());
    content_->setGeometry(QRectF(x, y, contentW, contentH).toRect());
}

// Reports the close at once, with no animation and without releasing the view, which the
// destructor then does if the view is still inside.
void PopupWrappingView::onClose(QObject*) { tellDelegateOnce(); }

void PopupWrappingView::onCloseAnimated()
{
    // A second tap while the popup shrinks must not start another close.
    if (closing_ || closed_)
        return;
    closing_ = true;
    // Without a button the content shrinks to the middle of the popup.
    const QPoint centre = closeBtn_ ? closeBtn_->geometry().center() : rect().center();
    if (Environment::animationDuration() == 0) {
        finishClose();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    group->addAnimation(geometryAnimation(content_, content_->geometry(), pointAt(centre)));
    QPropertyAnimation* buttonAnimation = nullptr;
    if (closeBtn_) {
        buttonAnimation = geometryAnimation(closeBtn_, closeBtn_->geometry(), pointAt(centre));
        group->addAnimation(buttonAnimation);
    }
    connect(group, &QAbstractAnimation::finished, this, &PopupWrappingView::finishClose);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupWrappingView::finishClose()
{
    // The disabled button stops a second pass; without a button, closed_ still keeps the delegate
    // from being told twice.
    if (closeBtn_ && !closeBtn_->isEnabled())
        return;
    if (closeBtn_)
        closeBtn_->setEnabled(false);
    // Released before the delegate hears of the close, so a delegate that deletes the popup in
    // that call does not take the view along.
    releaseWrappedView();
    tellDelegateOnce();
}

void PopupWrappingView::tellDelegateOnce()
{
    if (closed_)
        return;
    // Set before the call, so a delegate that calls onClose from inside it is not told again. No
    // member is touched after the call, as the popup may be gone by then.
    closed_ = true;
    closing_ = false;
    if (delegate_)
        delegate_->onPopupWrappingViewCloseButton(this);
}

void PopupWrappingView::releaseWrappedView()
{
    // A view that someone has since moved to another parent is not pulled out of it.
    if (!wrappedView_ || wrappedView_->parentWidget() != content_)
        return;
    wrappedView_->hide();
    // The view becomes a parentless widget that its maker owns. Only its old frame is restored,
    // not its former parent, and the frame is set last because it counts from the new parent.
    wrappedView_->setParent(nullptr);
    wrappedView_->setGeometry(oldWrappedViewFrame_);
}

void PopupWrappingView::rotate()
{
    // Goes through the whole setup, so the view returns to contentFrame_ and the opening plays
    // again.
    if (guide_.rotatable)
        setup();
}

void PopupWrappingView::makeCloseButtonHidden(bool hidden)
{
    // Lasts until the next setup, which shows the button again.
    if (closeBtn_)
        closeBtn_->setVisible(!hidden);
}

QColor PopupWrappingView::fadeColor() const
{
    const QBrush brush = background(this);
    // A brush without a style still carries a colour, black by default, which would otherwise pass
    // for a chosen fade.
    return brush.style() == Qt::NoBrush ? QColor(Qt::transparent) : brush.color();
}

void PopupWrappingView::setFadeColor(const QColor& color) { setBackground(this, QBrush(color)); }

} // namespace widgets
