/*
 * Finds the stack that holds a screen by walking up its parent widgets, nearest first; the screen
 * itself is never tested.
 */
#include "widgets/ScreenStack.h"

#include <QWidget>

namespace widgets {

ScreenStack* ScreenStack::of(const QWidget* screen)
{
    for (QWidget* up = screen ? screen->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* stack = dynamic_cast<ScreenStack*>(up))
            return stack;
    return nullptr;
}

} // namespace widgets
