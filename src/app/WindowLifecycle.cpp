/*
 * Watches the hide, show and state-change events of the main window and turns them into background
 * and active calls on the platform application. The filter returns false on every path, so the
 * window still gets its events.
 */
#include "app/WindowLifecycle.h"

#include "platform/PlatformApplication.h"

#include <QEvent>
#include <QWidget>

namespace app {

WindowLifecycle::WindowLifecycle(std::function<QWidget*()> window, QObject* parent)
    : QObject(parent)
    , mainWindow(std::move(window))
{
}

bool WindowLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::WindowStateChange && type != QEvent::Hide && type != QEvent::Show)
        return false;
    if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
        return false;
    QWidget* window = mainWindow ? mainWindow() : nullptr;
    if (!window || watched != window)
        return false;
    auto& app = platform::PlatformApplication::instance();
    const bool away = window->isHidden() || window->isMinimized();
    // Comparing with the current state keeps a second event, such as Hide after a minimise, from
    // entering the background again.
    if (away && app.state() != platform::ApplicationState::Background)
        app.enterBackground();
    else if (!away && app.state() == platform::ApplicationState::Background)
        app.becomeActive();
    return false;
}

} // namespace app
