/*
 * Paints a tile button entirely by itself, so the style's button face is not drawn; picture and
 * caption are placed from the current size at each paint.
 */
#include "widgets/UIPlateButton.h"

#include "widgets/KeyboardAccess.h"

#include <QPainter>

namespace widgets {

UIPlateButton::UIPlateButton(QWidget* parent)
    : QPushButton(parent)
{
    setup();
}

UIPlateButton::UIPlateButton(const QRect& frame, QWidget* parent)
    : QPushButton(parent)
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
    makeKeyboardReachable(this);
    outlineOnFocus(this);
}

void UIPlateButton::setImage(const QImage& image)
{
    image_ = image;
    update();
}

// Computed from the current size, so a frame change is seen before any resize event arrives.
QRectF UIPlateButton::titleLabelFrame() const
{
    const double w = width(), h = height();
    return {0.05 * w, h - 40, 0.9 * w, 30};
}

QRectF UIPlateButton::imageViewFrame() const
{
    // A frame of 80 x 110 gives a side of min(72, 72) = 72 at x = 4, with the caption starting at
    // y = 70.
    const double w = width(), h = height();
    const float side = qMin(0.9f * float(w), 0.9f * float(h - 30));
    return {(w - side) / 2, 0, side, side};
}

void UIPlateButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF imageFrame = imageViewFrame();
    // At a height of 30 or less the side is not positive, and only the caption is drawn.
    if (!image_.isNull() && imageFrame.width() > 0) {
        if (isDown())
            p.setOpacity(0.5); // dimmed while highlighted
        p.drawImage(imageFrame, image_);
        p.setOpacity(1);
    }
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(titleLabelFrame(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}

} // namespace widgets
