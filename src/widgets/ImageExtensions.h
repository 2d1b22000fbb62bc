#pragma once
// Image tinting, cropping and scaling shared by the appearance object, the strips and screens.
#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainter>

namespace widgets::images {

// Where a crop of imageCroppedWithSize takes its rectangle.
enum CropType {
    CropCenteredSquare = 0,
    CropCenter = 1,
    CropLeft = 2,
    CropRight = 3,
    CropTop = 4,
    CropBottom = 5,
    CropTopLeft = 6,
    CropBottomLeft = 7,
    CropTopRight = 8,
    CropBottomRight = 9,
};
enum ResizeType { ResizeFit = 0, ResizeLetterbox = 2 };

// The image multiplied by the colour inside its own shape; transparent outside it.
QImage changeColorForImage(const QImage& image, const QColor& color);
// An opaque grey copy whose level is each pixel's luminance.
QImage convertImageToGreyscale(const QImage& image);
// A 1 x 1 image of the colour.
QImage imageWithColor(const QColor& color);

// The crop rectangle in the image's pixels (top-left origin); empty for an unknown type.
QRect cropRect(const QSize& imageSize, const QSize& requested, int type);
// The image itself when it is smaller than the request; a null image for an unknown type.
QImage imageCroppedWithSize(const QImage& image, const QSize& size, int type);
QImage imageCroppedInCenter(const QImage& image);
QImage imageResizedWithSize(const QImage& image, const QSize& size, int type);
// The image drawn in the mode, then the colour filled over it in the same mode inside its shape.
QImage colorizeWithColor(const QImage& image, const QColor& color,
                         QPainter::CompositionMode mode = QPainter::CompositionMode_Multiply);
// Null when no image of that size can be made.
QImage resizePartOfImage(const QImage& image, const QRect& part, const QSize& size);
QImage imageScaledToSize(const QImage& image, const QSize& size);
// The image on a larger canvas of the colour: `left` from the left edge, `top` from the bottom edge.
QImage imageWithFrame(const QImage& image, const QMargins& insets, const QColor& color);

} // namespace widgets::images
