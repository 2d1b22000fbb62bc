/*
 * Paints the label's text in white on a red pill with a white rim. paintEvent draws all of it
 * without the base class, and a new text does not resize the widget, so the owner has to apply
 * wantedSize.
 */
#include "widgets/BadgeView.h"

#include <QPainter>

namespace widgets {

BadgeView::BadgeView(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setBold(true);
    setFont(bold);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBadgeText(text);
}

void BadgeView::setBadgeText(const QString& text)
{
    setText(text);
    update();
}

QSize BadgeView::wantedSize() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 4;
    // With a font height of 15 the badge is 19 high: text 7 wide gives 19 by 19, a circle, and
    // text 20 wide gives 30 by 19.
    return {qMax(height, metrics.horizontalAdvance(text()) + 10), height};
}

void BadgeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outer half of the 1.5 wide pen.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(220, 30, 40));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace widgets
