#pragma once
// Pictures of the recents screens with sample calls: "recentDetails", the details of a party's
// calls with a recording; `softphone --screenshot NAME FILE` writes them.
#include <QImage>
#include <QStringList>

namespace history_ui {

class RecentsScenes {
public:
    RecentsScenes() = delete;
    static QStringList names();
    // A null image for a name that is no scene.
    static QImage render(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool save(const QString& name, const QString& file);
};

} // namespace history_ui
