#pragma once
// How readable a text colour is on a background: the WCAG contrast ratio, 1 to 21 (4.5 is the
// least for normal text).
#include <QColor>

namespace widgets {

double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& first, const QColor& second);

} // namespace widgets
