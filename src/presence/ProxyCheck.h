#pragma once
// Whom a request from outside speaks for. Where it came from is what the socket saw (the stack's
// fromAccountServer: the account's proxy or registrar); the Via and From it carries are what the
// sender wrote, so only the identity the account's server asserts names the sender.
#include "stack/Types.h"

#include <QString>

namespace presence {

// The watcher a SUBSCRIBE from the server speaks for: the P-Asserted-Identity the server gives
// it, else From (the watcher rules and the user decide on it).
QString assertedIdentity(const stack::IncomingRequest& request);

} // namespace presence
