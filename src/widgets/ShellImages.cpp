/*
 * Paints named pictures from a table of drawing functions and caches the results under the name
 * without its ".png" ending. Names that the table lacks go to ShellPageImages, which draws with
 * the canvas and band helpers defined here. The lookup for a pixel ratio sets a per-thread ratio
 * before painting; the canvas helper reads it, so the painters can keep working in points. Those
 * pictures have a cache of their own, keyed by name and ratio.
 */
#include "widgets/ShellImages.h"

#include "widgets/ShellPageImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace widgets {

namespace {

QImage canvas(int w, int h) { return ShellImages::canvas(w, h); }

QImage verticalBand(int w, int h, QColor top, QColor bottom) { return ShellImages::verticalBand(w, h, top, bottom); }

QImage bar(QColor base)
{
    QImage image = verticalBand(64, 44, base.lighter(125), base.darker(115));
    QPainter p(&image);
    p.setPen(base.lighter(160));
    p.drawLine(0, 0, 63, 0);
    return image;
}

QImage roundIcon(QColor fill, bool cross, int side = 32)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, side / 16.0));
    p.setBrush(fill);
    // The margin equals the pen width, so the outline stays inside: at side 32 the ellipse spans 2
    // to 30 and its 2-point outline reaches 1 to 31.
    const qreal m = side / 16.0;
    p.drawEllipse(QRectF(m, m, side - 2 * m, side - 2 * m));
    p.setPen(QPen(Qt::white, side / 10.0, Qt::SolidLine, Qt::RoundCap));
    const qreal a = side * 0.32, b = side * 0.68;
    if (cross) {
        p.drawLine(QPointF(a, a), QPointF(b, b));
        p.drawLine(QPointF(b, a), QPointF(a, b));
    } else {
        p.drawLine(QPointF(side * 0.28, side * 0.52), QPointF(side * 0.44, side * 0.68));
        p.drawLine(QPointF(side * 0.44, side * 0.68), QPointF(side * 0.72, side * 0.34));
    }
    return image;
}

QImage linen()
{
    QImage image = canvas(32, 32);
    image.fill(QColor(236, 234, 228));
    QPainter p(&image);
    p.setPen(QColor(0, 0, 0, 14));
    // Verticals fall on even columns and horizontals on odd rows. As 32 is even, tiles laid side
    // by side continue the pattern without a visible joint.
    for (int i = 0; i < 32; i += 2) {
        p.drawLine(i, 0, i, 31);
        p.drawLine(0, i + 1, 31, i + 1);
    }
    return image;
}

QImage seam(QColor color)
{
    QImage image = canvas(3, 1);
    image.fill(color);
    return image;
}

QImage tag(QColor base)
{
    QImage image = verticalBand(16, 40, base.lighter(110), base.darker(110));
    return image;
}

