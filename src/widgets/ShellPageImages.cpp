/*
 * Draws the navigation pictures by taking their names apart: a stem picks a glyph and a colour
 * from the family table, and a suffix picks the kind of picture. Bar and menu pictures share one
 * glyph routine, which scales its shapes to the box it is given. Backgrounds and a few other fixed
 * names are tested before the stems. One public lookup caches by bare name while the other draws
 * anew, and both take their canvases from ShellImages at the pixel ratio in force there.
 */
#include "widgets/ShellPageImages.h"

#include "widgets/ShellImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace widgets {

namespace {

enum class Glyph {
    Dialpad,
    Recent,
    Messages,
    Contacts,
    User,
    Voicemail,
    Settings,
    Callback,
    Addons,
    Help,
    Social,
    Tell,
    More,
    Back
};

struct Family {
    Glyph glyph;
    QColor color;
};

// Page families by the stem their image names share.
const QHash<QString, Family>& families()
{
    static const QHash<QString, Family> table{
        {QStringLiteral("dialpad"), {Glyph::Dialpad, QColor(232, 98, 160)}},
        {QStringLiteral("recent"), {Glyph::Recent, QColor(232, 128, 40)}},
        {QStringLiteral("messages"), {Glyph::Messages, QColor(226, 190, 30)}},
        {QStringLiteral("contacts"), {Glyph::Contacts, QColor(60, 170, 90)}},
        {QStringLiteral("user"), {Glyph::User, QColor(18, 110, 181)}},
        {QStringLiteral("my_profile"), {Glyph::User, QColor(18, 110, 181)}},
        {QStringLiteral("voicemail"), {Glyph::Voicemail, QColor(120, 80, 200)}},
        {QStringLiteral("settings"), {Glyph::Settings, QColor(112, 114, 122)}},
        {QStringLiteral("callback"), {Glyph::Callback, QColor(30, 150, 160)}},
        {QStringLiteral("addons"), {Glyph::Addons, QColor(40, 170, 70)}},
        {QStringLiteral("help"), {Glyph::Help, QColor(200, 60, 60)}},
        {QStringLiteral("ctBar_social"), {Glyph::Social, QColor(59, 89, 152)}},
        {QStringLiteral("button_round_facebookPlus_blue"), {Glyph::Social, QColor(59, 89, 152)}},
        {QStringLiteral("ctBar_tell_friends"), {Glyph::Tell, QColor(40, 120, 200)}},
        {QStringLiteral("button_round_tell_blue"), {Glyph::Tell, QColor(40, 120, 200)}},
        {QStringLiteral("more"), {Glyph::More, QColor(255, 255, 255)}},
        {QStringLiteral("left_icon_white"), {Glyph::Back, QColor(255, 255, 255)}},
    };
    return table;
}

QImage canvas(int w, int h) { return ShellImages::canvas(w, h); }

QImage band(int w, int h, QColor top, QColor bottom) { return ShellImages::verticalBand(w, h, top, bottom); }

void drawGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& ink)
{
    // Shapes are laid out on a grid of 16 units. Both callers pass a 20-point box, so a unit is
    // 1.25 points and the pen 1.4 x 1.25 = 1.75. Heights use the same unit, so the box has to be
    // square. Pen, brush and font changes stay on the caller's painter.
    const qreal u = r.width() / 16.0;
    p.setPen(QPen(ink, 1.4 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (glyph) {
    case Glyph::Dialpad:
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        // Three dots in each of the first three rows and only the middle one in the fourth, ten in
        // all. Columns are centred at 4, 8 and 12 units, rows at 2, 6, 10 and 14.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                if (row < 3 || col == 1)
                    p.drawEllipse(QPointF(r.left() + (4 + 4 * col) * u, r.top() + (2 + 4 * row) * u), 1.3 * u, 1.3 * u);
        break;
    case Glyph::Recent:
        p.drawEllipse(c, 6.5 * u, 6.5 * u);
        p.drawLine(c, c + QPointF(0, -4.5 * u));
        p.drawLine(c, c + QPointF(3.5 * u, 1.5 * u));
        break;
    case Glyph::Messages: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(r.left() + 1.5 * u, r.top() + 2.5 * u, 13 * u, 9 * u), 3 * u, 3 * u);
        // Starts a second subpath for the tail. Both its ends lie on the bubble's lower edge, at
        // 2.5 + 9 = 11.5 units.
        bubble.moveTo(r.left() + 4.5 * u, r.top() + 11.5 * u);
        bubble.lineTo(r.left() + 3.5 * u, r.top() + 14.5 * u);
        bubble.lineTo(r.left() + 7.5 * u, r.top() + 11.5 * u);
        p.drawPath(bubble);
        break;
    }
    case Glyph::Contacts:
    case Glyph::User:
        p.drawEllipse(QPointF(c.x(), r.top() + 5.5 * u), 3 * u, 3 * u);
        // Draws only the upper half of the ellipse, as the shoulders. Its box runs from 10 to 20
        // units, so the half ends at 15 and stays within the 16-unit grid.
        p.drawArc(QRectF(c.x() - 6 * u, r.top() + 10 * u, 12 * u, 10 * u), 0, 180 * 16);
        if (glyph == Glyph::Contacts)
            p.drawLine(QPointF(r.left() + 1 * u, r.top() + 3 * u), QPointF(r.left() + 1 * u, r.top() + 13 * u));
        break;
    case Glyph::Voicemail:
        p.drawEllipse(QPointF(r.left() + 4.5 * u, c.y()), 3 * u, 3 * u);
        p.drawEllipse(QPointF(r.left() + 11.5 * u, c.y()), 3 * u, 3 * u);
        // Touches both circles at their lowest points, 3 units below the centre line.
        p.drawLine(QPointF(r.left() + 4.5 * u, c.y() + 3 * u), QPointF(r.left() + 11.5 * u, c.y() + 3 * u));
        break;
    case Glyph::Settings:
        p.drawEllipse(c, 2.5 * u, 2.5 * u);
        for (int i = 0; i < 8; ++i) {
            // Each ray turns from the unrotated state; without save and restore the shifts and
            // angles would add up from ray to ray.
            p.save();
            p.translate(c);
            p.rotate(45 * i);
            p.drawLine(QPointF(0, -4.5 * u), QPointF(0, -7 * u));
            p.restore();
        }
        p.drawEllipse(c, 5 * u, 5 * u);
        break;
    case Glyph::Callback:
        // Starts at 30 degrees and sweeps 300 counter-clockwise, which leaves the right side open
        // from -30 to 30 degrees. The two lines after it form the arrow head near the upper end.
        p.drawArc(QRectF(r.left() + 2 * u, r.top() + 2 * u, 12 * u, 12 * u), 30 * 16, 300 * 16);
        p.drawLine(QPointF(r.left() + 13 * u, r.top() + 3 * u), QPointF(r.left() + 13.2 * u, r.top() + 6.5 * u));
        p.drawLine(QPointF(r.left() + 13.2 * u, r.top() + 6.5 * u), QPointF(r.left() + 9.8 * u, r.top() + 6.3 * u));
        break;
    case Glyph::Addons:
        p.drawEllipse(c, 6.5 * u, 6.5 * u);
        p.drawLine(c + QPointF(-3.5 * u, 0), c + QPointF(3.5 * u, 0));
        p.drawLine(c + QPointF(0, -3.5 * u), c + QPointF(0, 3.5 * u));
        break;
    case Glyph::Help: {
        p.drawEllipse(c, 6.5 * u, 6.5 * u);
        QFont font;
        // Font pixel sizes are whole numbers, so in a 20-point box 10 x 1.25 = 12.5 is cut to 12.
        font.setPixelSize(int(10 * u));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Social:
    case Glyph::Tell: {
        QFont font;
        font.setPixelSize(int(11 * u));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, glyph == Glyph::Social ? QStringLiteral("f") : QStringLiteral("!"));
        p.drawEllipse(c, 7 * u, 7 * u);
        break;
    }
    case Glyph::More:
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(r.left() + 2 * u, r.top() + (4 + 4 * i) * u),
                       QPointF(r.right() - 2 * u, r.top() + (4 + 4 * i) * u));
        break;
    case Glyph::Back:
        p.drawLine(QPointF(r.left() + 10 * u, r.top() + 2 * u), QPointF(r.left() + 4 * u, c.y()));
        p.drawLine(QPointF(r.left() + 4 * u, c.y()), QPointF(r.left() + 10 * u, r.bottom() - 2 * u));
        break;
    }
}

