/*
 * Turns a picture name into a newly drawn QImage. The name loses its scale and extension marks, a
 * static table gives the function that paints it, and that function runs on every request, so no
 * picture is kept between calls. Names outside the table go on to the widget kit and then to the
 * shell's pictures. Button pictures share one helper that paints the disc and then hands its
 * painter to a symbol function, with the pen off and a white brush. Symbols may leave the pen and
 * brush changed, since nothing is painted after them.
 */
#include "calling/ui/CallImages.h"

#include "widgets/KitImages.h"
#include "widgets/ShellImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace calling_ui {

namespace {

// The symbols below use fixed coordinates within 40 x 40, so a change here alone would resize the
// disc but not what stands on it.
constexpr int kIcon = 40;

QImage canvas(int w = kIcon, int h = kIcon) { return widgets::ShellImages::canvas(w, h); }

// A round button face with a symbol drawn by the function in a 40 x 40 box.
QImage round(QColor face, const std::function<void(QPainter&)>& symbol)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A fully transparent face skips the disc, leaving the symbol alone on the canvas.
    if (face.alpha() > 0) {
        p.setPen(QPen(face.darker(140), 1));
        p.setBrush(face);
        // The 1.5 inset leaves room for the rim: a 37 wide circle with a pen of 1 covers 1 to 39,
        // so its smoothed edge is not cut off at the border of the canvas.
        p.drawEllipse(QRectF(1.5, 1.5, kIcon - 3, kIcon - 3));
    }
    // The starting state that symbols rely on: filled white shapes without an outline. Those that
    // need strokes set their own pen.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    symbol(p);
    return image;
}

// The handset is built lying flat around the origin, then moved to the centre and turned. The two
// angles, 135 and -45, are half a turn apart, so the same shape serves both pictures.
void handset(QPainter& p, bool down)
{
    p.save();
    p.translate(20, 20);
    p.rotate(down ? 135 : -45);
    QPainterPath path;
    path.addRoundedRect(QRectF(-12, -4, 24, 8), 4, 4);
    path.addRoundedRect(QRectF(-13, -2, 7, 11), 3, 3);
    path.addRoundedRect(QRectF(6, -2, 7, 11), 3, 3);
    // The end pieces overlap the bar, and a path fills by the odd-even rule, which would leave
    // holes there. Simplifying merges the three parts into one outline first.
    p.drawPath(path.simplified());
    p.restore();
}

