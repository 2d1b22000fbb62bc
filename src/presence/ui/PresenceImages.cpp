/*
 * Turns picture names into images and status numbers into colours. A table maps each locally drawn
 * name to a function that paints it with QPainter on a transparent canvas, and named() runs that
 * function on first use and keeps the result. Names outside the table are passed on to the shell,
 * settings and kit image sources in that order. The status colours are a separate switch whose
 * invalid default tells callers that a status has no dot.
 */
#include "presence/ui/PresenceImages.h"

#include "widgets/KitImages.h"
#include "widgets/SettingsImages.h"
#include "widgets/ShellImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace presence_ui {

namespace {

// A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Paints a vertical gradient: the colour depends on y alone, from top at 0 to bottom at h.
QImage band(int w, int h, const QColor& top, const QColor& bottom)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(image.rect(), gradient);
    return image;
}

// Draws a triangle pointing right with its tip at x 5, half way across the 10 pixel canvas; the
// right half stays transparent. fillPath() closes the open path along the left edge.
QImage seam(const QColor& color)
{
    QImage image = canvas(10, 5);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath notch;
    notch.moveTo(0, 0);
    notch.lineTo(5, 2.5);
    notch.lineTo(0, 5);
    p.fillPath(notch, color);
    return image;
}

// A round mark on a transparent square: a tick or a cross.
QImage mark(bool tick, const QColor& color)
{
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2));
    // With a pen of 2 the ring covers 1 to 29, so it is not clipped by the 30 pixel canvas.
    p.drawEllipse(QRectF(2, 2, 26, 26));
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (tick) {
        p.drawPolyline(QPolygonF({QPointF(9, 15.5), QPointF(13.5, 20), QPointF(21, 10)}));
    } else {
        p.drawLine(QPointF(10, 10), QPointF(20, 20));
        p.drawLine(QPointF(20, 10), QPointF(10, 20));
    }
    return image;
}

// The circle spans 3 to 21 of 24 pixels, which leaves a transparent margin around the white
// border.
QImage dot(const QColor& color)
{
    QImage image = canvas(24, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(color);
    p.drawEllipse(QRectF(3, 3, 18, 18));
    return image;
}

// Sets up the canvas and a grey round-capped pen, then runs the callback at once on that painter.
// A callback may replace the pen, as the white icons do, or draw with the grey one.
QImage glyph(const std::function<void(QPainter&)>& draw)
{
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 100), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(p);
    return image;
}

