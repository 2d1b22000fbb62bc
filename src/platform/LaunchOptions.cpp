/*
 * Turns the command line into the launch state by loading the JSON object named after "--push".
 * Parsing stops at the first problem and leaves the payload empty, so error() tells a failed push
 * launch from an ordinary one.
 */
#include "platform/LaunchOptions.h"

#include "platform/PlatformLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {

LaunchOptions LaunchOptions::fromArguments(const QStringList& arguments)
{
    LaunchOptions options;
    const qsizetype at = arguments.indexOf(QStringLiteral("--push"));
    if (at < 0)
        return options;
    // With "--push" last, for example at index 1 of 2 arguments, no file name follows.
    if (at + 1 >= arguments.size()) {
        options.error_ = QStringLiteral("--push needs a JSON file");
        return options;
    }
    QFile file(arguments.at(at + 1));
    if (!file.open(QIODevice::ReadOnly)) {
        options.error_ = QStringLiteral("cannot read push payload %1: %2").arg(file.fileName(), file.errorString());
        return options;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Covers both broken JSON and valid JSON of another kind, such as an array.
    if (!document.isObject()) {
        options.error_
            = QStringLiteral("push payload %1 is not a JSON object: %2").arg(file.fileName(), parseError.errorString());
        return options;
    }
    // An empty object gives no error, yet launchedByPush() stays false because it tests for a
    // non-empty payload.
    options.remoteNotification_ = document.object().toVariantMap();
    return options;
}

QVariantMap LaunchOptions::toMap() const
{
    QVariantMap map;
    if (launchedByPush())
        map.insert(QStringLiteral("remoteNotification"), remoteNotification_);
    return map;
}

} // namespace platform
