/*
 * Turns guides into widget geometry in two ways. Buttons are sized from their content plus
 * padding, then adjusted by the guide's fixed sizes and alignment. Other views are sized from the
 * area around them less the offsets, unless the guide fixes a size; paddings play no part there.
 * Alignment is worked out last in both, since it depends on the final size.
 */
#include "widgets/ControlsHelper.h"

#include "core/Log.h"
#include "widgets/ControlGuides.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewTags.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <cmath>

namespace widgets {

QSize ControlsHelper::titleSize(const QAbstractButton* button)
{
    return QFontMetrics(button->font()).size(Qt::TextSingleLine, button->text());
}

QRect ControlsHelper::resizeButtonToFit(QAbstractButton* button, double paddingX, double paddingY)
{
    QSize content = titleSize(button);
    // Takes the larger of title and icon in each direction, not their sum: a 60 x 16 title with a
    // 24 x 24 icon needs 60 x 24.
    if (!button->icon().isNull())
        content = content.expandedTo(button->iconSize());
    const QRect frame(
        button->geometry().topLeft(),
        QSize(int(std::lround(content.width() + 2 * paddingX)), int(std::lround(content.height() + 2 * paddingY))));
    button->setGeometry(frame);
    return frame;
}

void ControlsHelper::resizeButtonToFit(QAbstractButton* button, const ControlGuides& guide)
{
    // A mismatch is only logged; the guide is applied all the same.
    if (guide.bindingTag != tagOf(button))
        LOGW("WARNING binding tag doesn't match for button");
    // This already moves the button to its fitted size. The steps below edit the returned copy,
    // which is applied again only if something changed.
    QRect frame = resizeButtonToFit(button, guide.paddingX, guide.paddingY);
    bool changed = false;
    // A fixed size replaces the fitted one, padding included. It has to come before alignment,
    // which uses the frame's width and height.
    if (guide.hardHeight > 0) {
        frame.setHeight(int(std::lround(guide.hardHeight)));
        changed = true;
    }
    if (guide.hardWidth > 0) {
        frame.setWidth(int(std::lround(guide.hardWidth)));
        changed = true;
    }
    if (guide.align != 0) {
        const QSize area = button->parentWidget() ? button->parentWidget()->size() : QSize();
        int y = frame.y();
        // When several bits are set, an edge wins over the centre here, and top wins over bottom.
        // With no vertical bit, y stays as it was.
        if (guide.align & ControlGuides::AlignTop)
            y = int(guide.offsetY);
        else if (guide.align & ControlGuides::AlignBottom)
            y = int(area.height() - frame.height() - guide.offsetY);
        else if (guide.align & ControlGuides::AlignVerticalCenter)
            y = (area.height() - frame.height()) / 2;
        int x = frame.x();
        // For example, a 100 wide button aligned right in a 320 wide parent with offsetX 10 goes
        // to 320 - 100 - 10 = 210.
        if (guide.align & ControlGuides::AlignLeft)
            x = int(guide.offsetX);
        else if (guide.align & ControlGuides::AlignRight)
            x = int(area.width() - frame.width() - guide.offsetX);
        else if (guide.align & ControlGuides::AlignHorizontalCenter)
            x = (area.width() - frame.width()) / 2;
        if (x != frame.x() || y != frame.y()) {
            frame.moveTo(x, y);
            changed = true;
        }
    }
    if (changed)
        button->setGeometry(frame);
}

void ControlsHelper::resizeButtonToFit(QAbstractButton* button, const GUICustomizer& customizer)
{
    // Without a guide the button keeps its geometry.
    if (const auto guide = customizer.findGuideFor(button))
        resizeButtonToFit(button, *guide);
}

void ControlsHelper::applyGuide(const ControlGuides& guide, QWidget* view, const QWidget* parent)
{
    QSizeF area;
    if (parent)
        area = parent->size();
    else
        area = QSizeF(Environment::keyWindowBounds().width(),
                      Environment::keyWindowBounds().height() - Environment::statusBarHeight());
    // A fixed size of 0 means "fill": the area less the offset on both sides, so 320 with offsetX
    // 10 gives 300.
    const double width = guide.hardWidth != 0 ? guide.hardWidth : area.width() - 2 * guide.offsetX;
    const double height = guide.hardHeight != 0 ? guide.hardHeight : area.height() - 2 * guide.offsetY;
    double x = view->x(), y = view->y();
    if (guide.align != 0) {
        // Unlike the button version, the centre bit wins over the edge bits here. With no
        // alignment at all the view keeps its position but is still resized.
        if (guide.align & ControlGuides::AlignHorizontalCenter)
            x = (area.width() - width) / 2;
        else if (guide.align & ControlGuides::AlignLeft)
            x = guide.offsetX;
        else if (guide.align & ControlGuides::AlignRight)
            // The offsets are gaps to the right and bottom edges, so the view stays inside the area.
            x = area.width() - width - guide.offsetX;
        if (guide.align & ControlGuides::AlignVerticalCenter)
            y = (area.height() - height) / 2;
        else if (guide.align & ControlGuides::AlignTop)
            y = guide.offsetY;
        else if (guide.align & ControlGuides::AlignBottom)
            y = area.height() - height - guide.offsetY;
    }
    view->setGeometry(QRectF(x, y, width, height).toRect());
}

} // namespace widgets
