#pragma once
// What makes a control usable without a mouse and readable by assistive technology.
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QEvent;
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
// For the event filter of a part that Esc closes before the screen's own Esc shortcut, which would
// close more than the part (a second shortcut on Esc would only make both ambiguous): takes an Esc
// without modifiers, both Qt's shortcut check and the press after it, and answers true; the part
// closes on the press.
bool takeEscapeFirst(QEvent* event);
// Tab reaches the list; Enter, Return and Space choose its current row.
void chooseRowsFromKeyboard(QAbstractItemView* view, std::function<void(int row)> choose);
// A self-painted control shows an outline over its content while it has keyboard focus.
void outlineOnFocus(QWidget* control);
// A checkable button that acts when clicked (a page of a bar): assistive technology's toggle
// clicks it too, where Qt's would only flip its checked state and leave the page unchanged.
void clickOnAccessibleToggle(QAbstractButton* button);
// One ring, drawn over whatever control holds the keyboard focus in any window of the program,
// thick and two-toned so that it shows on light and dark grounds alike; styled controls often draw
// no focus of their own. Installing it again changes nothing.
void showFocusRing();
// Controls slid out of the window (the pages behind an open side menu) still count as showing for
// assistive technology, and Tab still reaches them. This hides each control under `root` that lies
// wholly outside `window`, keeping its place in its layout, and answers them for showAgain.
QList<QPointer<QWidget>> hideOffWindow(QWidget* root, QWidget* window);
void showAgain(const QList<QPointer<QWidget>>& hidden);
// The ring's widget while it marks a control (a child of that control), else null.
QWidget* focusRing();

} // namespace widgets
