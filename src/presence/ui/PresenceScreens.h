#pragma once
// The presence screens as the rest of the system reaches them: the own profile header for the
// shell's "more" menu through the screen registry, and the picture of the open presence chooser
// that `softphone --screenshot presenceChooser FILE` writes.
#include <QImage>
#include <QString>
#include <QStringList>

namespace presence_ui {

class PresenceScreens {
public:
    PresenceScreens() = delete;
    static void install();

    static QStringList sceneNames();
    // A null image for a name that is no scene.
    static QImage renderScene(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool saveScene(const QString& name, const QString& file);
};

} // namespace presence_ui
