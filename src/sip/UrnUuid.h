#pragma once
// The RFC 5626 instance URN of an account's instance identifier (32 hexadecimal characters or
// more), as the Contact's "+sip.instance" and the web API's device header carry it.
#include <QString>

namespace sip {

class UrnUuid {
public:
    // "<urn:uuid:8-4-4-4-12>" of the first 32 characters, their case kept; empty (logged) for a
    // shorter identifier.
    static QString formUrnUuidRFC5626(const QString& identifier);
    // text prefixed with pad (repeated from padStart) up to length; longer text unchanged.
    static QString stringByPaddingTheLeftToLength(const QString& text, int length, const QString& pad, int padStart);
};

} // namespace sip