// The table is built on the first call and shared afterwards. It stores functions rather than
// images, so a picture costs nothing until it is asked for. It must be returned by reference,
// because named() compares an iterator from one call with the end from another.
const QHash<QString, std::function<QImage()>>& painters()
{
    static const QHash<QString, std::function<QImage()>> table{
        {QStringLiteral("avatar_gradient"), [] { return band(105, 100, QColor(64, 70, 82), QColor(34, 38, 46)); }},
        {QStringLiteral("avatar_tag"), [] { return band(215, 100, QColor(44, 110, 190), QColor(22, 72, 140)); }},
        {QStringLiteral("avatar_seam"), [] { return seam(QColor(44, 110, 190)); }},
        {QStringLiteral("compose_gradient"), [] { return band(60, 60, QColor(64, 70, 82), QColor(34, 38, 46)); }},
        {QStringLiteral("compose_seam"), [] { return seam(QColor(44, 110, 190)); }},
        {QStringLiteral("pen_icon"),
         [] {
             return glyph([](QPainter& p) {
                 p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
                 p.drawLine(QPointF(8, 22), QPointF(21, 9));
                 p.drawLine(QPointF(6, 24), QPointF(8, 22));
             });
         }},
        {QStringLiteral("settings_icon"),
         [] {
             return glyph([](QPainter& p) {
                 p.setPen(QPen(Qt::white, 3));
                 p.drawEllipse(QRectF(8, 8, 14, 14));
                 for (int i = 0; i < 8; ++i) {
                     // Saving and restoring keeps the rotations from adding up: spoke 2 stands at
                     // 90 degrees, not at 0 + 45 + 90. Each spoke runs from radius 9 to 12, just
                     // outside the ring.
                     p.save();
                     p.translate(15, 15);
                     p.rotate(45 * i);
                     p.drawLine(QPointF(0, -9), QPointF(0, -12));
                     p.restore();
                 }
             });
         }},
        {QStringLiteral("right_icon_white"),
         [] {
             return glyph([](QPainter& p) {
                 p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                 p.drawPolyline(QPolygonF({QPointF(11, 7), QPointF(19, 15), QPointF(11, 23)}));
             });
         }},
        {QStringLiteral("accept_icon_grey"), [] { return mark(true, QColor(110, 110, 115)); }},
        {QStringLiteral("decline_icon_grey"), [] { return mark(false, QColor(110, 110, 115)); }},
        {QStringLiteral("available"), [] { return dot(QColor(119, 184, 0)); }},
        {QStringLiteral("pushstate"), [] { return dot(QColor(255, 200, 46)); }},
        {QStringLiteral("offline"), [] { return dot(QColor(107, 107, 107)); }},
        {QStringLiteral("eraser_small"),
         [] {
             return glyph([](QPainter& p) {
                 p.drawRoundedRect(QRectF(7, 10, 16, 10), 2, 2);
                 p.drawLine(QPointF(13, 10), QPointF(13, 20));
             });
         }},
        {QStringLiteral("file_icon"),
         [] {
             return glyph([](QPainter& p) {
                 p.drawRect(QRectF(8, 6, 14, 18));
                 p.drawLine(QPointF(11, 12), QPointF(19, 12));
                 p.drawLine(QPointF(11, 17), QPointF(19, 17));
             });
         }},
        {QStringLiteral("foto_icon"),
         [] {
             return glyph([](QPainter& p) {
                 p.drawRoundedRect(QRectF(5, 10, 20, 13), 2, 2);
                 p.drawEllipse(QRectF(11, 12, 8, 8));
                 p.drawLine(QPointF(10, 10), QPointF(12, 7));
                 p.drawLine(QPointF(12, 7), QPointF(18, 7));
                 p.drawLine(QPointF(18, 7), QPointF(20, 10));
             });
         }},
    };
    return table;
}

} // namespace

// Looks a picture up by name, with or without a ".png" ending, which is case sensitive. The local
// table wins over the other sources, so adding a name there hides a picture of the same name
// elsewhere.
QImage PresenceImages::named(const QString& name)
{
    QString bare = name;
    if (bare.endsWith(QLatin1String(".png")))
        bare.chop(4);
    if (const auto painter = painters().constFind(bare); painter != painters().constEnd()) {
        // Each drawing is painted once and then handed out as a cheap shared copy; a caller that
        // paints on its copy does not alter the cached one. The hash has no lock, so calls have to
        // come from one thread.
        static QHash<QString, QImage> cache;
        if (!cache.contains(bare))
            cache.insert(bare, (*painter)());
        return cache.value(bare);
    }
    if (widgets::ShellImages::has(bare))
        return widgets::ShellImages::named(bare);
    // A null settings picture means the name is unknown there, and the kit is asked last.
    const QImage setting = widgets::SettingsImages::named(bare);
    return setting.isNull() ? widgets::KitImages::named(bare) : setting;
}

// The validity of the result matters as much as the colour: the profile header hides its dot for
// an invalid one and refuses to publish such a status. Adding a case here therefore also makes
// that status publishable from the chooser.
QColor PresenceImages::colorOfStatus(int status)
{
    switch (status) {
    case 2: return QColor(119, 184, 0);
    case 3: return QColor(107, 107, 107);
    case 4: return QColor(255, 200, 46);
    case 5: return QColor(243, 40, 55);
    default: return QColor();
    }
}

} // namespace presence_ui