void speaker(QPainter& p, bool on)
{
    QPainterPath body;
    body.moveTo(10, 16);
    body.lineTo(15, 16);
    body.lineTo(22, 10);
    body.lineTo(22, 30);
    body.lineTo(15, 24);
    body.lineTo(10, 24);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (on) {
        // Arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock: from
        // -60 over a span of 120 gives a wave opening to the right of the cone.
        p.drawArc(QRectF(20, 14, 8, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(18, 10, 14, 20), -60 * 16, 120 * 16);
    } else {
        p.drawLine(QPointF(26, 15), QPointF(32, 25));
        p.drawLine(QPointF(32, 15), QPointF(26, 25));
    }
}

void microphone(QPainter& p, bool on)
{
    p.drawRoundedRect(QRectF(16, 8, 8, 15), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Starts at nine o'clock and runs half a turn through the bottom, forming the cup under the
    // capsule. Its lowest point is y = 12 + 15 = 27, where the stem begins.
    p.drawArc(QRectF(12, 12, 16, 15), 180 * 16, 180 * 16);
    p.drawLine(QPointF(20, 27), QPointF(20, 32));
    if (!on) {
        // The stroke comes last so that it lies over the microphone.
        p.setPen(QPen(QColor(230, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(30, 30));
    }
}

void camera(QPainter& p)
{
    p.drawRoundedRect(QRectF(8, 14, 17, 13), 3, 3);
    QPainterPath lens;
    // The lens is a triangle whose tip stands one unit off the body's right edge at 25.
    lens.moveTo(26, 20.5);
    lens.lineTo(33, 15);
    lens.lineTo(33, 26);
    lens.closeSubpath();
    p.drawPath(lens);
}

void people(QPainter& p, int count)
{
    for (int i = 0; i < count; ++i) {
        // One figure is centred at 20; two stand at 14 and 26. A third would be centred at 38 and
        // run over the edge of the box.
        const qreal x = count == 1 ? 20 : 14 + 12 * i;
        p.drawEllipse(QPointF(x, 15), 4.5, 4.5);
        // Half a turn from three o'clock gives the upper half of the circle, closed by a straight
        // base: the shoulders.
        p.drawChord(QRectF(x - 8, 21, 16, 16), 0, 180 * 16);
    }
}

const QColor kRed(220, 40, 50);
const QColor kYellow(230, 180, 30);
const QColor kGrey(80, 80, 90);
const QColor kGreen(40, 160, 70);

using Painter = std::function<QImage()>;

// Keys are bare names, because the lookup strips suffixes before it searches. The values are
// functions, so building the table on first use draws nothing.
const QHash<QString, Painter>& table()
{
    static const QHash<QString, Painter> painters{
        {"phone_off_icon_red", [] { return round(kRed, [](QPainter& p) { handset(p, true); }); }},
        {"phone_icon_yellow", [] { return round(kYellow, [](QPainter& p) { handset(p, false); }); }},
        {"phone_icon", [] { return round(Qt::transparent, [](QPainter& p) { handset(p, false); }); }},
        {"pause_icon",
         [] {
             return round(kGrey, [](QPainter& p) {
                 p.drawRect(QRectF(13, 11, 5, 18));
                 p.drawRect(QRectF(22, 11, 5, 18));
             });
         }},
        {"pause_icon_active",
         [] {
             // The active form of the pause picture is a play triangle on green.
             return round(kGreen, [](QPainter& p) {
                 QPainterPath play;
                 play.moveTo(15, 11);
                 play.lineTo(29, 20);
                 play.lineTo(15, 29);
                 play.closeSubpath();
                 p.drawPath(play);
             });
         }},
        {"record_icon",
         [] {
             // Red on the grey face is too faint to find: a white ring carries the dot.
             return round(kGrey, [](QPainter& p) {
                 p.setPen(QPen(Qt::white, 2.5));
                 p.setBrush(QColor(200, 60, 60));
                 p.drawEllipse(QPointF(20, 20), 8, 8);
             });
         }},
        {"record_icon_active", [] { return round(kRed, [](QPainter& p) { p.drawEllipse(QPointF(20, 20), 8, 8); }); }},
        {"video_small", [] { return round(kGreen, camera); }},
        {"video_active_small", [] { return round(kGreen.lighter(130), camera); }},
        {"sound_on_small", [] { return round(kGrey, [](QPainter& p) { speaker(p, true); }); }},
        {"sound_off_small", [] { return round(kGrey, [](QPainter& p) { speaker(p, false); }); }},
        {"microphone_on_icon", [] { return round(kGrey, [](QPainter& p) { microphone(p, true); }); }},
        {"microphone_off_icon", [] { return round(kGrey, [](QPainter& p) { microphone(p, false); }); }},
        {"conference_A_small", [] { return round(kGreen, [](QPainter& p) { people(p, 2); }); }},
        {"conference_B_small", [] { return round(kGrey, [](QPainter& p) { people(p, 2); }); }},
        {"right_icon_white",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 p.drawPolygon(QPolygonF({QPointF(15, 10), QPointF(27, 20), QPointF(15, 30)}));
             });
         }},
        {"pen_icon_white",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 p.drawPolygon(
                     QPolygonF({QPointF(10, 30), QPointF(12, 24), QPointF(26, 10), QPointF(30, 14), QPointF(16, 28)}));
             });
         }},
        {"equals_icon",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 p.drawRect(QRectF(11, 15, 18, 3));
                 p.drawRect(QRectF(11, 23, 18, 3));
             });
         }},
        {"less_than_icon",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 // The points run along the outer edge and back along the inner one, which makes a
                 // stroke out of a filled shape. The next symbol is its mirror image, each x
                 // replaced by 40 - x.
                 p.drawPolygon(QPolygonF({QPointF(28, 11), QPointF(12, 20), QPointF(28, 29), QPointF(28, 26),
                                          QPointF(17, 20), QPointF(28, 14)}));
             });
         }},
        {"more_than_icon",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 p.drawPolygon(QPolygonF({QPointF(12, 11), QPointF(28, 20), QPointF(12, 29), QPointF(12, 26),
                                          QPointF(23, 20), QPointF(12, 14)}));
             });
         }},
        {"chart_icon",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 // The three columns share a base line at y = 32, for example 24 + 8 and 10 + 22.
                 p.drawRect(QRectF(9, 24, 5, 8));
                 p.drawRect(QRectF(17, 17, 5, 15));
                 p.drawRect(QRectF(25, 10, 5, 22));
             });
         }},
        {"add_contact_small",
         [] {
             return round(Qt::transparent, [](QPainter& p) {
                 // The figure leaves the pen and brush as they were, so the plus after it is
                 // filled white too.
                 people(p, 1);
                 p.drawRect(QRectF(28, 8, 2, 10));
                 p.drawRect(QRectF(24, 12, 10, 2));
             });
         }},
        {"keypad_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 for (int r = 0; r < 3; ++r)
                     for (int c = 0; c < 3; ++c)
                         p.drawEllipse(QPointF(13 + 7 * c, 13 + 7 * r), 2.2, 2.2);
             });
         }},
        {"transfer_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 QPainterPath arrow;
                 arrow.moveTo(10, 17);
                 arrow.lineTo(24, 17);
                 arrow.lineTo(24, 11);
                 arrow.lineTo(32, 20);
                 arrow.lineTo(24, 29);
                 arrow.lineTo(24, 23);
                 arrow.lineTo(10, 23);
                 arrow.closeSubpath();
                 p.drawPath(arrow);
             });
         }},
        {"add_call_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 p.drawRect(QRectF(18, 10, 4, 20));
                 p.drawRect(QRectF(10, 18, 20, 4));
             });
         }},
        {"options_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 for (int i = 0; i < 3; ++i)
                     p.drawEllipse(QPointF(12 + 8 * i, 20), 2.5, 2.5);
             });
         }},
        {"messages_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 p.drawRoundedRect(QRectF(9, 11, 22, 15), 4, 4);
                 QPainterPath tail;
                 // The tail starts one unit above the bubble's lower edge at 26, so that the two
                 // join without a gap. The path may stay open, as filling closes it.
                 tail.moveTo(14, 25);
                 tail.lineTo(13, 31);
                 tail.lineTo(20, 25);
                 p.drawPath(tail);
             });
         }},
        {"attachments_button",
         [] {
             return round(kGrey, [](QPainter& p) {
                 // Without this the white brush would fill the clip and hide the line inside it.
                 p.setBrush(Qt::NoBrush);
                 p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
                 p.drawRoundedRect(QRectF(15, 9, 10, 22), 5, 5);
                 p.drawLine(QPointF(20, 14), QPointF(20, 25));
             });
         }},
        {"keypad_highlight",
         [] {
             // A plain translucent sheet, not a round button, hence its own canvas size.
             QImage image = canvas(100, 60);
             image.fill(QColor(255, 255, 255, 60));
             return image;
         }},
        {"divider",
         [] {
             QImage image = canvas(320, 10);
             QPainter p(&image);
             // A dark row directly above a light one makes the line look engraved.
             p.fillRect(QRectF(0, 4, 320, 1), QColor(0, 0, 0, 90));
             p.fillRect(QRectF(0, 5, 320, 1), QColor(255, 255, 255, 40));
             return image;
         }},
        {"call_button",
         [] { return widgets::ShellImages::verticalBand(106, 68, QColor(70, 190, 90), QColor(30, 130, 50)); }},
        {"dialpadLogo_blank",
         [] { return widgets::ShellImages::verticalBand(320, 115, QColor(40, 60, 100), QColor(20, 30, 60)); }},
        {"dialpadLogo_simple",
         [] { return widgets::ShellImages::verticalBand(320, 115, QColor(30, 45, 80), QColor(15, 25, 50)); }},
        {"call_screen_background",
         [] { return widgets::ShellImages::verticalBand(320, 480, QColor(35, 40, 60), QColor(10, 12, 20)); }},
    };
    return painters;
}

} // namespace

QImage CallImages::named(const QString& given)
{
    QString name = given;
    for (const char* suffix : {"@2x.png", "@2x", "-568h", ".png"})
        name.remove(QLatin1String(suffix));
    const auto it = table().find(name);
    if (it != table().end())
        return it.value()();
    // The kit has precedence over the shell for a name that both know. A name unknown to all three
    // sources gives whatever the shell returns.
    const QImage kit = widgets::KitImages::named(name);
    return kit.isNull() ? widgets::ShellImages::named(name) : kit;
}

QImage CallImages::tinted(const QImage& image, const QColor& colour)
{
    // Works on a copy in a format with an alpha channel, which the composition below reads; the
    // caller's image stays unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // Takes the colour from the fill and multiplies its alpha by that of the pixel beneath. With
    // an opaque colour, a pixel of alpha 128 keeps 128 and an empty one stays empty; a translucent
    // colour thins the picture further.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

} // namespace calling_ui
