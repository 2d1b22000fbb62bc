#pragma once
// The named images of the widgets ("shadow", "search_seam", "decline_icon.png", ...), drawn by
// our own code; a ".png" ending names the same picture as the bare name.
#include <QColor>
#include <QImage>
#include <QString>

namespace widgets {

class ShellImages {
public:
    ShellImages() = delete;
    // A null image for a name we do not draw.
    static QImage named(const QString& name);
    // The same picture drawn for a screen of that device pixel ratio: sharp, not enlarged.
    static QImage named(const QString& name, qreal devicePixelRatio);
    static bool has(const QString& name);

    // Drawing helpers the image tables share: a transparent canvas and a vertical gradient band,
    // both in points, at the pixel ratio being drawn for.
    static QImage canvas(int w, int h);
    static QImage verticalBand(int w, int h, QColor top, QColor bottom);
};

} // namespace widgets
