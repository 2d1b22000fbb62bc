/*
 * Frames a controller's widget by a layout guide over a dimmed backdrop and runs the popup from
 * opening to deletion. The factory only stores the widget and the delegate; the first show event
 * leads to viewWillAppear, which takes the widget in as a child, lays it out and animates it. The
 * button and Esc both enter onCloseAnimated, which shrinks the views and ends in finishClose,
 * where the delegate is told before the popup hides. The guide is read at layout time, so a change
 * to it must come before the popup is shown.
 */
#include "widgets/PopupWrappingV2ViewViewController.h"

#include "widgets/ControlsHelper.h"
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
#include <QShowEvent>
#include <QToolButton>

namespace widgets {

PopupWrappingV2ViewViewController*
PopupWrappingV2ViewViewController::popupWithViewController(QWidget* controller, PopupWrappingViewDelegate* delegate,
                                                           const std::optional<ControlGuides>& guide)
{
    auto* popup = new PopupWrappingV2ViewViewController(guide);
    popup->navCtrl_ = controller;
    controller->setProperty("layerCornerRadius", guide ? guide->cornerRadius : 0.0);
    popup->wrappedViewController_ = controller;
    popup->delegate_ = delegate;
    return popup;
}

PopupWrappingV2ViewViewController::PopupWrappingV2ViewViewController(const std::optional<ControlGuides>& guide,
                                                                     QWidget* parent)
    : QWidget(parent)
    , guide_(guide.value_or(ControlGuides::popupV2Default()))
{
    // finishClose reads this attribute; with it cleared, the popup is hidden but not deleted.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(QPixmap::fromImage(ShellImages::named(QStringLiteral("decline_icon.png")))));
    button->resize(32, 32);
    button->setIconSize(QSize(32, 32));
    connect(button, &QAbstractButton::clicked, this, &PopupWrappingV2ViewViewController::onCloseAnimated);
    makeAccessibleButton(button, QCoreApplication::translate("Localizable", "Close"));
    closeBtn_ = button;
}

void PopupWrappingV2ViewViewController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        onCloseAnimated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupWrappingV2ViewViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // a new layout there would replay the opening animation.
    if (!event->spontaneous())
        viewWillAppear();
}

void PopupWrappingV2ViewViewController::viewWillAppear()
{
    const int statusBar = Environment::systemMajorVersion() >= 7 ? Environment::statusBarHeight() : 0;
    QRect frame = Environment::keyWindowBounds();
    frame.adjust(0, statusBar, 0, 0);
    setGeometry(frame);
    setBackground(this, QBrush(rgb255(77, 78, 83, 0.75)));
    if (!navCtrl_)
        return;
    // setParent hides the widget, hence the show() below. As a child it is deleted with the popup
    // unless it is given another parent first.
    navCtrl_->setParent(this);
    ControlsHelper::applyGuide(guide_, navCtrl_, this);
    const int bar = Environment::statusBarHeight();
    // The top moves down by the status bar and the height shrinks by as much, so the bottom edge
    // stays where the guide put it: y 50 and height 400 with a bar of 20 become y 70 and height
    // 380, both ending at 450.
    navCtrl_->setGeometry(navCtrl_->x(), navCtrl_->y() + bar, navCtrl_->width(), navCtrl_->height() - bar);
    navCtrl_->show();
    // The close button sits on the framed view's top-left corner, never outside the popup.
    QRect button(QPoint(0, 0), closeBtn_->size());
    button.moveCenter(navCtrl_->geometry().topLeft());
    // A framed view at (10, 40) puts the 32-pixel button at (-5, 25), which becomes (0, 25).
    button.moveTo(qMax(0, button.x()), qMax(0, button.y()));
    closeBtn_->setGeometry(button);
    closeBtn_->setEnabled(true);
    closeBtn_->show();
    closeBtn_->raise();
    // Each view grows from its own centre to the geometry it has now, so the layout above must be
    // complete first. With a duration of zero the views simply stand in place.
    if (Environment::animationDuration() > 0) {
        auto* group = new QParallelAnimationGroup(this);
        for (QWidget* view : {static_cast<QWidget*>(navCtrl_.data()), static_cast<QWidget*>(closeBtn_.data())})
            group->addAnimation(geometryAnimation(view, QRect(view->geometry().center(), QSize()), view->geometry()));
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void PopupWrappingV2ViewViewController::onCloseAnimated()
{
    // The flag is not cleared again, so more clicks or Esc presses during the shrinking start
    // nothing.
    if (closing_)
        return;
    closing_ = true;
    if (Environment::animationDuration() == 0) {
        finishClose();
        return;
    }
    // Both views shrink onto the centre of the close button.
    const QRect point(closeBtn_->geometry().center(), QSize());
    auto* group = new QParallelAnimationGroup(this);
    if (navCtrl_)
        group->addAnimation(geometryAnimation(navCtrl_, navCtrl_->geometry(), point));
    group->addAnimation(geometryAnimation(closeBtn_, closeBtn_->geometry(), point));
    connect(group, &QAbstractAnimation::finished, this, &PopupWrappingV2ViewViewController::finishClose);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupWrappingV2ViewViewController::finishClose()
{
    // A disabled button marks a close that is already finished, so the delegate is told once;
    // viewWillAppear enables it again.
    if (!closeBtn_->isEnabled())
        return;
    closeBtn_->setEnabled(false);
    if (delegate_)
        delegate_->onPopupWrappingViewCloseButton(this);
    hide();
    // Without animation this still runs inside the button's clicked signal, so deletion waits for
    // the event loop instead of destroying the sender during its own signal.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

} // namespace widgets
