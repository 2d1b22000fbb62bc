#pragma once
// The pictures of the call screens by name ("phone_off_icon_red", "pause_icon", "keypad_highlight",
// ...), drawn by our own code; a null image for a name nobody draws.
#include <QImage>
#include <QString>

namespace calling_ui {

class CallImages {
public:
    CallImages() = delete;
    static QImage named(const QString& name);
    // A copy with every opaque pixel in the colour, its alpha kept.
    static QImage tinted(const QImage& image, const QColor& colour);
};

} // namespace calling_ui
