#pragma once
// The named images of the call widgets, pads and menus, drawn by our own code; names that
// ShellImages draws come from there. A ".png" ending names the same picture as the bare name.
#include <QImage>
#include <QString>

namespace widgets {

class KitImages {
public:
    KitImages() = delete;
    // A null image for a name nobody draws.
    static QImage named(const QString& name);
    // The dialler pad at rest: the "linen_bg" texture over the dialler grid, with the key faces.
    static QImage dialerPadAtRest();
};

} // namespace widgets
