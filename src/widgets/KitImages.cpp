/*
 * Paints pictures with QPainter and hands them out by name. A lookup goes to ShellImages first;
 * failing that, the ".png" ending is dropped and the name is sought in a store of finished images.
 * That store is filled by running the painting functions listed in painters(), which share a few
 * helpers for plates, handsets, key pads and table cells. The dialler pad at rest has its own
 * accessor and its own stored image, because it is laid over a texture fetched from ShellImages.
 * Key pads draw text, so the first lookup that fills the store needs a running QGuiApplication.
 */
#include "widgets/KitImages.h"

#include "widgets/ShellImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace widgets {

namespace {

QImage canvas(int w, int h) { return ShellImages::canvas(w, h); }

// Draws a plate with a vertical gradient; the outline is a darker shade of the bottom colour, so
// callers choose just two colours.
QImage rounded(int w, int h, QColor top, QColor bottom, qreal radius)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(bottom.darker(130), 1));
    // The half-pixel inset centres the 1-wide outline on the edge pixels: a width of 64 runs from
    // 0.5 to 63.5. On whole coordinates the line would straddle two pixels and lose its outer half
    // at the border.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    return image;
}

// The shape is built lying flat around the origin, a bar with a block hanging from each end, and
// the painter turns it. The two angles are 180 degrees apart, so one handset is the other upside
// down.
QImage handset(QColor color, bool down)
{
    QImage image = canvas(28, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the middle of the 28 by 28 canvas must come before the rotation, or the
    // shape would swing around the top left corner and out of the picture.
    p.translate(14, 14);
    p.rotate(down ? 135 : -45);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath path;
    path.addRoundedRect(QRectF(-11, -4, 22, 8), 4, 4);
    path.addRoundedRect(QRectF(-12, -2, 7, 10), 3, 3);
    path.addRoundedRect(QRectF(5, -2, 7, 10), 3, 3);
    // The end blocks overlap the bar, and a path fills by the odd-even rule by default, which
    // would leave holes in the overlaps; simplified() merges the parts into one outline.
    p.drawPath(path.simplified());
    return image;
}

// Column widths and row heights in pixels. pad() indexes three widths and four heights, so the
// lists must hold at least that many; their sums give the size of the picture.
struct Grid {
    QList<int> widths;
    QList<int> heights;
};

// In reading order, three to a row; pad() finds a key's entry at row * 3 + col.
const char* const KeyDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
// Runs parallel to KeyDigits, so an entry must keep its place: "+" at index 10 goes under the "0".
const char* const KeyLetters[] = {"", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "", "+", ""};

// One key face per grid cell; the pressed variant draws every key pressed.
QImage pad(const Grid& grid, const QImage& texture, QColor face, QColor text, bool pressed)
{
    int w = 0, h = 0;
    for (int v : grid.widths)
        w += v;
    for (int v : grid.heights)
        h += v;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A texture brush repeats, so a picture smaller than the pad still covers it. A null texture
    // leaves the canvas as it was made.
    if (!texture.isNull())
        p.fillRect(image.rect(), QBrush(texture));
    int y = 0;
    for (int row = 0; row < 4; ++row) {
        int x = 0;
        for (int col = 0; col < 3; ++col) {
            const QRectF cell(x, y, grid.widths[col], grid.heights[row]);
            // Each face is 3 smaller than its cell on every side, which leaves 6 between
            // neighbours: a 96 by 58 cell holds a 90 by 52 key.
            const QRectF key = cell.adjusted(3, 3, -3, -3);
            QLinearGradient g(key.topLeft(), key.bottomLeft());
            // Pressed keys take this blue and white text whatever face and text were passed.
            const QColor base = pressed ? QColor(40, 120, 210) : face;
            g.setColorAt(0, base.lighter(pressed ? 115 : 108));
            g.setColorAt(1, base.darker(pressed ? 120 : 112));
            p.setBrush(g);
            p.setPen(QPen(base.darker(150), 1));
            p.drawRoundedRect(key, 6, 6);
            // For example, row 3 and column 1 give 10, the "0" key with "+" below it.
            const int k = row * 3 + col;
            QFont digitFont;
            digitFont.setPixelSize(int(key.height() * 0.45));
            digitFont.setBold(true);
            p.setFont(digitFont);
            p.setPen(pressed ? QColor(Qt::white) : text);
            // The digit is centred in the upper three quarters of the key and the letters start at
            // 55 percent of its height. On a key 52 high the digit is 23 pixels tall, and the
            // letters are 9 tall and start 28.6 down.
            p.drawText(key.adjusted(0, 0, 0, -key.height() * 0.25), Qt::AlignCenter, QString::fromLatin1(KeyDigits[k]));
            QFont letterFont;
            letterFont.setPixelSize(qMax(8, int(key.height() * 0.18)));
            p.setFont(letterFont);
            p.drawText(key.adjusted(0, key.height() * 0.55, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromLatin1(KeyLetters[k]));
            // Positions are summed rather than multiplied because columns differ in width: in
            // PadGrid they start at 0, 96 and 188.
            x += grid.widths[col];
        }
        y += grid.heights[row];
    }
    return image;
}

// Adds up to a picture of 282 by 230.
const Grid PadGrid{{96, 92, 94}, {58, 57, 57, 58}};
// Adds up to 320 by 273. The pressed dialler pad and the one at rest both use this grid, so their
// keys coincide when one replaces the other.
const Grid DialerGrid{{107, 105, 108}, {69, 68, 68, 68}};

// k counts from 1; 6, like any number outside 1 to 5, gets the triangle.
QImage sixButton(int k, bool pressed)
{
    QImage image = rounded(93, 111, pressed ? QColor(70, 140, 220) : QColor(86, 90, 100),
                           pressed ? QColor(30, 90, 170) : QColor(46, 48, 56), 10);
    // The painter inside rounded() ended when it returned, so a second one may open on the same
    // image.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.setBrush(Qt::NoBrush);
    // A distinct glyph per position, so the six buttons can be told apart.
    const QRectF glyph(30, 26, 33, 33);
    switch (k) {
    case 1: p.drawEllipse(glyph); break;
    case 2: p.drawRect(glyph); break;
    case 3:
        p.drawLine(glyph.topLeft(), glyph.bottomRight());
        p.drawLine(glyph.topRight(), glyph.bottomLeft());
        break;
    case 4:
        p.drawLine(QPointF(glyph.center().x(), glyph.top()), QPointF(glyph.center().x(), glyph.bottom()));
        p.drawLine(QPointF(glyph.left(), glyph.center().y()), QPointF(glyph.right(), glyph.center().y()));
        break;
    case 5: p.drawRoundedRect(glyph, 8, 8); break;
    default:
        p.drawPolygon(QPolygonF({QPointF(glyph.center().x(), glyph.top()), glyph.bottomRight(), glyph.bottomLeft()}));
        break;
    }
    return image;
}

// One row of a grouped table: rounded where the group starts or ends, a seam line between rows.
QImage groupedCell(bool first, bool last)
{
    const int w = 64, h = 44;
    const qreal radius = 10;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(250, 250, 252));
    p.setPen(QPen(QColor(170, 172, 180), 1));
    // Ends that continue into the next row are drawn past the edge, so only the group's ends curve.
    const qreal top = first ? 0.5 : -radius - 1;
    // A middle row runs from -11 to 55 on a canvas 44 high. Its corners of radius 10 then lie
    // wholly outside, and only the straight sides show.
    const qreal bottom = last ? h - 0.5 : h + radius + 1;
    p.drawRoundedRect(QRectF(0.5, top, w - 1, bottom - top), radius, radius);
    // The upper row draws the seam, so two adjoining rows share a single line.
    if (!last) {
        p.setPen(QPen(QColor(200, 202, 208), 1));
        p.drawLine(QPointF(1, h - 0.5), QPointF(w - 1, h - 0.5));
    }
    return image;
}

// Maps bare names, without ".png", to functions that paint them. Building the table paints
// nothing; a new picture needs just an entry here.
const QHash<QString, std::function<QImage()>>& painters()
{
    static const QHash<QString, std::function<QImage()>> table = [] {
        QHash<QString, std::function<QImage()>> t = {
            {"lcd_call_bottom",
             [] {
                 QImage image = canvas(8, 96);
                 QPainter p(&image);
                 QLinearGradient g(0, 0, 0, 96);
                 g.setColorAt(0, QColor(60, 62, 70));
                 g.setColorAt(1, QColor(14, 14, 18));
                 p.fillRect(image.rect(), g);
                 return image;
             }},
            {"decline", [] { return handset(Qt::white, true); }},
            {"answer", [] { return handset(Qt::white, false); }},
            {"bottombarred", [] { return rounded(64, 48, QColor(236, 76, 70), QColor(176, 24, 24), 8); }},
            {"bottombarred_pressed", [] { return rounded(64, 48, QColor(176, 30, 30), QColor(120, 10, 10), 8); }},
            {"bottombargreen", [] { return rounded(64, 48, QColor(90, 200, 90), QColor(30, 140, 40), 8); }},
            {"bottombargreen_pressed", [] { return rounded(64, 48, QColor(30, 140, 40), QColor(10, 90, 20), 8); }},
            {"menu_background", [] { return rounded(64, 64, QColor(30, 32, 38, 220), QColor(10, 10, 14, 220), 14); }},
            {"keypad", [] { return pad(PadGrid, {}, QColor(236, 238, 242), QColor(30, 30, 34), false); }},
            {"keypad_pressed", [] { return pad(PadGrid, {}, QColor(236, 238, 242), QColor(30, 30, 34), true); }},
            {"keypad_black", [] { return pad(PadGrid, {}, QColor(40, 42, 48), QColor(240, 240, 240), false); }},
            {"keypad_pressed_black", [] { return pad(PadGrid, {}, QColor(40, 42, 48), QColor(240, 240, 240), true); }},
            {"dialerkeypad_pressed",
             [] { return pad(DialerGrid, {}, QColor(236, 238, 242), QColor(30, 30, 34), true); }},
            {"single_cell", [] { return groupedCell(true, true); }},
            {"top_cell", [] { return groupedCell(true, false); }},
            {"middle_cell", [] { return groupedCell(false, false); }},
            {"bottom_cell", [] { return groupedCell(false, true); }},
            {"tooltip", [] { return rounded(60, 60, QColor(255, 252, 230), QColor(240, 230, 190), 12); }},
            {"avatar_default_icon_small_bg",
             [] {
                 QImage image = canvas(40, 40);
                 image.fill(QColor(190, 198, 210));
                 QPainter p(&image);
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(240, 242, 246));
                 p.drawEllipse(QRectF(13, 7, 14, 14));
                 // Reaches down to 47 on a canvas 40 high, so the bottom edge cuts the ellipse
                 // off.
                 p.drawEllipse(QRectF(7, 23, 26, 24));
                 return image;
             }},
            {"search_icon",
             [] {
                 QImage image = canvas(32, 32);
                 QPainter p(&image);
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(QPen(QColor(80, 84, 96), 3, Qt::SolidLine, Qt::RoundCap));
                 p.drawEllipse(QRectF(6, 6, 15, 15));
                 p.drawLine(QPointF(19, 19), QPointF(27, 27));
                 return image;
             }},
        };
        for (int k = 1; k <= 6; ++k) {
            // k is captured by value because the function runs after the loop has ended.
            t.insert(QStringLiteral("sixsqbutton_%1").arg(k), [k] { return sixButton(k, false); });
            t.insert(QStringLiteral("sixsqbuttonsel_%1").arg(k), [k] { return sixButton(k, true); });
        }
        return t;
    }();
    return table;
}

// Removes one ending and minds case: "answer.png" becomes "answer", while "answer.PNG" stays as it
// is and finds no picture.
QString bareName(const QString& name) { return name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name; }

} // namespace

// ShellImages gets the name unchanged and is asked first, so its picture wins over one of the same
// name in painters().
QImage KitImages::named(const QString& name)
{
    if (ShellImages::has(name))
        return ShellImages::named(name);
    // Small pictures: all drawn once, at the first ask.
    static const QHash<QString, QImage> drawn = [] {
        QHash<QString, QImage> images;
        for (auto i = painters().constBegin(); i != painters().constEnd(); ++i)
            images.insert(i.key(), i.value()());
        return images;
    }();
    // A missing key yields a default QImage, which is null. Found images share their pixels with
    // the store until a caller changes its copy.
    return drawn.value(bareName(name));
}

QImage KitImages::dialerPadAtRest()
{
    // The face colour has alpha 200, so the texture shows faintly through the keys. Later calls
    // return this same image without painting again.
    static const QImage image = pad(DialerGrid, ShellImages::named(QStringLiteral("linen_bg")),
                                    QColor(250, 250, 248, 200), QColor(30, 30, 34), false);
    return image;
}

} // namespace widgets
