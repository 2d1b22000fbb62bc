#pragma once
// The pictures of the profile header, the presence chooser and the profile screens: the widget
// kit's where it draws them, our own drawings for the rest.
#include <QColor>
#include <QImage>
#include <QString>

namespace presence_ui {

class PresenceImages {
public:
    PresenceImages() = delete;
    static QImage named(const QString& name);
    // The colour of a presence dot or status button; invalid for a status without a dot.
    static QColor colorOfStatus(int status);
};

} // namespace presence_ui
