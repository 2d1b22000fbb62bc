/*
 * Limits a widget to the area of its visible sub-views by means of a mask. The mask is built from
 * the children's geometry, so it has to be rebuilt whenever a child comes, goes, moves, resizes,
 * shows or hides. event catches the coming and going and installs the view as an event filter on
 * new children, and eventFilter catches the rest.
 */
#include "widgets/BackToCallView.h"

#include "widgets/KeyboardAccess.h"

#include <QAbstractButton>

#include <QChildEvent>
#include <QRegion>

namespace widgets {

BackToCallView::BackToCallView(QWidget* parent)
    : QWidget(parent)
{
    updateMask();
}

BackToCallView::BackToCallView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    updateMask();
}

bool BackToCallView::pointInside(const QPoint& point) const
{
    for (QObject* child : children()) {
        auto* view = qobject_cast<QWidget*>(child);
        // A sub-view at (20, 30) sees the point (25, 32) as (5, 2), which its own rect can be
        // tested against.
        if (view && !view->isHidden() && view->rect().contains(point - view->pos()))
            return true;
    }
    return false;
}

void BackToCallView::updateMask()
{
    QRegion shape;
    for (QObject* child : children())
        if (auto* view = qobject_cast<QWidget*>(child); view && !view->isHidden())
            shape += view->geometry();
    // An empty mask would mean no mask at all: keep one off-screen pixel instead.
    setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
}

bool BackToCallView::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // isWidgetType also works for a child that is still being constructed or destroyed.
        if (child->isWidgetType()) {
            // A new child counts as hidden until it is shown; the filter then sees its Show event
            // and brings it into the mask.
            if (event->type() == QEvent::ChildAdded)
                child->installEventFilter(this);
            updateMask();
        }
    }
    // Polished children are whole objects, so a button is known as one only here.
    if (event->type() == QEvent::ChildPolished)
        makeKeyboardReachable(qobject_cast<QAbstractButton*>(static_cast<QChildEvent*>(event)->child()));
    return QWidget::event(event);
}

bool BackToCallView::eventFilter(QObject* watched, QEvent* event)
{
    // Qt updates the geometry and the hidden flag before it sends these events, so the mask is
    // built from the new values.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: updateMask(); break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace widgets
