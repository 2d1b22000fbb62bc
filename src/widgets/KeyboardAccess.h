#pragma once
// What makes a control usable without a mouse and readable by assistive technology.
#include <QString>

class QAbstractButton;
class QWidget;

namespace widgets {

// Tab reaches the button; Enter and Return press it as Space does.
void makeKeyboardReachable(QAbstractButton* button);
// The control's accessible name, and its tooltip when it shows no text of its own.
void nameControl(QWidget* control, const QString& name);
// Both at once: the usual case for a button the kit draws.
void makeAccessibleButton(QAbstractButton* button, const QString& name);

} // namespace widgets
