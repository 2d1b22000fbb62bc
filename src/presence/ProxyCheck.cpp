/*
 * Picks the watcher's identity for a request, using From only when the server asserted none.
 */
#include "presence/ProxyCheck.h"

namespace presence {

QString assertedIdentity(const stack::IncomingRequest& request)
{
    const QString asserted = stack::serverAssertedIdentity(request);
    return asserted.isEmpty() ? request.from : asserted;
}

} // namespace presence
