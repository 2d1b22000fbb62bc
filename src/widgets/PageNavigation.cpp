/*
 * Shows a further screen and takes it off again by the first of three routes that is there: an
 * ancestor with the invocable push, the registered presenter, or a plain child over the asking
 * widget's window. Taking off does not remember the route; it searches again from the screen's own
 * parents.
 */
#include "widgets/PageNavigation.h"

#include "widgets/ViewPresenter.h"

#include <QMetaMethod>
#include <QWidget>

namespace widgets {

namespace {

// indexOfMethod compares normalized signatures, so a space or an argument name in this text would
// make the search miss.
const char* const kPush = "pushViewController(QWidget*,bool)";

QWidget* navigationOf(QWidget* screen)
{
    for (QWidget* up = screen ? screen->parentWidget() : nullptr; up; up = up->parentWidget())
        if (up->metaObject()->indexOfMethod(kPush) >= 0)
            return up;
    return nullptr;
}

} // namespace

void PageNavigation::push(QWidget* screen, QWidget* from)
{
    if (!screen)
        return;
    if (QWidget* navigation = navigationOf(from)) {
        QMetaObject::invokeMethod(navigation, "pushViewController", Q_ARG(QWidget*, screen), Q_ARG(bool, true));
        return;
    }
    if (const auto presenter = ViewPresenter::fromRegistry()) {
        presenter->pressentFullScreenViewController(screen);
        return;
    }
    QWidget* host = from ? from->window() : nullptr;
    // On this route neither a stack nor a presenter frees the screen; the close() in pop deletes
    // it through this attribute.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    if (host) {
        screen->setParent(host);
        screen->setGeometry(host->rect());
    }
    screen->show();
    screen->raise();
}

void PageNavigation::pop(QWidget* screen)
{
    if (!screen)
        return;
    if (QWidget* navigation = navigationOf(screen)) {
        QWidget* popped = nullptr;
        QMetaObject::invokeMethod(navigation, "popViewControllerAnimated", Q_RETURN_ARG(QWidget*, popped),
                                  Q_ARG(bool, true));
        return;
    }
    if (const auto presenter = ViewPresenter::fromRegistry()) {
        // The call names no screen, so the one to take off should be the presenter's latest.
        presenter->dismissFullScreen();
        return;
    }
    screen->close();
}

} // namespace widgets
