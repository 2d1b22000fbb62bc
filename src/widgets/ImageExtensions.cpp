/*
 * Makes new images from given ones by tinting, cropping, scaling and framing, keeping no state
 * between calls. Most functions paint onto a fresh canvas and return it, and unusable input
 * usually gives a null image. The tints paint colour over the whole canvas and then cut the result
 * back to the source's alpha. Cropping splits into a pure rectangle calculation and the copy that
 * uses it.
 */
#include "widgets/ImageExtensions.h"

#include <QGuiApplication>
#include <QScreen>

namespace widgets::images {

namespace {
QImage transparentCanvas(const QSize& size)
{
    // A QImage made from a size holds uninitialised pixels, so the fill must come before any
    // painting.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

// Keeps only what lies inside the image's own shape (its alpha).
void clipToShape(QPainter& p, const QImage& shape, const QRect& target)
{
    // Multiplies what is already on the canvas by the shape's alpha. The painter stays in this
    // mode, so clipping has to be the last step.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(target, shape);
}
} // namespace

QImage changeColorForImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return {};
    QImage out = transparentCanvas(image.size());
    out.setDevicePixelRatio(image.devicePixelRatio());
    QPainter p(&out);
    const QRect all(QPoint(0, 0), image.size());
    p.drawImage(all, image);
    // Multiplying scales each channel: a grey of 128 under pure red becomes (128, 0, 0), and white
    // takes the colour itself. The fill also colours the empty area, which the clip then removes.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(all, color);
    clipToShape(p, image, all);
    return out;
}

QImage convertImageToGreyscale(const QImage& image)
{
    if (image.isNull())
        return {};
    // The result is measured in points: 200 x 100 pixels at a ratio of 2 give 100 x 50.
    const QSize points = (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
    QImage rgb(points, QImage::Format_RGB32);
    // Transparent parts of the source come out black, and translucent ones darker, because the
    // copy has no alpha.
    rgb.fill(Qt::black);
    {
        QPainter p(&rgb);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rgb.rect(), image);
    }
    QImage out(points, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // Rec. 601 luma: a pure blue or green pixel keeps its brightness.
            const int level = (299 * qRed(in[x]) + 587 * qGreen(in[x]) + 114 * qBlue(in[x]) + 500) / 1000;
            // The weights add up to 1000 and the 500 rounds to nearest: pure green gives 150185 /
            // 1000 = 150, pure blue 29, and white stays 255.
            line[x] = qRgb(level, level, level);
        }
    }
    return out;
}

QImage imageWithColor(const QColor& color)
{
    QImage out(1, 1, QImage::Format_ARGB32_Premultiplied);
    out.fill(color);
    return out;
}

QRect cropRect(const QSize& imageSize, const QSize& requested, int type)
{
    const int w = imageSize.width(), h = imageSize.height();
    const int W = requested.width(), H = requested.height();
    switch (type) {
    case CropCenteredSquare: {
        // The requested size plays no part here; a 300 x 200 image gives a 200 square starting at
        // x 50.
        const int side = qMin(w, h);
        return QRect(w >= h ? (w - h) / 2 : 0, h > w ? (h - w) / 2 : 0, side, side);
    }
    case CropCenter: return QRect((w - W) / 2, (h - H) / 2, W, H);
    // An edge crop is centred along the other axis: 100 x 50 from a 300 x 200 image starts at (0,
    // 75) here and at (200, 75) for the right edge.
    case CropLeft: return QRect(0, (h - H) / 2, W, H);
    case CropRight: return QRect(w - W, (h - H) / 2, W, H);
    case CropTop: return QRect((w - W) / 2, 0, W, H);
    case CropBottom: return QRect((w - W) / 2, h - H, W, H);
    case CropTopLeft: return QRect(0, 0, W, H);
    case CropBottomLeft: return QRect(0, h - H, W, H);
    case CropTopRight: return QRect(w - W, 0, W, H);
    case CropBottomRight: return QRect(w - W, h - H, W, H);
    default: return {};
    }
}

QImage imageCroppedWithSize(const QImage& image, const QSize& size, int type)
{
    // Being too small on either side returns the image whole, before the type is looked at. It
    // also keeps the offsets computed by cropRect from going negative.
    if (image.width() < size.width() || image.height() < size.height())
        return image;
    const QRect rect = cropRect(image.size(), size, type);
    if (rect.isEmpty())
        return {};
    return image.copy(rect);
}

QImage imageCroppedInCenter(const QImage& image)
{
    const int side = qMin(image.width(), image.height());
    // The square always passes the size check, and the crop type then works out its own side from
    // the image.
    return imageCroppedWithSize(image, QSize(side, side), CropCenteredSquare);
}

QImage imageResizedWithSize(const QImage& image, const QSize& size, int type)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // The smaller ratio makes both sides fit: 400 x 200 into 100 x 100 takes 0.25 and becomes 100
    // x 50. The letterbox puts that at y 25 on opaque black; other types return just the 100 x 50
    // picture.
    const qreal s = qMin(qreal(size.width()) / image.width(), qreal(size.height()) / image.height());
    const QSizeF scaled(image.width() * s, image.height() * s);
    if (type == ResizeLetterbox) {
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled),
                    image);
        return out;
    }
    const QSize target = scaled.toSize();
    // A very thin image can round away to nothing: 1000 x 1 into 100 x 100 gives a height of 0.1,
    // hence 0.
    if (target.isEmpty())
        return {};
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage colorizeWithColor(const QImage& image, const QColor& color, QPainter::CompositionMode mode)
{
    if (image.isNull())
        return {};
    const qreal scale = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0;
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    // The canvas has the primary screen's density while painting is done in points: 100 x 50
    // points at a ratio of 2 need 200 x 100 pixels.
    QImage out = transparentCanvas((points * scale).toSize());
    out.setDevicePixelRatio(scale);
    QPainter p(&out);
    const QRectF all(QPointF(0, 0), points);
    p.setCompositionMode(mode);
    p.drawImage(all, image);
    p.setCompositionMode(mode);
    p.fillRect(all, color);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(all, image);
    return out;
}

QImage resizePartOfImage(const QImage& image, const QRect& part, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // The image is also null when its memory cannot be allocated, and nothing could be painted on
    // it.
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(out.rect(), image, part);
    return out;
}

QImage imageScaledToSize(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QImage out = transparentCanvas(size);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretches to the exact size without keeping proportions, unlike imageResizedWithSize.
    p.drawImage(out.rect(), image);
    return out;
}

QImage imageWithFrame(const QImage& image, const QMargins& insets, const QColor& color)
{
    // A 100 x 50 image with left 10, right 10, top 5 and bottom 15 gives a 120 x 70 canvas with
    // the image at y 70 - 5 - 50 = 15, leaving 5 below it.
    const QSize size(image.width() + insets.left() + insets.right(), image.height() + insets.top() + insets.bottom());
    if (size.isEmpty())
        return {};
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(color);
    QPainter p(&out);
    // `top` counts from the bottom edge, as in a bottom-left-origin canvas.
    p.drawImage(QPoint(insets.left(), size.height() - insets.top() - image.height()), image);
    return out;
}

} // namespace widgets::images
