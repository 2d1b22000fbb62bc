/*
 * Keeps a filled shape in tempImage_ and copies it to the screen on paint. A colour waits in
 * platformColor_ until the first calculateTempImage moves it to prevColor_; from then on
 * prevColor_ is the colour in use and changing it redraws the image. RoundedViewButton recolours
 * itself through the same setter: a press stores the current colour, and a release, a cancel or a
 * drag past the top or bottom edge puts it back.
 */
#include "widgets/RoundedView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace widgets {

RoundedView::RoundedView(QWidget* parent)
    : QWidget(parent)
{
}

RoundedView::RoundedView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
}

void RoundedView::setCornerRadius(double radius)
{
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    tempImage_ = QImage();
    update();
}

QColor RoundedView::backgroundColor() const { return prevColor_.isValid() ? prevColor_ : platformColor_; }

void RoundedView::setBackgroundColor(const QColor& color)
{
    if (!prevColor_.isValid()) {
        platformColor_ = color;
        update();
        return;
    }
    prevColor_ = color;
    // Without dropping the image, calculateTempImage would find the size unchanged and keep the
    // old colour.
    tempImage_ = QImage();
    calculateTempImage();
}

void RoundedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void RoundedView::layoutSubviews() { calculateTempImage(); }

void RoundedView::calculateTempImage()
{
    if (!tempImage_.isNull() && tempImage_.size() == size())
        return;
    if (tempImage_.isNull() && !prevColor_.isValid())
        prevColor_ = platformColor_;
    tempImage_ = QImage();
    if (!prevColor_.isValid() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    // Corners without their bit stay square: the default TopRight | BottomRight with radius 6
    // gives tl = 0, tr = 6, bl = 0, br = 6.
    auto radiusOf = [this](Corner corner) { return (corners_ & corner) ? cornerRadius_ : 0.0; };
    const double w = width(), h = height();
    const double tl = radiusOf(TopLeft), tr = radiusOf(TopRight), bl = radiusOf(BottomLeft), br = radiusOf(BottomRight);
    QPainterPath path;
    // A square corner is a line to the corner point: an arc of radius 0 would draw nothing.
    auto corner = [&path](double radius, const QPointF& point, const QRectF& arcRect, double start) {
        if (radius <= 0)
            path.lineTo(point);
        else
            path.arcTo(arcRect, start, -90);
    };
    // Starts halfway up the left edge and runs clockwise; arcTo draws the straight edges itself by
    // joining the last point to the start of its arc.
    path.moveTo(0, h / 2);
    corner(tl, QPointF(0, 0), QRectF(0, 0, 2 * tl, 2 * tl), 180);
    corner(tr, QPointF(w, 0), QRectF(w - 2 * tr, 0, 2 * tr, 2 * tr), 90);
    corner(br, QPointF(w, h), QRectF(w - 2 * br, h - 2 * br, 2 * br, 2 * br), 0);
    corner(bl, QPointF(0, h), QRectF(0, h - 2 * bl, 2 * bl, 2 * bl), 270);
    path.closeSubpath();

    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, prevColor_);
    p.end();
    tempImage_ = image;
    update();
}

void RoundedView::paintEvent(QPaintEvent*)
{
    if (tempImage_.isNull())
        return;
    QPainter(this).drawImage(0, 0, tempImage_);
}

void RoundedViewButton::mousePressEvent(QMouseEvent* event)
{
    if (selected_.isValid()) {
        // Taken at each press, so it replaces a colour given to setUnselectedBackgroundColor.
        unselected_ = backgroundColor();
        setBackgroundColor(selected_);
    }
    RoundedView::mousePressEvent(event);
}

void RoundedViewButton::mouseMoveEvent(QMouseEvent* event)
{
    // Only leaving over the top or bottom edge counts; sideways drags keep the touch.
    const double y = event->position().y();
    if (selected_.isValid() && (y < 0 || y > height()))
        setBackgroundColor(unselected_);
    RoundedView::mouseMoveEvent(event);
}

void RoundedViewButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Comes before the delegate call, so a colour the delegate sets is not overwritten.
    restore();
    if (delegate_)
        delegate_->roundedViewButtonWasPressed(this);
    RoundedView::mouseReleaseEvent(event);
}

bool RoundedViewButton::event(QEvent* event)
{
    // Here the touch ends without a press being reported; only the colour goes back.
    if (event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse)
        restore();
    return RoundedView::event(event);
}

void RoundedViewButton::restore()
{
    if (selected_.isValid())
        setBackgroundColor(unselected_);
}

} // namespace widgets
