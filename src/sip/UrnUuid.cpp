/*
 * Builds the instance URN by cutting the identifier at offsets 0, 8, 12, 16 and 20, and pads text
 * on the left with a repeating pattern.
 */
#include "sip/UrnUuid.h"

#include "core/Log.h"

namespace sip {

QString UrnUuid::formUrnUuidRFC5626(const QString& identifier)
{
    if (identifier.size() < 32) {
        LOGE("string must be at least 32 bytes long");
        return {};
    }
    return QStringLiteral("<urn:uuid:%1-%2-%3-%4-%5>")
        .arg(identifier.mid(0, 8), identifier.mid(8, 4), identifier.mid(12, 4), identifier.mid(16, 4),
             identifier.mid(20, 12));
}

QString UrnUuid::stringByPaddingTheLeftToLength(const QString& text, int length, const QString& pad, int padStart)
{
    if (text.size() >= length || pad.isEmpty())
        return text;
    QString prefix;
    const qsizetype n = pad.size();
    // Brings any padStart, negative too, into 0 to n-1. Text "7", length 4, pad "ab" and padStart
    // 1 give "bab7"; padStart -1 gives the same.
    const qsizetype start = ((padStart % n) + n) % n;
    const qsizetype missing = length - text.size();
    for (qsizetype i = 0; i < missing; ++i)
        prefix += pad.at((start + i) % n);
    return prefix + text;
}

} // namespace sip
