/*
 * Pins down the image, view and array helpers with small inputs whose results can be worked out by
 * hand. The image functions return a new QImage and signal a request they can't meet with a null
 * image or an empty rectangle, so callers have to check for that. The view and array helpers
 * change what they are given, or look values up in it, and are called a second time or out of
 * range to show the edges. The last test covers how named pictures are drawn for a screen's pixel
 * ratio.
 */
#include "widgets/ImageExtensions.h"
#include "widgets/ArrayExtensions.h"
#include "widgets/GradientLayer.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewExtensions.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace images = widgets::images;

namespace {

// Type 0 ignores the asked size and takes the largest centred square: side 100, x = (200 - 100) /
// 2 = 50. The others place 60 x 40 at the centre, an edge or a corner; centred gives x = (200 -
// 60) / 2 = 70 and y = (100 - 40) / 2 = 30, while right and bottom give 140 and 60. Unknown types
// give an empty rectangle.
TEST(ImageExtensions, CropTable)
{
    struct Case {
        int type;
        QRect expected;
    };
    // A 200 x 100 image, 60 x 40 asked.
    const Case cases[] = {
        {0, QRect(50, 0, 100, 100)},
        {1, QRect(70, 30, 60, 40)},
        {2, QRect(0, 30, 60, 40)},
        {3, QRect(140, 30, 60, 40)},
        {4, QRect(70, 0, 60, 40)},
        {5, QRect(70, 60, 60, 40)},
        {6, QRect(0, 0, 60, 40)},
        {7, QRect(0, 60, 60, 40)},
        {8, QRect(140, 0, 60, 40)},
        {9, QRect(140, 60, 60, 40)},
        {10, QRect()},
        {-1, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(images::cropRect(QSize(200, 100), QSize(60, 40), c.type), c.expected) << c.type;
    // A portrait image moves the square down instead of sideways: y = (200 - 100) / 2 = 50.
    EXPECT_EQ(images::cropRect(QSize(100, 200), QSize(60, 40), 0), QRect(0, 50, 100, 100));
}

TEST(ImageExtensions, CropTakesThePixelsOfTheRectangle)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixel(199, 99, qRgb(255, 0, 0));
    const QImage corner = images::imageCroppedWithSize(image, QSize(60, 40), images::CropBottomRight);
    ASSERT_EQ(corner.size(), QSize(60, 40));
    // The crop starts at (140, 60), so the marked pixel (199, 99) lands on (59, 39), the last one.
    // An offset wrong by one would lose it.
    EXPECT_EQ(corner.pixel(59, 39), qRgb(255, 0, 0));
    // A request wider than the image returns the image whole, while an unknown crop type gives a
    // null image.
    EXPECT_EQ(images::imageCroppedWithSize(image, QSize(300, 40), 1), image);
    EXPECT_TRUE(images::imageCroppedWithSize(image, QSize(60, 40), 12).isNull());
    EXPECT_EQ(images::imageCroppedInCenter(image).size(), QSize(100, 100));
}

TEST(ImageExtensions, ResizeLetterboxesOrFits)
{
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QImage boxed = images::imageResizedWithSize(image, QSize(100, 100), images::ResizeLetterbox);
    ASSERT_EQ(boxed.size(), QSize(100, 100));
    EXPECT_EQ(QColor(boxed.pixel(50, 10)), QColor(Qt::black));
    // Halving 200 x 100 gives 100 x 50, which leaves (100 - 50) / 2 = 25 black rows above and
    // below. Row 24 is the last of the upper bar, so it catches a picture placed one row too high.
    EXPECT_EQ(QColor(boxed.pixel(50, 24)), QColor(Qt::black));
    EXPECT_EQ(QColor(boxed.pixel(50, 50)), QColor(Qt::white));
    EXPECT_EQ(QColor(boxed.pixel(50, 90)), QColor(Qt::black));
    EXPECT_EQ(images::imageResizedWithSize(image, QSize(100, 100), images::ResizeFit).size(), QSize(100, 50));
}

TEST(ImageExtensions, GreyscaleUsesLuminance)
{
    struct Case {
        QRgb colour;
        int level;
    };
    // The levels match weights of 0.299, 0.587 and 0.114 on 255, rounded to nearest: green is
    // 149.7 and becomes 150, where cutting off would give 149.
    for (const Case& c : {Case{qRgb(255, 0, 0), 76}, Case{qRgb(0, 255, 0), 150}, Case{qRgb(0, 0, 255), 29},
                          Case{qRgb(255, 255, 255), 255}, Case{qRgb(0, 0, 0), 0}}) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(c.colour);
        const QImage grey = images::convertImageToGreyscale(image);
        ASSERT_EQ(grey.size(), QSize(4, 4));
        EXPECT_FALSE(grey.hasAlphaChannel());
        const QRgb pixel = grey.pixel(1, 1);
        EXPECT_EQ(qRed(pixel), c.level) << std::hex << c.colour;
        EXPECT_EQ(qGreen(pixel), c.level);
        EXPECT_EQ(qBlue(pixel), c.level);
    }
}

TEST(ImageExtensions, TintStaysInsideTheShape)
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the half outside the shape must be cleared before
    // the left five columns are painted.
    image.fill(Qt::transparent);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 10; ++y)
            image.setPixel(x, y, qRgb(255, 255, 255));
    for (const QImage& tinted : {images::changeColorForImage(image, QColor(0, 128, 255)),
                                 images::colorizeWithColor(image, QColor(0, 128, 255))}) {
        // Channels are read from an unpremultiplied copy, so that alpha doesn't scale them. Green
        // may be one step off, since a middle value such as 128 can shift when blending rounds.
        const QImage plain = tinted.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(plain.pixel(8, 5)), 0);
        EXPECT_EQ(qAlpha(plain.pixel(2, 5)), 255);
        EXPECT_EQ(qRed(plain.pixel(2, 5)), 0);
        EXPECT_NEAR(qGreen(plain.pixel(2, 5)), 128, 1);
        EXPECT_EQ(qBlue(plain.pixel(2, 5)), 255);
    }
}