const QHash<QString, std::function<QImage()>>& painters()
{
    static const QHash<QString, std::function<QImage()>> table = {
        {"linen_bg", linen},
        {"bottom_bar", [] { return bar(QColor(120, 120, 128)); }},
        {"bottom_bar_pink", [] { return bar(QColor(160, 40, 96)); }},
        {"bottom_bar_orange", [] { return bar(QColor(232, 128, 40)); }},
        {"bottom_bar_yellow", [] { return bar(QColor(226, 190, 30)); }},
        {"bottom_bar_empty", [] { return bar(QColor(90, 90, 96)); }},
        {"top_bar_pink", [] { return verticalBand(64, 45, QColor(190, 50, 120), QColor(160, 30, 95)); }},
        {"avatar_bg", [] { return verticalBand(64, 64, QColor(200, 212, 228), QColor(150, 166, 190)); }},
        {"info_tag", [] { return verticalBand(16, 44, QColor(44, 62, 80, 200), QColor(30, 44, 60, 200)); }},
        {"title_gradient", [] { return verticalBand(16, 40, QColor(18, 110, 181), QColor(10, 70, 130)); }},
        {"title_tag", [] { return tag(QColor(33, 89, 134)); }},
        {"title_seam", [] { return seam(QColor(255, 255, 255, 200)); }},
        {"compose_tag", [] { return verticalBand(64, 64, QColor(40, 100, 160), QColor(20, 60, 110)); }},
        {"decline_icon", [] { return roundIcon(QColor(200, 40, 40), true); }},
        {"decline_icon_offline", [] { return roundIcon(QColor(160, 160, 160), true, 30); }},
        {"accept_icon_online", [] { return roundIcon(QColor(40, 170, 70), false, 30); }},
        {"minus_icon",
         [] {
             QImage image = roundIcon(QColor(210, 40, 40), true, 30);
             // Wipes the round icon just painted, so only its 30-point canvas is kept; the disc
             // and the single bar are drawn on it afresh.
             image.fill(Qt::transparent);
             QPainter p(&image);
             p.setRenderHint(QPainter::Antialiasing);
             p.setBrush(QColor(210, 40, 40));
             p.setPen(QPen(Qt::white, 2));
             p.drawEllipse(QRectF(2, 2, 26, 26));
             p.drawLine(QPointF(9, 15), QPointF(21, 15));
             return image;
         }},
        {"default_gradient_grey", [] { return verticalBand(16, 60, QColor(112, 114, 122), QColor(72, 74, 82)); }},
        {"search_gradient", [] { return verticalBand(16, 44, QColor(240, 240, 244), QColor(204, 206, 214)); }},
        {"search_tag", [] { return verticalBand(16, 44, QColor(226, 228, 236), QColor(186, 190, 200)); }},
        {"search_seam", [] { return seam(QColor(255, 255, 255, 230)); }},
        {"shadow", [] { return verticalBand(4, 15, QColor(0, 0, 0, 90), QColor(0, 0, 0, 0)); }},
    };
    return table;
}

QString bareName(const QString& name) { return name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name; }

// The pixel ratio canvases are made at while a picture is drawn.
thread_local qreal drawingRatio = 1;

} // namespace

QImage ShellImages::named(const QString& name)
{
    static QHash<QString, QImage> cache;
    const QString key = bareName(name);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    const auto painter = painters().constFind(key);
    // Not stored in this cache, because ShellPageImages::named() keeps its own.
    if (painter == painters().constEnd())
        return ShellPageImages::named(key);
    QImage image = (*painter)();
    cache.insert(key, image);
    return image;
}

QImage ShellImages::named(const QString& name, qreal devicePixelRatio)
{
    // Ratios up to 1 or above 8 get the plain picture. The negated comparison sends NaN there too,
    // since NaN > 1 is false.
    if (!(devicePixelRatio > 1) || devicePixelRatio > 8)
        return named(name);
    static QHash<QString, QImage> cache;
    const QString key = bareName(name) + QLatin1Char('@') + QString::number(devicePixelRatio);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    // Must be set before the painter runs and put back to 1 after it, since canvas() reads it. A
    // ratio left behind would make the plain lookup cache pictures of the wrong size.
    drawingRatio = devicePixelRatio;
    const auto painter = painters().constFind(bareName(name));
    // Uses drawn() and not named(), whose cache would return a picture made earlier at another
    // ratio.
    const QImage image = painter != painters().constEnd() ? (*painter)() : ShellPageImages::drawn(name);
    drawingRatio = 1;
    // An unknown name is not cached, so the null image is worked out again on each request.
    if (!image.isNull())
        cache.insert(key, image);
    return image;
}

bool ShellImages::has(const QString& name)
{
    // For a name outside the table this draws the page picture and leaves it in the
    // ShellPageImages cache.
    return painters().contains(bareName(name)) || !ShellPageImages::named(name).isNull();
}

QImage ShellImages::canvas(int w, int h)
{
    // Rounds up so that a fractional size loses no edge: 45 points at ratio 1.5 are 67.5, which
    // gives 68 pixels. The ratio set on the image lets a QPainter draw on it in points.
    QImage image(qCeil(w * drawingRatio), qCeil(h * drawingRatio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(drawingRatio);
    image.fill(Qt::transparent);
    return image;
}

QImage ShellImages::verticalBand(int w, int h, QColor top, QColor bottom)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, w, h), g);
    return image;
}

} // namespace widgets
