/*
 * Answers who the application is from build-time constants, and finds its settings file and
 * resources by trying sources in order, the first hit winning: a file chosen at start (settings
 * only), an environment variable, the installed data folder, then the path fixed by the build. The
 * search runs again on each call, so a changed source takes effect at once.
 */
#include "platform/Bundle.h"

#include "platform/BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString Bundle::displayName() { return QStringLiteral(SOFTPHONE_DISPLAY_NAME); }
QString Bundle::identifier() { return QStringLiteral(SOFTPHONE_BUNDLE_ID); }
QString Bundle::shortVersion() { return QStringLiteral(SOFTPHONE_SHORT_VERSION); }
QString Bundle::buildVersion() { return QStringLiteral(SOFTPHONE_BUILD_VERSION); }

namespace {
// An installed program ("cmake --install") has its data in <prefix>/share/<bundle id>; one run
// from the build folder uses the source tree's.
QString installedData(const QString& name)
{
    // applicationDirPath() needs the application object; before it exists the lookup counts as not
    // installed and the callers use the build's path.
    if (!QCoreApplication::instance())
        return {};
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/")
        + QStringLiteral(SOFTPHONE_BUNDLE_ID) + QLatin1Char('/') + name;
    // A program in /usr/bin gives /usr/bin/../share/..., cleaned to /usr/share/...; an empty
    // result tells the callers that nothing is there.
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}
} // namespace

namespace {
QString& chosenSettingsFile()
{
    static QString path;
    return path;
}
} // namespace

void Bundle::setSettingsFile(const QString& path) { chosenSettingsFile() = path; }

QString Bundle::settingsFile()
{
    if (!chosenSettingsFile().isEmpty())
        return chosenSettingsFile();
    const QString overridden = qEnvironmentVariable("SOFTPHONE_SETTINGS");
    if (!overridden.isEmpty())
        return overridden;
    const QString installed = installedData(QStringLiteral("settings.xml"));
    return installed.isEmpty() ? QStringLiteral(SOFTPHONE_SETTINGS_FILE) : installed;
}

QString Bundle::resourcesPath()
{
    const QString overridden = qEnvironmentVariable("SOFTPHONE_RESOURCES");
    if (!overridden.isEmpty())
        return overridden;
    const QString installed = installedData(QStringLiteral("resources"));
    return installed.isEmpty() ? QStringLiteral(SOFTPHONE_SOURCE_DIR) + QStringLiteral("/resources") : installed;
}

} // namespace platform
