/*
 * Paints a ramp between clear and half-opaque black; the swap flag reverses it, and the setters
 * request a repaint.
 */
#include "widgets/GradientView.h"

#include <QLinearGradient>
#include <QPainter>

namespace widgets {

GradientView::GradientView(QWidget* parent)
    : QWidget(parent)
{
    setGradientColors();
}

void GradientView::setGradientColors()
{
    start_ = QColor::fromRgbF(0, 0, 0, 0);
    end_ = QColor::fromRgbF(0, 0, 0, 0.5);
    if (swapColors_)
        std::swap(start_, end_);
}

void GradientView::setGradientDirection(int direction)
{
    gradientDirection_ = direction;
    update();
}

void GradientView::setSwapColors(bool swap)
{
    swapColors_ = swap;
    setGradientColors();
    update();
}

void GradientView::paintEvent(QPaintEvent*)
{
    // The ramp is 10 pixels long whatever the widget's size, and pad spread fills the rest with
    // the end colour. Direction 1 runs left to right, other values top to bottom.
    QLinearGradient gradient(QPointF(0, 0), gradientDirection_ == 1 ? QPointF(10, 0) : QPointF(0, 10));
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    QPainter(this).fillRect(rect(), gradient);
}

} // namespace widgets
