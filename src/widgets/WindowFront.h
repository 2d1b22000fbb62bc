#pragma once
// Brings the desktop window that holds a widget to the user: restored when minimised, shown when
// hidden, raised and activated; where the window manager keeps the focus elsewhere, the window
// asks for attention instead.
class QWidget;

namespace widgets {

void bringWindowToFront(QWidget* widget);

} // namespace widgets
