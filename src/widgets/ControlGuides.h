#pragma once
// Where and how big a popup or a control is: offsets, paddings, alignment bits, fixed sizes.
#include <QtGlobal>

namespace widgets {

struct ControlGuides {
    enum Align : int {
        AlignLeft = 1,
        AlignRight = 2,
        AlignTop = 4,
        AlignBottom = 8,
        AlignVerticalCenter = 16,
        AlignHorizontalCenter = 32,
    };

    double paddingX = 0;
    double paddingY = 0;
    double offsetX = 0;
    double offsetY = 0;
    int align = 0;
    qint64 bindingTag = 0;
    double hardWidth = 0;
    double hardHeight = 0;
    bool keepAspectRatio = false;
    bool rotatable = false;
    double cornerRadius = 0;

    bool isRotatable() const { return rotatable; }
    bool operator==(const ControlGuides&) const = default;

    // The guide a popup around a plain view uses when it is given none.
    static ControlGuides popupDefault();
    // The guide of the popup framed by a guide (PopupWrappingV2ViewViewController).
    static ControlGuides popupV2Default();
};

} // namespace widgets
