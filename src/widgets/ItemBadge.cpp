/*
 * Paints a pill-shaped counter whose frame, shine and digits all scale with the widget's current
 * size. The text only affects the suggested size, so whoever places the badge applies that size.
 */
#include "widgets/ItemBadge.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace widgets {

ItemBadge::ItemBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString ItemBadge::textForCount(int count)
{
    return count < 100 ? QString::asprintf("%i", count) : QStringLiteral("+99");
}

void ItemBadge::setText(const QString& text)
{
    text_ = text;
    update();
}

QSize ItemBadge::sizeHint() const
{
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    // The 14 leaves 7 on each side of the text, and the minimum keeps short texts round: an
    // advance of 8 gives 26, one of 20 gives 34.
    const int w = int(QFontMetricsF(font).horizontalAdvance(text_)) + 14;
    return {qMax(26, w), 26};
}

void ItemBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the shorter side rounds the ends fully. At 26 x 26 the outline is 24, the radius 12,
    // the frame 2 and the digits 13 pixels high.
    const qreal radius = qMin(outer.width(), outer.height()) / 2;
    p.setPen(QPen(Qt::white, qMax(1.5, radius / 6)));
    p.setBrush(QColor(220, 20, 30));
    p.drawRoundedRect(outer, radius, radius);
    // The shine: a light band over the upper half.
    QLinearGradient shine(outer.topLeft(), QPointF(outer.left(), outer.center().y()));
    shine.setColorAt(0, QColor(255, 255, 255, 140));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawRoundedRect(outer.adjusted(2, 2, -2, -outer.height() / 2), radius / 2, radius / 2);
    QFont font;
    font.setPixelSize(qMax(6, int(outer.height() * 0.55)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(outer, Qt::AlignCenter, text_);
}

} // namespace widgets
