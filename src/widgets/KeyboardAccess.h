#pragma once
// What makes a control usable without a mouse and readable by assistive technology.
#include <QString>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QLabel;
class QWidget;

namespace widgets {

// Tab reaches the button; Enter and Return press it as Space does.
void makeKeyboardReachable(QAbstractButton* button);
// The control's accessible name, and its tooltip when it shows no text of its own.
void nameControl(QWidget* control, const QString& name);
// Sets a label's text; a label named for what it is ("Registration") gives what it shows to
// assistive technology as its description, which its name would otherwise hide.
void showNamedLabelText(QLabel* label, const QString& text);
// Both at once: the usual case for a button the kit draws.
void makeAccessibleButton(QAbstractButton* button, const QString& name);
// Esc anywhere inside the widget runs close (menus, popups, alerts).
void closeOnEscape(QWidget* widget, std::function<void()> close);
// Tab reaches the list; Enter, Return and Space choose its current row.
void chooseRowsFromKeyboard(QAbstractItemView* view, std::function<void(int row)> choose);
// A self-painted control shows an outline over its content while it has keyboard focus.
void outlineOnFocus(QWidget* control);
// A checkable button that acts when clicked (a page of a bar): assistive technology's toggle
// clicks it too, where Qt's would only flip its checked state and leave the page unchanged.
void clickOnAccessibleToggle(QAbstractButton* button);

} // namespace widgets
