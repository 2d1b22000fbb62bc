#pragma once
// What screens need of the navigation shell ("dorvoViews.instance"): the current page and the
// full-screen stack over the window.
#include <memory>

class QWidget;

namespace widgets {

class ViewPresenter {
public:
    virtual ~ViewPresenter() = default;

    // Makes the view the current page, the old page sliding out to the left (negative direction)
    // or right (positive); 0 replaces it at once. The presenter owns the page view from here on.
    virtual void presentView(QWidget* view, int direction) = 0;
    void presentView(QWidget* view) { presentView(view, 0); }
    // Null: modal presentation goes through the full-screen stack.
    virtual QWidget* currentModalView() const = 0;
    // A controller that adopts Wrappable is shown inside a PopupWrappingView.
    virtual void pressentFullScreenViewController(QWidget* controller) = 0;
    virtual void dismissFullScreen() = 0;
    // Lays out the bar and the view (null: the current page) for the orientation: 1 portrait,
    // 3 and 4 the two landscape orientations.
    virtual void fixPosAndSizes(QWidget* view, int orientation) = 0;
    // With the window's orientation, portrait on a desktop.
    void fixPosAndSizes(QWidget* view) { fixPosAndSizes(view, 1); }

    // The presenter registered under "dorvoViews.instance", or null.
    static std::shared_ptr<ViewPresenter> fromRegistry();
};

} // namespace widgets
