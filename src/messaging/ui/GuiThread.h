#pragma once
// Work for a screen from any thread (store, manager and transfer callbacks): it runs on the GUI
// thread, and not at all once the screen is gone.
#include <QCoreApplication>
#include <QPointer>
#include <functional>

namespace messaging {

template <class Screen> void postToScreen(QPointer<Screen> screen, std::function<void(Screen*)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [screen, work = std::move(work)] {
            if (screen)
                work(screen);
        },
        Qt::QueuedConnection);
}

} // namespace messaging
