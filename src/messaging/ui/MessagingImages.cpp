/*
 * Draws small pictures in code from a name and keeps them for the life of the process. A request
 * enters at named(), which strips the file ending and looks in a shared table; on a miss draw()
 * matches the name and calls one of the shape helpers, and what draw() does not know is looked up
 * in ShellImages and then in KitImages. The helpers build on each other: canvas() gives an empty
 * image, disc() puts a filled circle on it, and marked(), cross() and glyph() paint over that
 * circle. The table is the only state that changes, and a mutex guards it.
 */
#include "messaging/ui/MessagingImages.h"

#include "widgets/KitImages.h"
#include "widgets/ShellImages.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace messaging {

namespace {

// A new QImage holds uninitialised pixels, so the fill has to come before a painter blends onto
// it. The alpha channel keeps the area around round shapes see-through.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// side -1: only the left corners rounded, 1: only the right ones, 0: all four.
QImage band(int w, int h, QColor top, QColor bottom, int radius, int side = 0)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath path;
    // The end that stays square is pushed two radii past the image, so its rounded corners are cut
    // off. With w 64, radius 12 and side -1 the shape runs from 0.5 to 88 and its right corners
    // only start to curve at 76. A rounded end sits half a pixel inside, which leaves room for the
    // smoothed edge.
    const double left = side > 0 ? -2.0 * radius : 0.5;
    const double right = side < 0 ? w + 2.0 * radius : w - 0.5;
    path.addRoundedRect(QRectF(left, 0.5, right - left, h - 1), radius, radius);
    p.fillPath(path, gradient);
    return image;
}

// With Qt::transparent as the color the canvas stays empty, which glyph() relies on for a letter
// without a background.
QImage disc(int side, QColor color)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    return image;
}

// A white stroke through the points, given as fractions of the side, on a disc.
QImage marked(int side, QColor color, std::initializer_list<QPointF> points)
{
    QImage image = disc(side, color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the picture: about 4.3 pixels at side 30 and 3.1 at side 22. Round
    // caps reach half that width past the end points, so points have to keep some distance from
    // the rim.
    p.setPen(QPen(Qt::white, side / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    for (const QPointF& point : points)
        line << point * side;
    p.drawPolyline(line);
    return image;
}

QImage check(int side, QColor color) { return marked(side, color, {{0.27, 0.52}, {0.44, 0.70}, {0.75, 0.32}}); }

// Paints its two lines itself because marked() draws a single connected stroke. At side 30 the
// ends lie at 9.6 and 20.4, well inside the disc.
QImage cross(int side, QColor color)
{
    QImage image = disc(side, color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, side / 7.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(side * 0.32, side * 0.32), QPointF(side * 0.68, side * 0.68));
    p.drawLine(QPointF(side * 0.68, side * 0.32), QPointF(side * 0.32, side * 0.68));
    return image;
}

// The centres lie at 0.2, 0.5 and 0.8 of the side and the radius is a tenth of it: side 15 gives
// 3, 7.5 and 12 with radius 1.5. The dot whose index equals lit is darkened; -1 matches no index
// and leaves the three alike.
QImage dots(int side, QColor color, int lit)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == lit ? color.darker(160) : color);
        p.drawEllipse(QPointF(side * (0.2 + 0.3 * i), side / 2.0), side * 0.1, side * 0.1);
    }
    return image;
}

// The pen straddles the outline, 0.75 pixels to either side. Insetting the circle by one pixel
// therefore keeps the whole stroke inside the image.
QImage ring(int side, QColor color)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.5));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    return image;
}

QImage glyph(int side, QColor background, QColor color, const QString& text)
{
    QImage image = disc(side, background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    // A size in pixels keeps the letter in proportion to the disc whatever the screen's
    // resolution. The division is done in integers: side 33 gives 19 and side 16 gives 9.
    font.setPixelSize(side * 6 / 10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, text);
    return image;
}

// Head and shoulders on a filled square. The shoulder ellipse is meant to run off the picture: at
// side 40 it spans 25.6 to 49.6, so only its upper part shows.
QImage avatar(int side)
{
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(190, 198, 214));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(242, 244, 248));
    p.drawEllipse(QPointF(side / 2.0, side * 0.38), side * 0.2, side * 0.2);
    p.drawEllipse(QRectF(side * 0.18, side * 0.64, side * 0.64, side * 0.6));
    return image;
}

