/*
 * Paints the media buttons' icons in code instead of loading files. draw() picks a shape and
 * colours by matching parts of the name, and mediaImage() wraps the result in a QIcon, with a
 * second picture for the disabled state if one is named. A name that matches no shape gives a
 * fully transparent picture.
 */
#include "widgets/media/MediaImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace widgets {

namespace {

QPixmap draw(const QString& name)
{
    QPixmap picture(56, 56);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Disabled forms are white at alpha 90 of 255, about a third opaque. Shapes that set their own
    // brush below do not keep this fading.
    p.setBrush(name.contains(QLatin1String("disabled")) ? QColor(255, 255, 255, 90) : QColor(Qt::white));
    // Runs from a vertical edge at left to a point at right. The point's height, 28, is midway
    // between 12 and 44 and is also the middle of the 56-pixel picture.
    const auto triangle = [&](qreal left, qreal right) {
        QPainterPath path;
        path.moveTo(left, 12);
        path.lineTo(right, 28);
        path.lineTo(left, 44);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (name.startsWith(QLatin1String("record"))) {
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(QRectF(6, 6, 44, 44));
        // The name has to end in "active"; with a file suffix after it the plain red would be
        // used.
        p.setBrush(name.endsWith(QLatin1String("active")) ? QColor(0xd0, 0x20, 0x20) : QColor(0xe0, 0x50, 0x50));
        p.drawEllipse(QRectF(14, 14, 28, 28));
    } else if (name.startsWith(QLatin1String("foto"))) {
        p.drawEllipse(QRectF(6, 6, 44, 44));
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawEllipse(QRectF(16, 16, 24, 24));
    } else if (name.startsWith(QLatin1String("send"))) {
        QPainterPath path;
        path.moveTo(6, 26);
        path.lineTo(50, 8);
        path.lineTo(36, 50);
        path.lineTo(28, 32);
        path.closeSubpath();
        p.drawPath(path);
    } else if (name == QLatin1String("mic")) {
        p.setBrush(QColor(0x50, 0x50, 0x50));
        p.drawRoundedRect(QRectF(20, 4, 16, 30), 8, 8);
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 3));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 180 and sweeping 180 gives the lower half, whose lowest point at y 42 meets
        // the stem drawn next.
        p.drawArc(QRectF(14, 14, 28, 28), 180 * 16, 180 * 16);
        p.drawLine(QPointF(28, 42), QPointF(28, 50));
        p.drawLine(QPointF(20, 50), QPointF(36, 50));
    } else if (name.contains(QLatin1String("flash"))) {
        p.setBrush(name.contains(QLatin1String("off")) ? QColor(0x90, 0x90, 0x90) : QColor(0xff, 0xd0, 0x30));
        QPainterPath bolt;
        bolt.moveTo(32, 4);
        bolt.lineTo(14, 32);
        bolt.lineTo(27, 32);
        bolt.lineTo(22, 52);
        bolt.lineTo(42, 22);
        bolt.lineTo(29, 22);
        bolt.closeSubpath();
        p.drawPath(bolt);
        if (name.startsWith(QLatin1String("auto"))) {
            p.setPen(QColor(Qt::white));
            QFont font = p.font();
            font.setPixelSize(16);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(36, 34, 20, 20), Qt::AlignCenter, QStringLiteral("A"));
        }
    } else if (name.startsWith(QLatin1String("switch_camera"))) {
        p.drawRoundedRect(QRectF(6, 16, 44, 30), 6, 6);
        p.drawRect(QRectF(20, 10, 16, 8));
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawEllipse(QRectF(19, 22, 18, 18));
    } else if (name.startsWith(QLatin1String("play")))
        triangle(16, 44);
    else if (name.startsWith(QLatin1String("pause"))) {
        p.drawRect(QRectF(15, 12, 9, 32));
        p.drawRect(QRectF(32, 12, 9, 32));
    } else if (name.startsWith(QLatin1String("stop")))
        p.drawRect(QRectF(14, 14, 28, 28));
    else if (name.startsWith(QLatin1String("next"))) {
        triangle(10, 30);
        triangle(28, 48);
    } else if (name.startsWith(QLatin1String("previous"))) {
        // Mirrors the "next" shape: x becomes 56 - x, so a triangle from 10 to 30 runs from 46 to
        // 26 and points left. The translation must come before the scaling.
        p.translate(56, 0);
        p.scale(-1, 1);
        triangle(10, 30);
        triangle(28, 48);
    }
    return picture;
}

} // namespace

QIcon mediaImage(const QString& normal, const QString& disabled)
{
    QIcon icon(draw(normal));
    // Without a disabled picture Qt derives the greyed look from the normal one.
    if (!disabled.isEmpty())
        icon.addPixmap(draw(disabled), QIcon::Disabled);
    return icon;
}

} // namespace widgets
