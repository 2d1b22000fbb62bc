#include "widgets/OverlayPresenter.h"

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
    covered_.append(Covered{});
    // A popup opens out of the middle of the window: what it covers stays in sight until it is
    // open.
    const int opening = qobject_cast<PopupWrappingView*>(entry) ? Environment::animationDuration() : 0;
    if (opening <= 0) {
        covered_.last() = coverBelow(entry);
        return;
    }
    QTimer::singleShot(opening, this, [this, entry = QPointer<QWidget>(entry), at = int(stack_.size()) - 1] {
        if (entry && at < stack_.size() && stack_[at] == entry && at < covered_.size())
            covered_[at] = coverBelow(entry);
    });
}

OverlayPresenter::Covered OverlayPresenter::coverBelow(QWidget* entry) const
{
    Covered covered;
    if (!host_ || !fillsHost(entry))
        return covered;
    QWidget* focus = QApplication::focusWidget();
    // The host's children in their stacking order, up to the entry.
    for (QObject* child : host_->children()) {
        if (child == entry)
            break;
        auto* below = qobject_cast<QWidget*>(child);
        if (!below || below->isWindow() || !below->isVisible())
            continue;
        if (focus && below->isAncestorOf(focus))
            covered.focus = focus;
        covered.widgets << below;
    }
    for (const QPointer<QWidget>& below : covered.widgets)
        below->hide();
    return covered;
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

void OverlayPresenter::uncover(const Covered& covered)
{
    for (const QPointer<QWidget>& below : covered.widgets)
        if (below)
            below->show();
    // The keys go back where they were before the screen covered them.
    if (covered.focus && covered.focus->isVisible())
        covered.focus->setFocus(Qt::OtherFocusReason);
}

void OverlayPresenter::dismissFullScreen()
{
    if (stack_.isEmpty())
        return;
    QPointer<QWidget> entry = stack_.takeLast();
    const Covered covered = covered_.isEmpty() ? Covered{} : covered_.takeLast();
    if (!entry) {
        uncover(covered);
        return;
    }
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
    uncover(covered);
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