// A round face for an emoticon: the suffix picks the eyes and the mouth.
QImage face(const QString& mood)
{
    // Positions below are fractions of this side, but eye radii, pen widths and the mouth's
    // ellipse are plain pixels. Another side needs those changed too.
    const int side = 40;
    QImage image = canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(QPointF(side * 0.4, side * 0.35), side * 0.6);
    fill.setColorAt(0, QColor(130, 190, 255));
    fill.setColorAt(1, QColor(40, 110, 210));
    p.setPen(QPen(QColor(20, 70, 150), 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    const bool wink = mood == QLatin1String("wink");
    const bool closed = mood == QLatin1String("laugh") || mood == QLatin1String("kiss");
    // Each branch that changes the pen or brush puts back no pen and a white brush, so the second
    // eye starts from the same state as the first. A wink closes only the second, right-hand eye.
    for (int eye = 0; eye < 2; ++eye) {
        const QPointF c(side * (eye ? 0.64 : 0.36), side * 0.4);
        if ((wink && eye) || closed) {
            p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c - QPointF(3.5, 0), c + QPointF(3.5, 0));
            p.setPen(Qt::NoPen);
        } else if (mood == QLatin1String("cool")) {
            p.setBrush(QColor(20, 30, 50));
            p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 4, 12, 8), 3, 3);
            p.setBrush(Qt::white);
        } else if (mood == QLatin1String("love")) {
            p.setBrush(QColor(240, 70, 90));
            p.drawEllipse(c, 4.5, 4.5);
            p.setBrush(Qt::white);
        } else {
            p.drawEllipse(c, 3.2, mood == QLatin1String("surprise") ? 4.5 : 3.2);
        }
    }
    QPen mouth(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(mouth);
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. 30 to 150
    // degrees is the top of the ellipse, a frown, moved down 8 pixels to sit at mouth height; -150
    // to -30 is the bottom, a smile. Moods without a case of their own end up with the smile.
    const QRectF arc(side * 0.28, side * 0.42, side * 0.44, side * 0.34);
    if (mood == QLatin1String("sad") || mood == QLatin1String("cry") || mood == QLatin1String("angry"))
        p.drawArc(arc.translated(0, side * 0.2), 30 * 16, 120 * 16);
    else if (mood == QLatin1String("surprise") || mood == QLatin1String("kiss"))
        p.drawEllipse(QPointF(side * 0.5, side * 0.7), 3.5, 4);
    else if (mood == QLatin1String("neutral"))
        p.drawLine(QPointF(side * 0.35, side * 0.7), QPointF(side * 0.65, side * 0.7));
    else
        p.drawArc(arc, -150 * 16, 120 * 16);
    // This mood has already received the smile from the last branch above; the tongue is laid over
    // its lower edge, so it has to be painted after the mouth.
    if (mood == QLatin1String("tongue")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 90, 110));
        p.drawEllipse(QPointF(side * 0.56, side * 0.78), 4, 4);
    }
    if (mood == QLatin1String("cry")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 235, 255));
        p.drawEllipse(QPointF(side * 0.3, side * 0.55), 2.5, 4);
    }
    return image;
}

