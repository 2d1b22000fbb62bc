#pragma once
// The group settings, invitation and contact search screens in the screen registry, and their
// pictures for `softphone --screenshot NAME FILE`: "group-settings-owner",
// "group-settings-member", "group-invitation" and "contact-search" (sample groups and contacts,
// never stored).
#include <QImage>
#include <QStringList>
#include <functional>

class QWidget;

namespace messaging {

class GroupSettingsScenes {
public:
    GroupSettingsScenes() = delete;
    static void install();
    static QStringList sceneNames();
    // `framed` pictures a screen under a title strip; null for other names.
    static QImage render(const QString& name, const std::function<QImage(QWidget*, const QString&)>& framed);
};

} // namespace messaging
