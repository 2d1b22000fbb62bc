#include "widgets/OffWindowAccessible.h"

#include "widgets/WrappedAccessible.h"

namespace widgets {

namespace {

constexpr char ReportsOffWindow[] = "accessibleOffWindowHidden";

// Set while Qt's own interface of a control is asked for, so that ours steps aside.
thread_local bool makingInner = false;

bool underMarkedRoot(const QWidget* widget)
{
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (up->property(ReportsOffWindow).toBool())
            return true;
    return false;
}

// Qt's interface of the control for everything, but its state while it is cut off.
class OffWindowAware : public WrappedAccessible {
public:
    using WrappedAccessible::WrappedAccessible;

    QAccessible::State state() const override
    {
        QAccessible::State state = inner()->state();
        if (widget() && cutOffByHolders(widget())) {
            state.invisible = true;
            state.offscreen = true;
            state.focusable = false;
        }
        return state;
    }
};

QAccessibleInterface* offWindowAware(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (makingInner || !widget || widget->isWindow() || !underMarkedRoot(widget))
        return nullptr;
    QAccessibleInterface* inner = WrappedAccessible::qtReading(widget, makingInner);
    return inner ? new OffWindowAware(widget, inner) : nullptr;
}

} // namespace

bool cutOffByHolders(const QWidget* widget)
{
    // The part of the widget left inside each holder in turn, in the holder's coordinates.
    QRect seen = widget->rect();
    for (const QWidget* at = widget; at->parentWidget() && !at->isWindow(); at = at->parentWidget()) {
        seen = seen.translated(at->pos()).intersected(at->parentWidget()->rect());
        if (seen.isEmpty())
            return true;
    }
    return false;
}

void reportOffWindowAsHidden(QWidget* root)
{
    static const bool installed = [] {
        QAccessible::installFactory(offWindowAware);
        return true;
    }();
    (void)installed;
    if (root)
        root->setProperty(ReportsOffWindow, true);
}

} // namespace widgets
