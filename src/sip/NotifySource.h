#pragma once
// Whom the engine believes an out-of-dialog request or a server command: only the server of the
// account it is for.
#include "stack/Types.h"

#include <QVariantMap>

namespace sip {

class SipAccountTable;

// The From host is the host of the account's "server" or of its voicemail address ("vmNumber"
// when that is a SIP address). The From header is what the peer claims: the stack does not hand
// us the packet's source address. No account, no settings or no From: false.
bool isFromAccountServer(const stack::IncomingRequest& request, const SipAccountTable* accounts);

// Whether the address's host is the host of the account's "server" (case-insensitive).
bool isAccountServerAddress(const QString& address, const QVariantMap& accountSettings);

} // namespace sip
