#pragma once
// How a screen below the shell pushes a further screen onto its page's navigation stack: through
// the navigation controller that shows it (found by its invocable push), else full screen
// through the presenter, else over its own window.
class QWidget;

namespace widgets {

class PageNavigation {
public:
    PageNavigation() = delete;
    // The stack or the presenter owns the screen from here on.
    static void push(QWidget* screen, QWidget* from);
    // Takes the screen off again, the way it was shown.
    static void pop(QWidget* screen);
};

} // namespace widgets
