/*
 * Lays out a band of two images, a seam column and a shadow inside its own rectangle. Frame, size
 * and shadow height changes go through setupSizes(), which places the parts, updates the seams and
 * finally calls layoutContent(), so a subclass sees parts that have already moved. A new divider
 * position takes a shorter path that leaves the vertical layout alone. The style setters share
 * isDefaultStyle_, which decides whether setDefaultStyle() has to load the default images again.
 */
#include "widgets/SquareStripe.h"

#include "widgets/ImageExtensions.h"
#include "widgets/ImageView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

#include <cmath>
#include <utility>

namespace widgets {

SquareStripe::SquareStripe(QWidget* parent)
    : QWidget(parent)
{
    createSubviews();
}

SquareStripe::SquareStripe(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    // The sub-views must exist first, because setFrame() lays them out at once. A subclass's
    // layoutContent() is not reached from here, as its own part is not constructed yet.
    createSubviews();
    setFrame(frame);
}

SquareStripe* SquareStripe::withDefaultStyle(QWidget* parent)
{
    auto* stripe = new SquareStripe(parent);
    stripe->setDefaultStyle();
    stripe->recreateSeamsWithForce(false);
    return stripe;
}

void SquareStripe::createSubviews()
{
    dividerStickedToRightBound_ = false;
    isDefaultStyle_ = false;
    dividerPosition_ = Environment::isTablet() ? 153.5 : 64;
    numberOfSeams_ = 0;
    setAttribute(Qt::WA_TranslucentBackground);
    leftBackground_ = new ImageView(this);
    rightBackground_ = new ImageView(this);
    shadow_ = new ImageView(ShellImages::named(QStringLiteral("shadow")), this);
    // The shadow has no width until the first layout gives it that of the strip.
    shadow_->setGeometry(0, 0, 0, 15);
    shadowHeight_ = 15;
}

void SquareStripe::setFrame(const QRect& frame)
{
    setGeometry(frame);
    setupSizes();
}

void SquareStripe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Skips the event that follows a layout already made by setFrame(), such as the delayed one a
    // hidden widget gets when it is shown.
    if (size() != laidOutSize_)
        setupSizes();
}

void SquareStripe::layoutParts(int top, int partHeight)
{
    // The position counts from the left edge, or from the right edge when sticked. With a width of
    // 320 and a position of 64 the parts are 64 and 256 wide, or 256 and 64 when sticked.
    const int d = int(std::lround(dividerPosition_));
    const int w = width();
    if (!dividerStickedToRightBound_) {
        leftBackground_->setGeometry(0, top, d, partHeight);
        rightBackground_->setGeometry(d, top, w - d, partHeight);
    } else {
        leftBackground_->setGeometry(0, top, w - d, partHeight);
        rightBackground_->setGeometry(w - d, top, d, partHeight);
    }
}

void SquareStripe::setupSizes()
{
    laidOutSize_ = size();
    const int s = int(std::lround(shadowHeight_));
    // The shadow takes its height from the strip: 70 with a shadow of 15 leaves a band of 55 and
    // puts the shadow at y 55.
    const int h = height() - s;
    layoutParts(0, h);
    shadow_->setGeometry(0, h, width(), s);
    recreateSeamsWithForce(false);
    layoutContent();
}

QList<QWidget*> SquareStripe::seams() const { return seams_; }

void SquareStripe::recreateSeamsWithForce(bool force)
{
    // One seam per full 5 points of band, so a band of 55 has 11. A strip lower than its shadow
    // gives a negative number, stored as 0 below.
    const qint64 n = qint64((height() - shadowHeight_) / 5);
    // An equal count is not enough for a sticked divider, whose x moves with the width, so its
    // seams are built anew each time. This deletes the old views; pointers taken from seams() do
    // not outlive it.
    if (n == numberOfSeams_ && !force && !dividerStickedToRightBound_) {
        // Raising a shown view costs time in the number of its siblings: raise them only when
        // something was put above them since.
        const QObjectList& order = children();
        const qsizetype first = order.size() - seams_.size();
        bool onTop = first >= 0;
        for (qsizetype i = 0; onTop && i < seams_.size(); ++i)
            onTop = order[first + i] == seams_[i];
        if (!onTop)
            for (QWidget* seam : std::as_const(seams_))
                seam->raise();
        return;
    }
    qDeleteAll(seams_);
    seams_.clear();
    numberOfSeams_ = qMax<qint64>(n, 0);
    const double x = dividerStickedToRightBound_ ? width() - dividerPosition_ : dividerPosition_;
    for (qint64 i = 0; i < numberOfSeams_; ++i) {
        auto* seam = new ImageView(seamImage_, this);
        setTag(seam, FirstSeamTag + i);
        seams_ << seam;
        // Centred at (x, 5i + 2): a 3 x 1 rectangle's centre is one point right of its left edge.
        seam->setGeometry(int(std::lround(x)) - 1, int(5 * i + 2), 3, 1);
        // (a new child is the topmost already)
        seam->show();
    }
}

