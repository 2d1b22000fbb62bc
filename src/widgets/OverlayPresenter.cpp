#include "widgets/OverlayPresenter.h"

#include "widgets/OffWindowAccessible.h"
#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ShellEnvironment.h"

#include <QApplication>
#include <QTimer>

namespace widgets {

OverlayPresenter::OverlayPresenter(QWidget* host)
    : host_(host)
{
    Environment::setKeyWindowBounds(host->rect());
    // What a screen that fills the host covers is out of a screen reader's sight and of Tab's
    // reach until it goes.
    reportCoveredAsHidden(host);
}

OverlayPresenter::~OverlayPresenter()
{
    while (!stack_.isEmpty())
        dismissFullScreen();
}

void OverlayPresenter::pressentFullScreenViewController(QWidget* controller)
{
    if (!controller || !host_)
        return;
    QWidget* entry = controller;
    if (auto* wrappable = dynamic_cast<Wrappable*>(controller)) {
        PopupWrappingViewDelegate* delegate = wrappable->wrappDelegate();
        if (!delegate)
            delegate = dynamic_cast<PopupWrappingViewDelegate*>(controller);
        if (delegate)
            entry = PopupWrappingView::popupWithViewController(controller, delegate);
    }
    entry->setParent(host_);
    if (entry == controller) {
        if (placement_)
            placement_(entry);
        else
            entry->setGeometry(host_->rect());
    }
    entry->show();
    entry->raise();
    stack_.append(entry);
    focusBefore_.append(QApplication::focusWidget());
    // A popup opens out of the middle of the window: what it covers stays in sight until it is
    // open.
    const int opening = qobject_cast<PopupWrappingView*>(entry) ? Environment::animationDuration() : 0;
    if (opening <= 0) {
        cover(entry);
        return;
    }
    QTimer::singleShot(opening, this, [this, entry = QPointer<QWidget>(entry)] {
        if (entry && stack_.contains(entry))
            cover(entry);
    });
}

void OverlayPresenter::cover(QWidget* entry) const
{
    if (!host_ || !fillsHost(entry))
        return;
    setCoversSiblings(entry, true);
    // The keys leave what is covered for the first control of the screen.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || entry->isAncestorOf(focus) || !coveredBySibling(focus))
        return;
    for (QWidget* next = entry->nextInFocusChain(); next && next != entry; next = next->nextInFocusChain())
        if (entry->isAncestorOf(next) && next->isVisible() && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
}

bool OverlayPresenter::fillsHost(QWidget* entry) const
{
    if (!entry->geometry().contains(host_->rect()))
        return false;
    // A popup shows the screen under it through its veil, unless the view it wraps fills the
    // window with a ground of its own (the web screen).
    auto* popup = qobject_cast<PopupWrappingView*>(entry);
    if (!popup)
        return true;
    QWidget* wrapped = popup->wrappedView();
    // (its frame is the window's; the popup may still be growing into it)
    return wrapped && wrapped->autoFillBackground() && wrapped->width() >= host_->width()
        && wrapped->height() >= host_->height();
}

void OverlayPresenter::dismissFullScreen()
{
    if (stack_.isEmpty())
        return;
    QPointer<QWidget> entry = stack_.takeLast();
    const QPointer<QWidget> focus = focusBefore_.isEmpty() ? nullptr : focusBefore_.takeLast();
    if (!entry)
        return;
    setCoversSiblings(entry, false);
    QWidget* shown = entry;
    if (auto* popup = qobject_cast<PopupWrappingView*>(entry)) {
        shown = popup->wrappedView();
        popup->releaseWrappedView();
        popup->hide();
        popup->deleteLater();
    } else {
        entry->hide();
        entry->setParent(nullptr);
    }
    // The keys go back where they were before the screen came, when that is in sight again.
    if (focus && focus->isVisible() && !coveredBySibling(focus))
        focus->setFocus(Qt::OtherFocusReason);
    if (shown && shown->testAttribute(Qt::WA_DeleteOnClose))
        shown->deleteLater();
}

void OverlayPresenter::presentView(QWidget* view, int)
{
    if (!view || !host_ || view == page_)
        return;
    if (page_)
        page_->deleteLater();
    page_ = view;
    view->setParent(host_);
    view->setGeometry(host_->rect());
    view->show();
    view->lower();
}

void OverlayPresenter::fixPosAndSizes(QWidget* view, int)
{
    if (QWidget* target = view ? view : page_.data())
        target->setGeometry(host_->rect());
}

int OverlayPresenter::depth() const { return int(stack_.size()); }

QWidget* OverlayPresenter::top() const { return stack_.isEmpty() ? nullptr : stack_.last().data(); }

} // namespace widgets