// Matches are exact and case-sensitive, on names without the file ending. The emoticon prefix has
// nine characters, so "emo_blue_wink" hands "wink" to face(). A name with that prefix gives a face
// even when the mood is unknown, and so is not looked up in the other image sources.
QImage draw(const QString& name)
{
    if (name.startsWith(QLatin1String("emo_blue_")))
        return face(name.mid(9));
    static const QColor grey(150, 150, 150);
    static const QColor blue(60, 110, 200);
    const QColor outTop(84, 140, 230), outBottom(44, 98, 196), inTop(252, 252, 252), inBottom(222, 225, 232);
    // The four bubble pieces come in pairs with equal size and colours, one rounded on the left
    // and one on the right, so that two of them set side by side continue the same gradient. For
    // "message" the tag is the left piece, for "answer" the right one.
    if (name == QLatin1String("message_tag"))
        return band(64, 40, outTop, outBottom, 12, -1);
    if (name == QLatin1String("message_gradient"))
        return band(64, 40, outTop, outBottom, 12, 1);
    if (name == QLatin1String("answer_gradient"))
        return band(64, 40, inTop, inBottom, 12, -1);
    if (name == QLatin1String("answer_tag"))
        return band(64, 40, inTop, inBottom, 12, 1);
    // One transparent pixel rather than a null image: null would send named() on to the other
    // sources.
    if (name == QLatin1String("message_seam") || name == QLatin1String("answer_seam"))
        return canvas(1, 1);
    if (name == QLatin1String("accept_icon"))
        return check(30, QColor(46, 160, 67));
    if (name == QLatin1String("decline_icon"))
        return cross(30, QColor(200, 50, 50));
    if (name == QLatin1String("decline_icon_grey"))
        return cross(26, grey);
    if (name == QLatin1String("foto_icon"))
        return glyph(32, QColor(120, 130, 150), Qt::white, QStringLiteral("P"));
    if (name == QLatin1String("video_small"))
        return glyph(32, QColor(120, 130, 150), Qt::white, QStringLiteral("R"));
    if (name == QLatin1String("details_grey_small"))
        return dots(15, grey, -1);
    if (name == QLatin1String("details_grey_small_A"))
        return dots(15, grey, 1);
    if (name == QLatin1String("button_round_empty_clear"))
        return ring(23, grey);
    if (name == QLatin1String("avatar_default_icon"))
        return avatar(40);
    if (name == QLatin1String("right_icon_grey"))
        return glyph(30, Qt::transparent, grey, QStringLiteral(">"));
    if (name == QLatin1String("file_icon"))
        return glyph(32, QColor(120, 130, 150), Qt::white, QStringLiteral("F"));
    if (name == QLatin1String("video_icon"))
        return glyph(32, QColor(120, 130, 150), Qt::white, QStringLiteral("V"));
    if (name == QLatin1String("microphone_on_icon"))
        return glyph(32, QColor(120, 130, 150), Qt::white, QStringLiteral("M"));
    if (name == QLatin1String("arrow_down_icon"))
        return glyph(33, blue, Qt::white, QStringLiteral("v"));
    if (name == QLatin1String("eye_icon"))
        return glyph(33, blue, Qt::white, QStringLiteral("o"));
    if (name == QLatin1String("arrow_left_icon"))
        return glyph(33, QColor(200, 120, 40), Qt::white, QStringLiteral("<"));
    if (name == QLatin1String("details_icon") || name == QLatin1String("details_icon_grey"))
        // The grey dots sit on the composer's light stripe: dark enough to read there (3:1).
        return dots(26, name.endsWith(QLatin1String("grey")) ? QColor(96, 96, 96) : Qt::white, -1);
    if (name == QLatin1String("pen_icon") || name == QLatin1String("pen_icon_white"))
        return glyph(32, blue, Qt::white, QStringLiteral("E"));
    if (name == QLatin1String("phone_icon_grey"))
        return glyph(32, blue, Qt::white, QStringLiteral("C"));
    if (name == QLatin1String("video_icon_grey"))
        return glyph(32, blue, Qt::white, QStringLiteral("V"));
    if (name == QLatin1String("eraser_small"))
        return glyph(32, QColor(200, 50, 50), Qt::white, QStringLiteral("X"));
    if (name == QLatin1String("chat_small"))
        return glyph(32, blue, Qt::white, QStringLiteral("+"));
    if (name == QLatin1String("group_chat_small"))
        return glyph(32, blue, Qt::white, QStringLiteral("G"));
    if (name == QLatin1String("button_round_backspace_blue"))
        return glyph(40, blue, Qt::white, QStringLiteral("<"));
    if (name == QLatin1String("button_round_emoChange_blue"))
        return glyph(40, blue, Qt::white, QStringLiteral(":)"));
    if (name == QLatin1String("blackArrow"))
        return glyph(16, Qt::transparent, Qt::black, QStringLiteral("v"));
    if (name == QLatin1String("group_chat_enter"))
        return check(22, QColor(46, 160, 67));
    // The bent stroke runs from the top to the centre and then down to the right, like the hands
    // of a clock: (11, 5.5), (11, 11), (15.4, 13.6) at side 22.
    if (name == QLatin1String("group_chat_waiting"))
        return marked(22, QColor(255, 149, 60), {{0.5, 0.25}, {0.5, 0.5}, {0.7, 0.62}});
    if (name == QLatin1String("group_chat_left"))
        return marked(22, grey, {{0.28, 0.5}, {0.72, 0.5}});
    if (name == QLatin1String("button_default_white"))
        return check(28, QColor(102, 102, 102));
    if (name == QLatin1String("button_defaultNo_white"))
        return ring(28, QColor(102, 102, 102));
    // Half-transparent white, from alpha 90 at the top to 60 at the bottom, so whatever lies
    // underneath stays visible.
    if (name == QLatin1String("click"))
        return band(45, 45, QColor(255, 255, 255, 90), QColor(255, 255, 255, 60), 10);
    // Null means "not drawn here" and makes named() try the shared images.
    return {};
}

} // namespace

// Takes names with or without ".png"; both forms share one table entry. The result is an
// implicitly shared QImage, so a caller that paints on it gets its own copy and the stored one
// stays as it was. Pictures with letters use fonts, which Qt supports only once the GUI
// application object exists.
QImage MessagingImages::named(const QString& name)
{
    QString bare = name;
    if (bare.endsWith(QLatin1String(".png")))
        bare.chop(4);
    static QMutex lock;
    static QHash<QString, QImage> drawn;
    // Held through drawing and the fallback lookups, so two threads cannot draw the same name
    // twice. QMutex is not recursive: code reached from here must not call named() again, or it
    // would deadlock.
    QMutexLocker guard(&lock);
    if (const auto it = drawn.constFind(bare); it != drawn.constEnd())
        return *it;
    QImage image = draw(bare);
    if (image.isNull())
        image = widgets::ShellImages::named(bare);
    if (image.isNull())
        image = widgets::KitImages::named(bare);
    // A null result is stored as well, so an unknown name is searched for once and stays null from
    // then on, even if another source could supply it later.
    drawn.insert(bare, image);
    return image;
}

// Any value other than 1 and 2 falls through to the file icon. The returned names carry ".png",
// which named() removes again, and draw() has a picture for all three.
QString MessagingImages::attachmentIconName(int type)
{
    if (type == 1)
        return QStringLiteral("video_icon.png");
    if (type == 2)
        return QStringLiteral("microphone_on_icon.png");
    return QStringLiteral("file_icon.png");
}

} // namespace messaging
