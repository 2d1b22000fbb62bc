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

WrappedAccessible::WrappedAccessible(QWidget* widget, QAccessibleInterface* inner)
    : widget_(widget)
    , inner_(inner)
    , innerId_(QAccessible::uniqueId(inner))
{
}

WrappedAccessible::~WrappedAccessible() { QAccessible::deleteAccessibleInterface(innerId_); }

} // namespace widgets
