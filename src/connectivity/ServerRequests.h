#pragma once
// Rules shared by the requests this folder sends to the operator's servers.
#include <QUrl>

namespace connectivity {

// Whether a request carrying a password may go to this address: https, or plain http when the
// build allows it or the server is this machine.
bool mayCarryPassword(const QUrl& url);

} // namespace connectivity
