#include "widgets/KeyboardAccess.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace widgets {

namespace {

// Outside a dialog Qt's buttons ignore Enter; one filter for all of ours.
class EnterPresses : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

EnterPresses& enterPresses()
{
    static EnterPresses filter;
    return filter;
}

} // namespace

void makeKeyboardReachable(QAbstractButton* button)
{
    if (!button)
        return;
    button->setFocusPolicy(Qt::StrongFocus);
    button->removeEventFilter(&enterPresses());
    button->installEventFilter(&enterPresses());
}

void nameControl(QWidget* control, const QString& name)
{
    if (!control)
        return;
    control->setAccessibleName(name);
    const auto* button = qobject_cast<QAbstractButton*>(control);
    if (button && button->text().trimmed().isEmpty())
        control->setToolTip(name);
}

void makeAccessibleButton(QAbstractButton* button, const QString& name)
{
    makeKeyboardReachable(button);
    nameControl(button, name);
}

} // namespace widgets
