/*
 * Shows a page through the first shell that will take it: the page stack its opener sits in, then
 * the registered presenter, then a private stack of guarded pointers. Popups skip the page stack.
 * Nothing records how a page went on, so pop works it out again from the page itself, and its
 * checks have to stay matched with the choices in push.
 */
#include "settings/ui/SettingsNavigation.h"

#include "settings/ui/SettingsTopBar.h"
#include "widgets/ScreenStack.h"
#include "widgets/ViewPresenter.h"

namespace settings_ui {

namespace {
QList<QPointer<QWidget>>& fallback()
{
    static QList<QPointer<QWidget>> stack;
    return stack;
}

void pushOnFallback(QWidget* page, QWidget* from)
{
    // An opener without a parent widget passes on only its size, and the page keeps the parent it
    // came with.
    QWidget* host = from ? from->parentWidget() : nullptr;
    if (host) {
        page->setParent(host);
        page->setGeometry(from->geometry());
    } else if (from) {
        page->resize(from->size());
    }
    fallback().append(page);
    page->show();
    page->raise();
}

// Takes `page` (the top one when null) off the fallback stack.
bool popFallback(QWidget* page)
{
    // Walking down from the top keeps the indexes still to be visited valid after removeAt. With
    // A, B, C on the stack and B asked for, C is skipped and stays, and B goes.
    for (qsizetype i = fallback().size() - 1; i >= 0; --i) {
        QPointer<QWidget> entry = fallback().at(i);
        if (!entry) {
            fallback().removeAt(i);
            continue;
        }
        if (page && entry != page)
            continue;
        fallback().removeAt(i);
        entry->hide();
        // deleteLater, because the call can come from the page's own Esc handler, which still has
        // to return.
        if (entry->testAttribute(Qt::WA_DeleteOnClose))
            entry->deleteLater();
        return true;
    }
    return false;
}
} // namespace

void SettingsNavigation::push(QWidget* page, QWidget* from)
{
    if (!page)
        return;
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(from)) {
        stack->pushScreen(page, true);
        return;
    }
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(page);
        return;
    }
    pushOnFallback(page, from);
}

void SettingsNavigation::pop(QWidget* page)
{
    if (!page)
        return;
    if (widgets::ScreenStack* stack = widgets::ScreenStack::of(page); stack && stack->holdsScreen(page)) {
        // The bar's own Back keeps its mode in step with the page; any other stack pops itself.
        if (SettingsTopBar::instance()->popScreen(page))
            return;
        if (stack->topScreen() == page)
            stack->popScreen(true);
        return;
    }
    if (popFallback(page))
        return;
    // Only a page the presenter shows over the window; one that another screen hosts stays.
    const bool overWindow = page->parentWidget() && page->parentWidget() == page->window();
    if (const auto presenter = widgets::ViewPresenter::fromRegistry(); presenter && overWindow)
        presenter->dismissFullScreen();
}

void SettingsNavigation::presentPopup(QWidget* popup, QWidget* from)
{
    if (!popup)
        return;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(popup);
        return;
    }
    pushOnFallback(popup, from);
}

void SettingsNavigation::dismissPopup()
{
    if (const auto presenter = widgets::ViewPresenter::fromRegistry()) {
        presenter->dismissFullScreen();
        return;
    }
    popFallback(nullptr);
}

QList<QWidget*> SettingsNavigation::fallbackStack()
{
    QList<QWidget*> pages;
    for (const auto& page : fallback())
        if (page)
            pages << page.data();
    return pages;
}

void SettingsNavigation::resetFallback() { fallback().clear(); }

} // namespace settings_ui
