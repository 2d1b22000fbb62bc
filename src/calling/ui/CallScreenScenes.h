#pragma once
// Pictures of the in-call screen in the situations a user meets most: a call ringing, an answered
// call, two calls stacked, and a conference; `softphone --screenshot NAME FILE` writes them.
#include <QImage>
#include <QString>
#include <QStringList>

namespace calling_ui {

class CallScreenScenes {
public:
    CallScreenScenes() = delete;
    static QStringList names();
    // A null image for a name that is no scene.
    static QImage render(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool save(const QString& name, const QString& file);
};

} // namespace calling_ui
