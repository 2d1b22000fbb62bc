#pragma once
// Merges the build's settings file into the defaults store, once per version of the file
// (its root "ver" against the stored "MASTER_SETTINGS_VER").
#include <QStringList>
#include <QVariantMap>

namespace settings {

class SettingsImporter {
public:
    // The build's settings file and resources folder.
    SettingsImporter();
    SettingsImporter(const QString& settingsFile, const QString& resourcesFolder);

    // True when an import took place. A file that cannot be read or parsed, or that breaks the
    // settings grammar, imports nothing (logged) and leaves the store as it was.
    bool importIfNeeded();
    // The settings dictionary the last import built.
    QVariantMap settings() const { return settings_; }

    static const QStringList validCmp;

private:
    QString settingsFile;
    QString resourcesFolder;
    QVariantMap settings_;
};

} // namespace settings
