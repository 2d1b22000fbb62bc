#pragma once
// What widgets need of the navigation shell ("dorvoViews.instance"): the full-screen stack over
// the window.
#include <memory>

class QWidget;

namespace shell {

class ViewPresenter {
public:
    virtual ~ViewPresenter() = default;
    // A controller that adopts Wrappable is shown inside a PopupWrappingView.
    virtual void pressentFullScreenViewController(QWidget* controller) = 0;
    virtual void dismissFullScreen() = 0;

    // The presenter registered under "dorvoViews.instance", or null.
    static std::shared_ptr<ViewPresenter> fromRegistry();
};

} // namespace shell
