#pragma once
// Pictures of the media kit's screens as a user meets them: recording and playing a voice note,
// the track player, the movie screen, the camera overlay while recording and the code scanner.
// `softphone --screenshot NAME FILE` writes them; they run on still stand-ins for the devices.
#include <QImage>
#include <QString>
#include <QStringList>

namespace widgets {

class MediaScenes {
public:
    MediaScenes() = delete;
    static QStringList names();
    // A null image for a name that is no scene.
    static QImage render(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool save(const QString& name, const QString& file);
};

} // namespace widgets