// "<stem>_small" / "<stem>_active_small" on the bar, "<stem>" alone for the bar's own glyphs.
QImage barGlyph(const Family& family, bool active)
{
    // The family's colour is not used here: on the bar the glyphs are white for each family.
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (active) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 45));
        p.drawRoundedRect(QRectF(0, 0, 30, 30), 6, 6);
    }
    // Nearly opaque either way, so that a glyph stands out 3:1 from the bar; the chosen page is
    // told by its highlight.
    drawGlyph(p, family.glyph, QRectF(5, 5, 20, 20), active ? QColor(Qt::white) : QColor(255, 255, 255, 235));
    return image;
}

QImage menuGlyph(const Family& family)
{
    QImage image = canvas(36, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(family.color);
    p.drawEllipse(QRectF(1, 1, 34, 34));
    // The box is centred on the disc, and its corners lie about 14.1 points from the centre,
    // within the disc's radius of 17.
    drawGlyph(p, family.glyph, QRectF(8, 8, 20, 20), Qt::white);
    return image;
}

QImage wallpaper(QColor top, QColor bottom)
{
    QImage image = band(320, 480, top, bottom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow fades out 220 points from its centre, so it ends at y = 360 of the 480.
    QRadialGradient glow(QPointF(160, 140), 220);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    // image.rect() counts pixels while the painter works in points. At ratio 2 the rectangle is
    // 640 x 960 points, and what passes the canvas edge is clipped.
    p.fillRect(image.rect(), glow);
    return image;
}

QString bareName(const QString& name) { return name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name; }

QImage draw(const QString& name)
{
    if (name == QLatin1String("background"))
        return wallpaper(QColor(36, 52, 84), QColor(12, 18, 32));
    if (name == QLatin1String("light_bcg"))
        return wallpaper(QColor(244, 244, 246), QColor(220, 222, 228));
    if (name == QLatin1String("top_bar_purple"))
        return band(64, 45, QColor(104, 68, 150), QColor(76, 44, 112));
    if (name == QLatin1String("status_bar"))
        return band(64, 40, QColor(30, 30, 30), QColor(0, 0, 0));
    // Has to come before the stem loop, which would match the bare stem and draw the glyph without
    // its highlight.
    if (name == QLatin1String("left_icon_white"))
        return barGlyph(families().value(name), true);
    if (name == QLatin1String("more_small") || name == QLatin1String("more_active_small"))
        return barGlyph(families().value(QStringLiteral("more")), name.contains(QLatin1String("active")));
    // The hash has no fixed order, which does no harm because no stem equals another stem plus a
    // suffix tested here. A new stem must keep to that, or the result would depend on the order.
    for (auto it = families().constBegin(); it != families().constEnd(); ++it) {
        const QString& stem = it.key();
        const Family& family = it.value();
        // A bare stem gives a bar glyph, except that the "button_round" stems give the coloured
        // disc. With "_small" added, those stems give a bar glyph too.
        if (name == stem + QLatin1String("_small") || name == stem)
            return name == stem && stem.startsWith(QLatin1String("button_round")) ? menuGlyph(family)
                                                                                  : barGlyph(family, false);
        if (name == stem + QLatin1String("_active_small") || name == stem + QLatin1String("_active"))
            return barGlyph(family, true);
        if (name == stem + QLatin1String("_icon"))
            return menuGlyph(family);
        if (name == stem + QLatin1String("_tag"))
            return band(16, 60, family.color.lighter(115), family.color.darker(120));
        // The same dark band for each family, unlike the tag and the seam, which take the family's
        // colour.
        if (name == stem + QLatin1String("_gradient"))
            return band(16, 60, QColor(70, 72, 80), QColor(44, 46, 52));
        if (name == stem + QLatin1String("_seam"))
            return band(3, 60, family.color.lighter(150), family.color);
    }
    // A suffix with no stem before it cannot match in the loop, since no stem is empty, so these
    // three names have colours of their own.
    if (name == QLatin1String("_tag"))
        return band(16, 60, QColor(40, 120, 200), QColor(20, 80, 150));
    if (name == QLatin1String("_gradient"))
        return band(16, 60, QColor(70, 72, 80), QColor(44, 46, 52));
    if (name == QLatin1String("_seam"))
        return band(3, 60, QColor(150, 190, 230), QColor(40, 120, 200));
    // The null image marks an unknown name: the caches skip it, and ShellImages::has() answers
    // false for it.
    return {};
}

} // namespace

// Goes around the cache, whose keys carry no pixel ratio, so a picture drawn for one screen is not
// handed out for another.
QImage ShellPageImages::drawn(const QString& name) { return draw(bareName(name)); }

QImage ShellPageImages::named(const QString& name)
{
    static QHash<QString, QImage> cache;
    const QString key = bareName(name);
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd())
        return *cached;
    const QImage image = draw(key);
    // Only pictures that were drawn are kept, so unknown names do not fill the cache.
    if (!image.isNull())
        cache.insert(key, image);
    return image;
}

} // namespace widgets