void SquareStripe::setDividerPosition(double position)
{
    if (position == dividerPosition_)
        return;
    dividerPosition_ = position;
    layoutParts(leftBackground_->y(), leftBackground_->height());
    // Forced, because the number of seams is unchanged while their x is not.
    recreateSeamsWithForce(true);
    layoutContent();
}

void SquareStripe::setDividerStickedToRightBound(bool sticked)
{
    if (sticked == dividerStickedToRightBound_)
        return;
    dividerStickedToRightBound_ = sticked;
    setupSizes();
}

void SquareStripe::setDefaultStyle()
{
    if (isDefaultStyle_)
        return;
    leftBackground_->setImage(ShellImages::named(QStringLiteral("search_gradient")));
    rightBackground_->setImage(ShellImages::named(QStringLiteral("search_tag")));
    shadow_->setImage(ShellImages::named(QStringLiteral("shadow")));
    setSeamImage(ShellImages::named(QStringLiteral("search_seam")));
    // Comes last, since setSeamImage() above clears the flag.
    isDefaultStyle_ = true;
}

void SquareStripe::colorize(const QColor& color)
{
    // After an earlier tint the flag is false, so this loads the plain images again and colours do
    // not pile up.
    setDefaultStyle();
    leftBackground_->setImage(images::colorizeWithColor(leftBackground_->image(), color));
    rightBackground_->setImage(images::colorizeWithColor(rightBackground_->image(), color));
    shadow_->setImage(images::colorizeWithColor(shadow_->image(), color));
    setSeamImage(images::colorizeWithColor(ShellImages::named(QStringLiteral("search_seam")), color));
    isDefaultStyle_ = false;
    update();
}

void SquareStripe::setLeftBackgroundImage(const QImage& image)
{
    // Cleared so that a later setDefaultStyle() replaces this image instead of returning early.
    isDefaultStyle_ = false;
    leftBackground_->setImage(image);
}

void SquareStripe::setRightBackgroundImage(const QImage& image)
{
    isDefaultStyle_ = false;
    rightBackground_->setImage(image);
}

void SquareStripe::setLeftBackgroundColor(const QColor& color)
{
    isDefaultStyle_ = false;
    setBackground(leftBackground_, QBrush(color));
}

void SquareStripe::setRightBackgroundColor(const QColor& color)
{
    isDefaultStyle_ = false;
    setBackground(rightBackground_, QBrush(color));
}

void SquareStripe::setSeamImage(const QImage& image)
{
    isDefaultStyle_ = false;
    // Kept for seams built later; those already present are updated below. The cast holds because
    // recreateSeamsWithForce() puts nothing but ImageView objects in the list.
    seamImage_ = image;
    for (QWidget* seam : seams())
        static_cast<ImageView*>(seam)->setImage(image);
}

QRect SquareStripe::getLeftPartFrame() const { return leftBackground_->geometry(); }
QRect SquareStripe::getRightPartFrame() const { return rightBackground_->geometry(); }

void SquareStripe::setShadowHeight(double height)
{
    if (height == shadowHeight_)
        return;
    shadowHeight_ = height;
    setupSizes();
}

// Hiding leaves the height reserved: the band does not grow into the shadow's place.
void SquareStripe::setShadowHidden(bool hidden) { shadow_->setVisible(!hidden); }
void SquareStripe::setShadowImage(const QImage& image) { shadow_->setImage(image); }

} // namespace widgets
