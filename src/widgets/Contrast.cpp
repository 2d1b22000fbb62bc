/*
 * Turns each colour into a luminance by linearising its channels and weighting them, then divides
 * the lighter by the darker, so argument order does not matter. The added 0.05 keeps black from
 * dividing by zero: white on black gives 1.05 / 0.05 = 21.
 */
#include "widgets/Contrast.h"

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace widgets
