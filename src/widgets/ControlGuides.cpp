/*
 * Supplies the two default popup guides, which share centring, offsets of 10 and paddings of 5 and
 * differ only in keepAspectRatio, set by popupDefault().
 */
#include "widgets/ControlGuides.h"

namespace widgets {

ControlGuides ControlGuides::popupDefault()
{
    ControlGuides guide = popupV2Default();
    guide.keepAspectRatio = true;
    return guide;
}

ControlGuides ControlGuides::popupV2Default()
{
    ControlGuides guide;
    guide.offsetX = 10;
    guide.offsetY = 10;
    guide.paddingX = 5;
    guide.paddingY = 5;
    guide.align = AlignVerticalCenter | AlignHorizontalCenter;
    return guide;
}

} // namespace widgets
