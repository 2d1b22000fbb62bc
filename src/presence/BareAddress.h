#pragma once
// The key of every presence set and map: "user@host" of a SIP address, without scheme, display
// name, port or parameters. The domain is kept, so two users of one name on two servers stay two.
#include <QString>

namespace presence {

// Empty for text that is not a sip: or sips: address; "user@host" (host lowercased) otherwise.
QString bareAddress(const QString& address);

} // namespace presence
