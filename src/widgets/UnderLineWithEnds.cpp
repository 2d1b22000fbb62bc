/*
 * Builds the line and its two end ticks from three white child widgets and places them again on
 * each resize. Mouse events pass through the whole widget.
 */
#include "widgets/UnderLineWithEnds.h"

#include "widgets/ViewTags.h"

namespace widgets {

namespace {
QWidget* whiteView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    setBackground(view, QBrush(Qt::white));
    return view;
}
} // namespace

UnderLineWithEnds::UnderLineWithEnds(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    line_ = whiteView(this);
    rightBorder_ = whiteView(this);
    leftBorder_ = whiteView(this);
    setGeometry(frame);
    layoutSubviews();
}

void UnderLineWithEnds::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void UnderLineWithEnds::layoutSubviews()
{
    // Half-point lines are one pixel wide on a desktop screen.
    line_->setGeometry(0, height() - 5, width(), 1);
    // The ticks read the line's geometry, so the line is placed first. In a 100 by 20 frame the
    // line is at y 15 and the ticks cover rows 13 and 14 at x 99 and x 0.
    rightBorder_->setGeometry(line_->width() - 1, line_->y() - 2, 1, 2);
    leftBorder_->setGeometry(0, line_->y() - 2, 1, 2);
}

} // namespace widgets
