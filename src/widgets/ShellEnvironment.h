#pragma once
// What the widgets need to know of the device and of subsystems not built here: the idiom, the
// key window, the preferred languages, the settings facade and the URL opener. Each is a hook
// with the phone default, so tests and the owning subsystems can plug in.
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

namespace widgets {

class Environment {
public:
    Environment() = delete;

    // The tablet idiom; false (the phone) unless set.
    static bool isTablet();
    static void setTablet(bool tablet);

    // Bounds of the key window: the phone window (320 x 480) unless set.
    static QRect keyWindowBounds();
    static void setKeyWindowBounds(const QRect& bounds);
    static int screenWidth();

    // A desktop window has no status bar above its content.
    static int statusBarHeight();
    static void setStatusBarHeight(int height);

    // The major version that styling rules for newer phone systems test.
    static int systemMajorVersion();
    static void setSystemMajorVersion(int version);

    // The user's preferred languages, most preferred first (the system's unless set).
    static QStringList preferredLanguages();
    static void setPreferredLanguages(const QStringList& languages);
    static bool firstLanguageIsRussian();

    // A value of the settings facade; nothing until the settings subsystem installs its reader.
    static QVariant settingValue(const QString& keyPath);
    static void setSettingReader(std::function<QVariant(const QString&)> reader);

    // Opens an address outside the application; answers false when it could not.
    static bool openUrl(const QUrl& url);
    static void setUrlOpener(std::function<bool(const QUrl&)> opener);

    // Length of the open and close animations, in milliseconds (0 lays out the final state at once).
    static int animationDuration();
    static void setAnimationsEnabled(bool enabled);

    // Back to the defaults (for tests).
    static void reset();
};

} // namespace widgets
