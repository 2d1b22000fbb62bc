#pragma once
// The drawn pictures of the navigation shell: page glyphs for the top bar ("dialpad_small",
// "recent_active_small", ...) and the menu ("help_icon"), the menu strips' tags, gradients and
// seams, the bar backgrounds and the window backgrounds ("background.png", "light_bcg.png").
#include <QImage>
#include <QString>

namespace widgets {

class ShellPageImages {
public:
    ShellPageImages() = delete;
    // A null image for a name not drawn here; a ".png" ending names the same picture.
    static QImage named(const QString& name);
    // Drawn anew, at the scale ShellImages::canvas draws at now.
    static QImage drawn(const QString& name);
};

} // namespace widgets
