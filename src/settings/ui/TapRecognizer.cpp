/*
 * Turns a mouse press on the watched view or its children into a run of the registered actions:
 * addToView sets a filter on the whole application, eventFilter picks the presses that count, and
 * fire calls the actions.
 */
#include "settings/ui/TapRecognizer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace settings_ui {

TapRecognizer::TapRecognizer(QObject* parent)
    : QObject(parent)
{
}

void TapRecognizer::addToView(QWidget* view)
{
    if (view_ == view)
        return;
    removeFromView();
    view_ = view;
    if (view_)
        qApp->installEventFilter(this);
}

void TapRecognizer::removeFromView()
{
    if (view_)
        qApp->removeEventFilter(this);
    view_ = nullptr;
}

void TapRecognizer::addTarget(QObject* target, std::function<void()> action)
{
    removeTarget(target);
    targets_.append({target, std::move(action)});
}

void TapRecognizer::removeTarget(QObject* target)
{
    // Targets already destroyed go too; addTarget comes through here, so a second action for a
    // target replaces the first.
    targets_.removeIf([target](const Target& t) { return !t.object || t.object == target; });
}

void TapRecognizer::fire()
{
    // Works on a copy, so an action may add or remove targets.
    const auto targets = targets_;
    for (const auto& target : targets)
        if (target.object && target.action)
            target.action();
}

bool TapRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && view_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A tap inside an editing field belongs to the field.
        if (widget && (widget == view_ || view_->isAncestorOf(widget)) && widget != QApplication::focusWidget())
            fire();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace settings_ui
