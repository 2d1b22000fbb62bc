#include "widgets/WrappedAccessible.h"

namespace widgets {

QAccessibleInterface* WrappedAccessible::qtReading(QWidget* widget, bool& making)
{
    // Qt keeps the reading it makes under the widget until ours replaces it there; ours then
    // owns it (deleted with ours, when the widget goes).
    making = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(widget);
    making = false;
    return inner;
}

namespace {

QAccessible::InterfaceFactory outermost = nullptr;

} // namespace

void WrappedAccessible::installFactory(QAccessible::InterfaceFactory factory)
{
    QAccessible::installFactory(factory);
    if (outermost) {
        QAccessible::removeFactory(outermost);
        QAccessible::installFactory(outermost);
    }
}

void WrappedAccessible::installOutermostFactory(QAccessible::InterfaceFactory factory)
{
    outermost = factory;
    QAccessible::installFactory(factory);
}

WrappedAccessible::WrappedAccessible(QWidget* widget, QAccessibleInterface* inner)
    : widget_(widget)
    , inner_(inner)
    , innerId_(QAccessible::uniqueId(inner))
{
}

WrappedAccessible::~WrappedAccessible() { QAccessible::deleteAccessibleInterface(innerId_); }

} // namespace widgets
