#pragma once
// The images the settings screens name ("accept_icon", "circle_icon", "decline_icon_white",
// "details_icon", "refresh_icon_grey", "selected",
// "unselected"), drawn by our own code; other names go to ShellImages.
#include <QImage>
#include <QString>

namespace widgets {

class SettingsImages {
public:
    SettingsImages() = delete;
    static QImage named(const QString& name);
};

} // namespace widgets
