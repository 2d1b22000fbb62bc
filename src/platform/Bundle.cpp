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

QString Bundle::settingsFile()
{
    const QString overridden = qEnvironmentVariable("SOFTPHONE_SETTINGS");
    return overridden.isEmpty() ? QStringLiteral(SOFTPHONE_SETTINGS_FILE) : overridden;
}

QString Bundle::resourcesPath()
{
    const QString overridden = qEnvironmentVariable("SOFTPHONE_RESOURCES");
    if (!overridden.isEmpty())
        return overridden;
    return QStringLiteral(SOFTPHONE_SOURCE_DIR) + QStringLiteral("/resources");
}

} // namespace platform
