/*
 * Watches one view's mouse presses and releases and runs the stored action when the pair forms a
 * swipe in the configured direction. The press point is kept in screen coordinates until the
 * release, where matches() decides. A matching release is consumed; other events go on to the base
 * filter.
 */
#include "shell/SwipeRecognizer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace shell {

SwipeRecognizer::SwipeRecognizer(QWidget* view, Direction direction, std::function<void()> action)
    : QObject(view)
    , direction_(direction)
    , action_(std::move(action))
{
    view->installEventFilter(this);
}

bool SwipeRecognizer::matches(const QPoint& from, const QPoint& to) const
{
    // At least 40 pixels sideways and at most half as much vertically: dx -60 with dy 20 is a left
    // swipe, with dy 31 nothing.
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    if (std::abs(dx) < MinimumDistance || std::abs(dy) * 2 > std::abs(dx))
        return false;
    return direction_ == Left ? dx < 0 : dx > 0;
}

bool SwipeRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressedAt_ = mouse->globalPosition().toPoint();
        pressed_ = true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_ && matches(pressedAt_, mouse->globalPosition().toPoint())) {
            pressed_ = false;
            if (action_)
                action_();
            return true;
        }
        pressed_ = false;
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace shell
