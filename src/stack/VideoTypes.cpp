/*
 * Holds the default video codec table and the test for whether two entries mean the same codec,
 * which reads H.264's packetization mode out of the fmtp text.
 */
#include "stack/VideoTypes.h"

#include <QStringList>

namespace stack {

QList<CodecSpec> defaultVideoCodecs()
{
    return {
        {QStringLiteral("VP8"), 90000, 1, 121, QString(), 90000},
        {QStringLiteral("H264"), 90000, 1, 116, QStringLiteral("profile-level-id=42000A;packetization-mode=0"), 90000},
        {QStringLiteral("H264"), 90000, 1, 117, QStringLiteral("profile-level-id=42000A;packetization-mode=1"), 90000},
    };
}

QString fmtpValue(const QString& fmtp, const QString& name)
{
    for (const QString& part : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // In "profile-level-id=42000A;packetization-mode=1" the second part gives "1" for
        // packetization-mode. The value runs to the end of its part, so a further = inside it is
        // kept.
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return part.section(QLatin1Char('='), 1).trimmed();
    }
    return {};
}

bool sameVideoCodec(const CodecSpec& a, const CodecSpec& b)
{
    if (a.name.compare(b.name, Qt::CaseInsensitive) != 0 || a.rtpClockRate != b.rtpClockRate)
        return false;
    if (a.name.compare(QLatin1String("H264"), Qt::CaseInsensitive) != 0)
        return true;
    const auto mode = [](const CodecSpec& c) {
        const QString v = fmtpValue(c.fmtp, QStringLiteral("packetization-mode"));
        // A missing packetization-mode counts as 0, so H264 without fmtp matches the default entry
        // 116 and not 117.
        return v.isEmpty() ? 0 : v.toInt();
    };
    return mode(a) == mode(b);
}

QString videoCodecId(const CodecSpec& codec) { return QStringLiteral("%1/%2").arg(codec.name).arg(codec.payloadType); }

} // namespace stack
