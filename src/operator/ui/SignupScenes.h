#pragma once
// Pictures of the ways to an account: the log-in screen, the sign-up web page, the phone sign-up's
// consent, number and code panels, and the country picker; `softphone --screenshot NAME FILE`.
#include <QImage>
#include <QString>
#include <QStringList>

namespace operator_ui {

class SignupScenes {
public:
    SignupScenes() = delete;
    static QStringList names();
    // A null image for a name that is no scene.
    static QImage render(const QString& name);
    // False (logged) when the name is unknown or the file cannot be written.
    static bool save(const QString& name, const QString& file);
};

} // namespace operator_ui
