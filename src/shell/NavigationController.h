#pragma once
// A page's stack of screens: the topmost fills the controller, the others wait hidden. Screens
// that the shell's cache owns (isCachedScreen) are handed back, not deleted, when the
// controller goes away; any other screen goes with it.
#include "widgets/ScreenStack.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace shell {

class NavigationControllerDelegate;

class NavigationController : public QWidget, public widgets::ScreenStack {
    Q_OBJECT
public:
    explicit NavigationController(QWidget* rootViewController, QWidget* parent = nullptr);
    ~NavigationController() override;

    // Invocable by name: screens below the shell push through it without including it.
    Q_INVOKABLE void pushViewController(QWidget* controller, bool animated);
    // The screen taken off, or null when only the root is left; one the cache does not own is
    // deleted later.
    Q_INVOKABLE QWidget* popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

    void pushScreen(QWidget* screen, bool animated) override { pushViewController(screen, animated); }
    QWidget* popScreen(bool animated) override { return popViewControllerAnimated(animated); }
    QWidget* topScreen() const override { return topViewController(); }
    bool holdsScreen(const QWidget* screen) const override
    {
        return viewControllers().contains(const_cast<QWidget*>(screen));
    }

    QList<QWidget*> viewControllers() const;
    QWidget* topViewController() const;

    bool navigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    // The navigation controller showing `controller`, or null.
    static NavigationController* of(const QWidget* controller);
    static void markCachedScreen(QWidget* screen);
    static bool isCachedScreen(const QWidget* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTop(bool animated);

    QList<QPointer<QWidget>> stack_;
    bool navigationBarHidden_ = false;
    NavigationControllerDelegate* delegate_ = nullptr;
};

} // namespace shell
