#pragma once
// Writes a rendered screen to a PNG for `softphone --screenshot NAME FILE`.
#include <QImage>
#include <QStringList>

namespace widgets {

// False (logged) when the picture is null (the name is no screen of `known`) or cannot be written.
bool saveScreenPicture(const QImage& picture, const QString& name, const QString& file, const QStringList& known);

} // namespace widgets
