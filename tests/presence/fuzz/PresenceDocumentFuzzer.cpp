// libFuzzer target of the presence document readers: each input is a NOTIFY body whose first
// line is its Content-Type. The body goes through our own reader (multipart split, PIDF and RLMI
// over libxml2) and through the stack's PIDF reader. Built with clang only (the "fuzz" preset);
// run by scripts/fuzz presence-document.
#include "presence/PresenceSipPjNotify.h"
#include "presence/SipXMLParser.h"
#include "stack/PresenceDocument.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString type = QString::fromUtf8(newline < 0 ? input : input.left(newline)).trimmed();
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    static const presence::SipXMLParser parser({}, [](const QString& user) { return user; });
    for (const QString& document : presence::PresenceSipPjNotify::documentsOf(type, QString::fromUtf8(body))) {
        (void)parser.read(document.toUtf8(), 0);
        (void)presence::SipXMLParser::listResources(document.toUtf8());
    }
    stack::PresenceInfo info;
    (void)stack::readPresenceBody(type, body, &info);
    return 0;
}
