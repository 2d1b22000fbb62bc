/*
 * Lets an observer learn which screen a NavigationController has just brought to the top.
 */
#pragma once

class QWidget;

namespace shell {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void didShowViewController(NavigationController* navigation, QWidget* controller, bool animated) = 0;
};

} // namespace shell
