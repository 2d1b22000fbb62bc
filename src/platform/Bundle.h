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
    // The settings file shipped in the build; SOFTPHONE_SETTINGS overrides it.
    static QString settingsFile();
    // Folder of the build's resources (sounds, images, default settings).
    static QString resourcesPath();
};

} // namespace platform
