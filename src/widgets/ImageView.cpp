/*
 * Holds one image and paints it stretched over the whole widget, letting mouse events pass to
 * whatever lies beneath.
 */
#include "widgets/ImageView.h"

#include <QPainter>

namespace widgets {

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ImageView::ImageView(const QImage& image, QWidget* parent)
    : ImageView(parent)
{
    image_ = image;
    if (!image.isNull())
        resize(image.size());
}

void ImageView::setImage(const QImage& image)
{
    image_ = image;
    // Only repaints; unlike the constructor, this leaves the widget's size alone.
    update();
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image_);
}

} // namespace widgets
