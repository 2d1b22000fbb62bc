#include "widgets/OverlayPresenter.h"

#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ShellEnvironment.h"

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
}

void OverlayPresenter::dismissFullScreen()
{
    if (stack_.isEmpty())
        return;
    QPointer<QWidget> entry = stack_.takeLast();
    if (!entry)
        return;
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
