/*
 * Reads the always-online settings afresh on each call, so a changed user default takes effect
 * with the next request. Address and proxy go through settingOr, while the service credential
 * comes from the build alone.
 */
#include "connectivity/AlwaysOnSettings.h"

#include "connectivity/ConnectivityBuildInfo.h"
#include "platform/UserDefaults.h"

namespace connectivity {

namespace {

QString settingOr(const QString& key, const QString& fallback)
{
    const QString value = platform::UserDefaults::standard().string(key);
    // A stored empty string counts as not set.
    return value.isEmpty() ? fallback : value;
}

} // namespace

bool AlwaysOnSettings::alwaysOnMode()
{
    return platform::UserDefaults::standard().integer(QStringLiteral("useMultitasking")) == kAlwaysOnMode;
}

QString AlwaysOnSettings::serverUrl()
{
    QString url = settingOr(QStringLiteral("alwaysOn.serverUrl"), QStringLiteral(SOFTPHONE_AON_SERVER));
    // Callers append paths that begin with "/", so "host//" is cut down to "host" first.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString AlwaysOnSettings::serviceUser() { return QStringLiteral(SOFTPHONE_AON_USER); }

QString AlwaysOnSettings::servicePassword() { return QStringLiteral(SOFTPHONE_AON_PASSWORD); }

QString AlwaysOnSettings::outboundProxy()
{
    return settingOr(QStringLiteral("alwaysOn.outboundProxy"), QStringLiteral(SOFTPHONE_AON_OUTBOUND_PROXY));
}

} // namespace connectivity
