#pragma once
// SIP addresses as the engine reads them: a SIP or SIPS URI, or a name-address with its display
// name, split with belle-sip's own parser. Pure functions: callable from any thread.
#include "stack/Types.h"

#include <QString>
#include <optional>

namespace stack {

struct SipAddress {
    QString displayName; // without quotes; empty when the text has none
    QString uri; // the URI alone, as belle-sip writes it
    QString scheme; // "sip" or "sips"
    QString user;
    QString host;
    int port = 0; // 0 when the URI names none
    HeaderList parameters; // URI parameters in their order; a flag has an empty value

    QString parameter(const QString& name) const; // empty when absent
    QString transport() const { return parameter(QStringLiteral("transport")); }
};

// True for a bare sip: or sips: URI; false for other schemes, name-addresses, garbage and "".
bool isSipUri(const QString& text);

// A name-address ("Alice" <sip:alice@example.com>, Alice <sip:...>) or a bare SIP URI; nothing
// when the text does not parse or its URI is not sip: or sips:.
std::optional<SipAddress> parseSipAddress(const QString& text);

// A numeric "address:port" in one spelling, so that two spellings of one socket address compare
// equal: IPv4-mapped IPv6 as IPv4, IPv6 in brackets and compressed. Empty when the text is no
// IP address with a port.
QString normalizedHostPort(const QString& text);
// The same spelling of an address and a port; empty for a null address.
QString hostPort(const QString& address, int port);

} // namespace stack
