/*
 * Acts on the top-level window around the widget; a null widget is ignored.
 */
#include "widgets/WindowFront.h"

#include <QApplication>
#include <QWidget>

namespace widgets {

void bringWindowToFront(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
    QApplication::alert(window);
}

} // namespace widgets
