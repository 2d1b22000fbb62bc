#pragma once
// Whether a request from outside came to us through the account's own proxy or registrar: the
// top Via (the hop that sent it to us) must be the account's server. Requests that arrive
// straight from elsewhere may carry any From they like.
#include "stack/Types.h"

#include <QString>

namespace presence {

// server: "host" or "host:port" (a "sip:" prefix is allowed); without a port any port matches.
bool cameThroughServer(const stack::IncomingRequest& request, const QString& server);

// The watcher a trusted request speaks for: its P-Asserted-Identity when it has one, else From.
QString assertedIdentity(const stack::IncomingRequest& request);

} // namespace presence
