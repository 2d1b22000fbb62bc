/*
 * Paints the settings icons with QPainter, each on a transparent 30 x 30 canvas. The public lookup
 * strips one ".png" ending, compares the bare name with the names drawn here and hands the rest to
 * ShellImages. Icons drawn here are not cached, so a request for one of them paints it anew.
 */
#include "widgets/SettingsImages.h"

#include "widgets/ShellImages.h"

#include <QPainter>
#include <QPainterPath>

namespace widgets {

namespace {
// Dark enough to stand out 4.5:1 from a white or linen row, and the white check as much from the green.
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kGrey(0x6e, 0x6e, 0x6e);

QImage canvas()
{
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, and the icons cover only part of the canvas, so it
    // must be cleared first.
    image.fill(Qt::transparent);
    return image;
}

QImage accept()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(2, 2, 26, 26));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(8, 15.5), QPointF(13, 20.5), QPointF(22, 10)}));
    return image;
}

QImage circle()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGrey, 3));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the outline, so 3 points of width add 1.5 on each side: the ring spans
    // 1.5 to 28.5 and is not cut off by the canvas.
    p.drawEllipse(QRectF(3, 3, 24, 24));
    return image;
}

QImage declineWhite()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(21, 21));
    p.drawLine(QPointF(21, 9), QPointF(9, 21));
    return image;
}

QImage details()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int y : {9, 15, 21})
        p.drawLine(QPointF(7, y), QPointF(23, y));
    return image;
}

QImage refreshGrey()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x8c, 0x8c, 0x8c);
    p.setPen(QPen(grey, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // starts at 60 degrees, near (19.5, 7.2) under the arrow head, and sweeps 300, which leaves a
    // gap between 0 and 60 degrees.
    p.drawArc(QRectF(6, 6, 18, 18), 60 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawPolygon(QPolygonF({QPointF(18, 3), QPointF(25, 7), QPointF(18, 11)}));
    return image;
}
// The check of an enabled account; an empty ring for a disabled one.
QImage selection(bool selected)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green = kGreen;
    p.setPen(QPen(selected ? green : kGrey, 2));
    p.setBrush(selected ? green : Qt::transparent);
    p.drawEllipse(QRectF(4, 4, 22, 22));
    if (selected) {
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(9.5, 15.5), QPointF(13.5, 19.5), QPointF(21, 11)}));
    }
    return image;
}
} // namespace

QImage SettingsImages::named(const QString& name)
{
    // A copy, because chop() shortens the string in place. The comparisons are exact and
    // case-sensitive, so "selected.png" matches and "Selected" goes on to ShellImages.
    QString bare = name;
    if (bare.endsWith(QLatin1String(".png")))
        bare.chop(4);
    if (bare == QLatin1String("accept_icon"))
        return accept();
    if (bare == QLatin1String("circle_icon"))
        return circle();
    if (bare == QLatin1String("decline_icon_white"))
        return declineWhite();
    if (bare == QLatin1String("details_icon"))
        return details();
    if (bare == QLatin1String("refresh_icon_grey"))
        return refreshGrey();
    if (bare == QLatin1String("selected") || bare == QLatin1String("unselected"))
        return selection(bare == QLatin1String("selected"));
    return widgets::ShellImages::named(bare);
}

} // namespace widgets