TEST(ImageExtensions, SmallHelpers)
{
    const QImage one = images::imageWithColor(QColor(10, 20, 30));
    EXPECT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(QColor(one.pixel(0, 0)), QColor(10, 20, 30));

    QImage dot(2, 2, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    // QMargins takes left, top, right, bottom, so the canvas is 1 + 2 + 2 = 5 wide and 3 + 2 + 0 =
    // 5 high.
    const QImage framed = images::imageWithFrame(dot, QMargins(1, 3, 2, 0), Qt::white);
    ASSERT_EQ(framed.size(), QSize(5, 5));
    // `top` counts from the bottom edge: the dot sits at rows 0 and 1 of a 5-row canvas.
    EXPECT_EQ(QColor(framed.pixel(1, 0)), QColor(Qt::red));
    // The first row past the dot. With margins counted from the top, the dot would be at rows 3
    // and 4 instead.
    EXPECT_EQ(QColor(framed.pixel(1, 2)), QColor(Qt::white));
    // Scaling doesn't keep the proportions: a square becomes 8 x 4.
    EXPECT_EQ(images::imageScaledToSize(dot, QSize(8, 4)).size(), QSize(8, 4));
    EXPECT_EQ(images::resizePartOfImage(dot, QRect(0, 0, 1, 1), QSize(6, 6)).size(), QSize(6, 6));
    EXPECT_TRUE(images::resizePartOfImage(dot, QRect(0, 0, 1, 1), QSize(0, 6)).isNull());
}

TEST(ViewExtensions, GradientIsAttachedOnce)
{
    QWidget view;
    view.resize(100, 50);
    widgets::GradientLayer* first = widgets::fillWithGradient(&view, Qt::white, Qt::black);
    view.resize(120, 60);
    widgets::GradientLayer* second = widgets::fillWithGradient(&view, Qt::red, Qt::blue);
    // The second call must find the layer already on the view and update its colours and size; a
    // new layer each time would pile up children.
    EXPECT_EQ(first, second);
    EXPECT_EQ(view.findChildren<widgets::GradientLayer*>().size(), 1);
    EXPECT_EQ(second->geometry(), QRect(0, 0, 120, 60));
    EXPECT_EQ(second->colors(), (QList<QColor>{Qt::red, Qt::blue}));
    EXPECT_EQ(widgets::gradient(&view), second);
}

TEST(ArrayExtensions, ReverseAndSections)
{
    EXPECT_EQ(widgets::reversedArray(QStringList{"a", "b", "c", "d"}), (QStringList{"d", "c", "b", "a"}));
    EXPECT_EQ(widgets::reversedArray(QStringList{"a"}), QStringList{"a"});
    QVariantList sections;
    widgets::addObjectToSubarrayAtIndex(sections, QStringLiteral("x"), 3);
    // Adding to section 3 of an empty list first fills in sections 0 to 2 as empty lists. Reading
    // past the end gives an invalid QVariant and adds nothing.
    ASSERT_EQ(sections.size(), 4);
    EXPECT_TRUE(sections[0].toList().isEmpty());
    EXPECT_EQ(sections[3].toList(), QVariantList{QStringLiteral("x")});
    EXPECT_EQ(widgets::objectAtIndexPath(sections, 3, 0).toString(), QStringLiteral("x"));
    EXPECT_FALSE(widgets::objectAtIndexPath(sections, 3, 1).isValid());
    EXPECT_FALSE(widgets::objectAtIndexPath(sections, 9, 0).isValid());
}

TEST(ViewExtensions, SortNames)
{
    struct Case {
        QString first, last, company, name;
    };
    // The last name leads. A missing first name still leaves the separating space ("Berg "), a
    // missing last name leaves none, and the company counts only when both are missing.
    const Case cases[] = {
        {"Anna", "Berg", "Acme", "Berg Anna"}, {QString(), "Berg", "Acme", "Berg "},
        {"Anna", QString(), "Acme", "Anna"},   {QString(), QString(), "Acme", "Acme"},
        {QString(), QString(), QString(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widgets::sortName(c.first, c.last, c.company), c.name);
        EXPECT_EQ(widgets::sortNameFirstLetter(c.first, c.last, c.company), c.name.left(1));
    }
    // Needed on its own, because a null QString also compares equal to "" in the table above.
    EXPECT_FALSE(widgets::sortName(QString(), QString(), QString()).isNull());
}

} // namespace

TEST(ShellImagesAtPixelRatio, PicturesAreDrawnSharpForTheScreen)
{
    for (const char* name : {"more_small", "dialpad_active_small", "decline_icon.png", "bottom_bar"}) {
        const QImage plain = widgets::ShellImages::named(QString::fromLatin1(name));
        const QImage sharp = widgets::ShellImages::named(QString::fromLatin1(name), 2.0);
        // A null picture would pass the size checks below, as 0 x 0 doubled is still 0 x 0.
        ASSERT_FALSE(plain.isNull()) << name;
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0) << name;
        // At ratio 2 the picture has twice the pixels each way but the same size in layout units,
        // so layouts don't shift between screens.
        EXPECT_EQ(sharp.size(), plain.size() * 2) << name;
        EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(plain.size())) << name;
    }
    EXPECT_EQ(widgets::ShellImages::named("more_small", 1.0), widgets::ShellImages::named("more_small"));
}
