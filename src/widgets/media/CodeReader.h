#pragma once
// Finds bar codes in pictures with zbar, with Interleaved 2 of 5 switched off (its loose rules
// read random stripes as numbers).
#include <QImage>
#include <QStringList>

namespace widgets {

// The texts of the codes in the picture, in the order zbar reports them; empty when none.
QStringList readCodes(const QImage& picture);

} // namespace widgets
