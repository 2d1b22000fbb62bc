/*
 * Judges an address by its scheme, and for http also by build flag or host; any other scheme, even
 * an empty one, is refused.
 */
#include "connectivity/ServerRequests.h"

#include "platform/NetworkReachability.h"
#include "webapi/WebAPIBuildInfo.h"

namespace connectivity {

bool mayCarryPassword(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http")
        && (OPERATOR_WEBAPI_ALLOW_HTTP != 0 || platform::NetworkReachability::isLoopbackHost(url.host()));
}

} // namespace connectivity
