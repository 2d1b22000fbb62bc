/*
 * Keeps an ordered stack of child screens and shows the last one at full size. Pushing and popping
 * change the stack and then go through showTop, which hides the rest and informs the delegate. A
 * screen counts as held while it is alive and still a child of this widget, so one that moved to
 * another parent drops out of viewControllers. Two dynamic properties on the screens record which
 * controller holds them and whether the cache owns them.
 */
#include "shell/NavigationController.h"

#include "shell/NavigationControllerDelegate.h"

namespace shell {

namespace {
const char* const CachedScreenProperty = "shellCachedScreen";
const char* const NavigationProperty = "shellNavigationController";
} // namespace

NavigationController::NavigationController(QWidget* rootViewController, QWidget* parent)
    : QWidget(parent)
{
    if (rootViewController)
        pushViewController(rootViewController, false);
}

// The QWidget destructor deletes the children that remain, so cached screens are detached here
// first. Entries already destroyed or moved to another parent are left alone.
NavigationController::~NavigationController()
{
    for (const QPointer<QWidget>& controller : stack_) {
        if (!controller || controller->parent() != this)
            continue;
        controller->setProperty(NavigationProperty, QVariant());
        if (isCachedScreen(controller)) {
            controller->hide();
            controller->setParent(nullptr);
        }
    }
}

void NavigationController::pushViewController(QWidget* controller, bool animated)
{
    if (!controller)
        return;
    // Taking over as parent makes the screen count as held; the property lets of() find this
    // controller from the screen.
    controller->setParent(this);
    controller->setProperty(NavigationProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    stack_.append(controller);
    showTop(animated);
}

QWidget* NavigationController::popViewControllerAnimated(bool animated)
{
    if (viewControllers().size() <= 1)
        return nullptr;
    QWidget* top = stack_.takeLast();
    top->hide();
    top->setProperty(NavigationProperty, QVariant());
    if (isCachedScreen(top)) {
        top->setParent(nullptr);
    } else {
        top->setParent(nullptr);
        // Deletion waits for the event loop, so the returned pointer still works for the caller's
        // immediate use, and a screen can ask for its own removal from one of its slots.
        top->deleteLater();
    }
    showTop(animated);
    return top;
}

// The delegate hears of each step: from three screens, two unanimated pops give two notices and
// the closing showTop gives a third with the caller's flag.
void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    while (viewControllers().size() > 1)
        popViewControllerAnimated(false);
    showTop(animated);
}

QList<QWidget*> NavigationController::viewControllers() const
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& controller : stack_)
        if (controller && controller->parent() == this)
            result << controller.data();
    return result;
}

QWidget* NavigationController::topViewController() const
{
    const QList<QWidget*> controllers = viewControllers();
    return controllers.isEmpty() ? nullptr : controllers.last();
}

NavigationController* NavigationController::of(const QWidget* controller)
{
    if (!controller)
        return nullptr;
    auto* navigation = qobject_cast<NavigationController*>(controller->property(NavigationProperty).value<QObject*>());
    // The parent is checked as well because the property stays behind when a screen is moved to
    // another widget.
    return navigation && controller->parent() == navigation ? navigation : nullptr;
}

void NavigationController::markCachedScreen(QWidget* screen) { screen->setProperty(CachedScreenProperty, true); }

bool NavigationController::isCachedScreen(const QWidget* screen)
{
    return screen && screen->property(CachedScreenProperty).toBool();
}

void NavigationController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Hidden screens keep their old size until showTop fits them on reaching the top.
    if (QWidget* top = topViewController())
        top->setGeometry(rect());
}

void NavigationController::showTop(bool animated)
{
    QWidget* top = topViewController();
    for (QWidget* controller : viewControllers())
        if (controller != top)
            controller->hide();
    if (!top)
        return;
    top->setGeometry(rect());
    top->show();
    top->raise();
    // Told last, when the screen is already sized, visible and raised. The flag is merely passed
    // on, as nothing is animated here. The pointer is not owned, so it must be cleared before the
    // delegate dies.
    if (delegate_)
        delegate_->didShowViewController(this, top, animated);
}

} // namespace shell
