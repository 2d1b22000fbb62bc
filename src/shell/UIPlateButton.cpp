/*
 * Paints a push button as an image above a word-wrapped title. Both frames are computed from the
 * widget's size on setup and on each resize, and painting only reads them.
 */
#include "shell/UIPlateButton.h"

#include <QPainter>

namespace shell {

UIPlateButton::UIPlateButton(QWidget* parent) : QPushButton(parent) { setup(); }

UIPlateButton::UIPlateButton(const QRect& frame, QWidget* parent) : QPushButton(parent)
{
    setGeometry(frame);
    setup();
}

void UIPlateButton::setup()
{
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);
    setFlat(true);
    layoutSubviews();
}

void UIPlateButton::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void UIPlateButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    layoutSubviews();
}

void UIPlateButton::layoutSubviews()
{
    const double w = width(), h = height();
    // At 80 by 120 the title frame is (4, 80, 72, 30) and the image side is min(72, 81) = 72,
    // placed at x 4. A height of 30 or less gives no positive side, and paintEvent then skips the
    // image.
    titleFrame_ = QRectF(0.05 * w, h - 40, 0.9 * w, 30);
    const float side = qMin(0.9f * float(w), 0.9f * float(h - 30));
    imageFrame_ = QRectF((w - side) / 2, 0, side, side);
}

void UIPlateButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image_.isNull() && imageFrame_.width() > 0) {
        if (isDown())
            p.setOpacity(0.5); // dimmed while highlighted
        p.drawImage(imageFrame_, image_);
        p.setOpacity(1);
    }
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(titleFrame_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

} // namespace shell
