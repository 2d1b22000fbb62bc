#pragma once
// Whom the engine believes an out-of-dialog request or a server command. The network proves only
// where a request came from (the stack's fromAccountServer: the account's registrar or proxy);
// From and Via are written by the sender, so any customer of the same server can name the server
// there. Within what the server relays, the sender is the identity the server asserts for it
// (P-Asserted-Identity), and a command or a voicemail count is the operator's only when that
// identity is the party the settings name for it.
#include "stack/Types.h"

#include <QVariantMap>

namespace sip {

class SipAccountTable;

// Keys SipMessageChannel adds to an incoming MESSAGE's context.
inline const QString kSourceContextKey = QStringLiteral("source"); // "address:port" it came from
// The identity the account's server asserts for the sender; absent when the message did not come
// from the account's server or the server asserted none.
inline const QString kServerIdentityContextKey = QStringLiteral("serverIdentity");

// Whether identity is the operator's party named by a setting ("sip:vm@host", "vm@host", or a
// user alone such as "*97", which is then on the account's server host), or the account's server
// itself (its host without a user). Ports are not compared: the server relays from its own.
bool isOperatorIdentity(const QString& identity, const QString& named, const QVariantMap& accountSettings);

// An out-of-dialog message-summary NOTIFY: from the account's server, asserted by it as the
// voicemail server ("vmNumber", or the server itself) or as the account itself (the mailbox).
bool isFromVoicemailServer(const stack::IncomingRequest& request, const SipAccountTable* accounts);

// The sender of a server command (the context of an incoming MESSAGE, "pj_accId" its account):
// asserted by the account's server as its command server (the setting "commandServer", or the
// server itself without it), or the message came straight from the socket address of a
// "commandServer" with a numeric host.
bool isServerCommandSender(const QVariantMap& context);

} // namespace sip
