/*
 * Builds a segmented control from checkable tool buttons laid side by side. Buttons, images and
 * requested widths sit in three parallel lists, so one index addresses the same segment in each,
 * and insertSegment() appends to all three. Clicks and calls from code both select through
 * setSelectedSegmentIndex(). Inserting a segment, setting a width or resizing the control lays the
 * row out again.
 */
#include "widgets/FixedSegmentedControl.h"

#include "widgets/KeyboardAccess.h"

#include <QPainter>
#include <QToolButton>

namespace widgets {

FixedSegmentedControl::FixedSegmentedControl(QWidget* parent)
    : QWidget(parent)
{
}

FixedSegmentedControl::FixedSegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
{
    for (const QString& title : titles)
        insertSegment(title);
}

int FixedSegmentedControl::numberOfSegments() const { return int(segments_.size()); }

void FixedSegmentedControl::insertSegment(const QString& title)
{
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // The title stays the segment's name when an image replaces it on screen.
    makeAccessibleButton(button, title);
    const int index = int(segments_.size());
    // The index can be captured by value because segments are only ever appended. Going through
    // the setter also checks the button again when a click on the selected segment has just
    // toggled it off.
    connect(button, &QToolButton::clicked, this, [this, index] { setSelectedSegmentIndex(index); });
    segments_ << button;
    images_ << QImage();
    // 0 means no fixed width: the segment shares the space left over.
    widths_ << 0;
    // A child added to a parent already on screen stays hidden until shown.
    button->show();
    layoutSegments();
}

QImage FixedSegmentedControl::fittedImage(const QImage& image, int height)
{
    // Only images taller than the control are redrawn: at height 30, a 60 x 40 image becomes 30 x
    // 30, while a 60 x 20 one is returned as it is.
    if (image.isNull() || image.height() <= height || height <= 0)
        return image;
    QImage out(height, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, height, height), image);
    return out;
}

void FixedSegmentedControl::setImage(const QImage& image, int index)
{
    if (index < 0 || index >= segments_.size())
        return;
    // Uses the height at the time of this call, so give the control its height first.
    const QImage fitted = fittedImage(image, height());
    images_[index] = fitted;
    // An icon from a pixmap keeps its own colours; the style does not tint it.
    segments_[index]->setIcon(QIcon(QPixmap::fromImage(fitted)));
    segments_[index]->setIconSize(fitted.size());
    segments_[index]->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QImage FixedSegmentedControl::imageForSegmentAtIndex(int index) const
{
    return index >= 0 && index < images_.size() ? images_[index] : QImage();
}

void FixedSegmentedControl::setSelectedSegmentIndex(int index)
{
    // -1 is accepted and clears the selection; other values out of range are ignored.
    if (index < -1 || index >= segments_.size())
        return;
    selected_ = index;
    // setChecked() does not emit clicked, so this loop cannot call back into the setter.
    for (int i = 0; i < segments_.size(); ++i)
        segments_[i]->setChecked(i == index);
    // Sent for each accepted call, also when code makes it or the index is unchanged.
    emit valueChanged(index);
}

void FixedSegmentedControl::setWidth(int width, int index)
{
    if (index < 0 || index >= widths_.size())
        return;
    widths_[index] = width;
    layoutSegments();
}

int FixedSegmentedControl::widthForSegmentAtIndex(int index) const
{
    // Gives the width on screen, not the requested one, so a sharing segment reports its actual
    // share.
    return index >= 0 && index < segments_.size() ? segments_[index]->width() : 0;
}

QToolButton* FixedSegmentedControl::segment(int index) const
{
    return index >= 0 && index < segments_.size() ? segments_[index] : nullptr;
}

void FixedSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void FixedSegmentedControl::layoutSegments()
{
    if (segments_.isEmpty())
        return;
    int fixed = 0, free = 0;
    for (int w : widths_)
        w > 0 ? fixed += w : ++free;
    // With a width of 320 and requests of 100, 0 and 0, the two free segments get (320 - 100) / 2
    // = 110 each. The share is 0 when fixed widths use up the room, and pixels lost to the integer
    // division stay empty at the right.
    const int share = free ? qMax(0, (width() - fixed) / free) : 0;
    int x = 0;
    for (int i = 0; i < segments_.size(); ++i) {
        const int w = widths_[i] > 0 ? widths_[i] : share;
        segments_[i]->setGeometry(x, 0, w, height());
        x += w;
    }
}

} // namespace widgets
