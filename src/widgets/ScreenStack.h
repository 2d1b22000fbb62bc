#pragma once
// A page's stack of screens as the subsystems' screens see it: they push the next screen and
// close themselves without knowing the shell.
class QWidget;

namespace widgets {

class ScreenStack {
public:
    virtual ~ScreenStack() = default;
    virtual void pushScreen(QWidget* screen, bool animated) = 0;
    // The screen taken off, or null when only the root is left.
    virtual QWidget* popScreen(bool animated) = 0;
    virtual QWidget* topScreen() const = 0;
    virtual bool holdsScreen(const QWidget* screen) const = 0;

    // The stack showing the screen (its nearest holder), or null.
    static ScreenStack* of(const QWidget* screen);
};

} // namespace widgets
