#pragma once
// The named images of the widgets ("shadow", "search_seam", "decline_icon.png", ...), drawn by
// our own code; a ".png" ending names the same picture as the bare name.
#include <QImage>
#include <QString>

namespace shell {

class ShellImages {
public:
    ShellImages() = delete;
    // A null image for a name we do not draw.
    static QImage named(const QString& name);
    static bool has(const QString& name);
};

} // namespace shell
