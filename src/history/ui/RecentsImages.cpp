/*
 * Paints the small pictures of the call history screens with QPainter instead of loading files,
 * and hands them out by name. A lookup strips a ".png" ending, tries a table that maps names to
 * painting functions, and then asks three widget picture classes in turn. The painting functions
 * share one helper that sets up the canvas and the painter. Finished images are not kept, so a
 * repeated request for a name in the table paints it again.
 */
#include "history/ui/RecentsImages.h"

#include "widgets/KitImages.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace history_ui {

namespace {

const QColor kGreen(40, 160, 70);
const QColor kRed(210, 40, 40);

// The callback paints in canvas coordinates with antialiasing already on; pen and brush stay as
// QPainter starts them until the callback sets its own.
QImage drawn(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage image = widgets::ShellImages::canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

// A diagonal arrow in a 20 x 20 box: towards the lower left for incoming calls.
QImage arrow(bool incoming, QColor colour)
{
    return drawn(20, 20, [=](QPainter& p) {
        p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tail = incoming ? QPointF(16, 4) : QPointF(4, 16);
        const QPointF head = incoming ? QPointF(4, 16) : QPointF(16, 4);
        p.drawLine(tail, head);
        // The barbs run from the head back along both axes. Incoming: the head (4, 16) gets barbs
        // to (11, 16) and (4, 9). Outgoing: the head (16, 4) gets them to (9, 4) and (16, 11).
        const qreal dx = incoming ? 7 : -7;
        p.drawLine(head, head + QPointF(dx, 0));
        p.drawLine(head, head + QPointF(0, incoming ? -7 : 7));
    });
}

QImage chevron(QColor colour)
{
    return drawn(16, 24, [=](QPainter& p) {
        p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 5), QPointF(11, 12), QPointF(5, 19)}));
    });
}

QImage cassette()
{
    return drawn(32, 22, [](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(QColor(235, 235, 235));
        p.drawRoundedRect(QRectF(1, 1, 30, 20), 3, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(10, 10), 4, 4);
        p.drawEllipse(QPointF(22, 10), 4, 4);
        p.drawLine(QPointF(10, 14), QPointF(22, 14));
    });
}

QImage pen()
{
    return drawn(24, 24, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(4, 20), QPointF(7, 19));
    });
}

QImage eraser()
{
    return drawn(24, 24, [](QPainter& p) {
        // With the origin at the centre, the rotation turns the shape in place. The rectangles
        // below are therefore given around (0, 0), and the white one covers the last 6 of the 18
        // units.
        p.translate(12, 12);
        p.rotate(-35);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(240, 120, 140));
        p.drawRoundedRect(QRectF(-9, -5, 18, 10), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, -5, 6, 10));
    });
}

QImage bothWays()
{
    // Two arrows 20 wide, the second shifted by 8, overlap by 12 and fill the width of 28.
    return drawn(28, 20, [](QPainter& p) {
        p.drawImage(QPointF(0, 0), arrow(true, Qt::white));
        p.drawImage(QPointF(8, 0), arrow(false, Qt::white));
    });
}

QImage avatar()
{
    return drawn(44, 44, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRectF(0, 0, 44, 44));
        p.setBrush(QColor(150, 158, 172));
        p.drawEllipse(QPointF(22, 17), 8, 8);
        // This ellipse reaches down to 52 on a canvas 44 high, so its lower part is cut off and
        // the rest reads as shoulders.
        p.drawEllipse(QRectF(8, 28, 28, 24));
    });
}

} // namespace

QImage RecentsImages::named(const QString& requested)
{
    QString name = requested;
    // "pen_icon_white.png" and "pen_icon_white" find the same picture, and the widget classes
    // below also get the short name.
    if (name.endsWith(QLatin1String(".png")))
        name.chop(4);
    // Built once, on the first call. It holds functions rather than images, so building it paints
    // nothing.
    static const QHash<QString, std::function<QImage()>> table{
        {QStringLiteral("incoming_icon"), [] { return arrow(true, kGreen); }},
        {QStringLiteral("incoming_failed_icon"), [] { return arrow(true, kRed); }},
        {QStringLiteral("outgoing_icon"), [] { return arrow(false, kGreen); }},
        {QStringLiteral("outgoing_failed_icon"), [] { return arrow(false, kRed); }},
        // Dark enough to stand out from the rows' light ground at its small size.
        {QStringLiteral("right_icon_grey"), [] { return chevron(QColor(70, 70, 70)); }},
        {QStringLiteral("right_icon_white"), [] { return chevron(Qt::white); }},
        {QStringLiteral("casette_icon"), cassette},
        {QStringLiteral("pen_icon_white"), pen},
        {QStringLiteral("eraser_small"), eraser},
        {QStringLiteral("incoming_outgoing_small"), bothWays},
        {QStringLiteral("missed_small"), [] { return arrow(true, Qt::white); }},
        {QStringLiteral("default_avatar"), avatar},
    };
    // A name in this table wins over the same name in the widget classes.
    if (const auto it = table.constFind(name); it != table.cend())
        return (*it)();
    QImage image = widgets::SettingsImages::named(name);
    if (image.isNull())
        image = widgets::ShellImages::named(name);
    if (image.isNull())
        image = widgets::KitImages::named(name);
    return image;
}

} // namespace history_ui
