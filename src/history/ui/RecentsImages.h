#pragma once
// The pictures of the recents screens by name ("incoming_icon", "casette_icon.png", ...), drawn
// by our own code; names the widget kit draws come from there. Null for a name nobody draws.
#include <QImage>
#include <QString>

namespace history_ui {

class RecentsImages {
public:
    RecentsImages() = delete;
    static QImage named(const QString& name);
};

} // namespace history_ui
