#pragma once
#include <QString>

namespace platform {

// What the application bundle says about itself: fixed by the operator's build.
class Bundle {
public:
    static QString displayName();
    static QString identifier();
    static QString shortVersion();
    static QString buildVersion();
    // The settings file shipped in the build; the one named at start ("--settings FILE") or
    // else SOFTPHONE_SETTINGS overrides it.
    static QString settingsFile();
    // Called before the boot reads the settings; an empty path goes back to the build's file.
    static void setSettingsFile(const QString& path);
    // Folder of the build's resources (sounds, images, default settings).
    static QString resourcesPath();
};

} // namespace platform
