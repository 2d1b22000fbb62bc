#pragma once
// Renders what a user sees of the navigation shell into a PNG: the whole window after a normal
// start, on a named page or with the "more" menu open. `softphone --screenshot NAME FILE` calls it.
#include <QString>
#include <QStringList>

namespace shell {

class ShellScreenshot {
public:
    ShellScreenshot() = delete;
    // "shell" (the start page), "more" (the menu open) or a page key ("recent", "help", ...).
    static QStringList names();
    // Builds a shell of its own when none is registered; false (logged, nothing written) when
    // the name is unknown, its page has no screen in this build, or the file cannot be written.
    static bool render(const QString& name, const QString& file);
};

} // namespace shell
