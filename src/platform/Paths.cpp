#include "platform/Paths.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}
} // namespace

QString Paths::dataRoot()
{
    QString root = qEnvironmentVariable("SOFTPHONE_HOME");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
            + Bundle::identifier();
    return ensured(QDir::cleanPath(root));
}

QString Paths::library() { return ensured(dataRoot() + QStringLiteral("/Library")); }
QString Paths::caches() { return ensured(library() + QStringLiteral("/Caches")); }
QString Paths::preferences() { return ensured(library() + QStringLiteral("/Preferences")); }
QString Paths::documents() { return ensured(dataRoot() + QStringLiteral("/Documents")); }

} // namespace platform
