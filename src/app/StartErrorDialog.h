#pragma once
#include <QString>
#include <functional>

namespace app {

// A start that cannot go on tells a user at the desktop in a small modal dialog as well, since a
// program started from a menu has no console to read the log line on.
using ShowStartError = std::function<void(const QString& title, const QString& text)>;

// False on platforms where nobody can see or close a dialog (offscreen, minimal) and without a
// screen: there a modal dialog would only block the exit.
bool dialogCanBeSeen(const QString& platformName, bool hasScreen);

// Shows the error through `show` (a QMessageBox when empty) where a dialog can be seen, after the
// QApplication exists; true when it was shown.
bool presentStartError(const QString& title, const QString& text, const ShowStartError& show = {});

} // namespace app
