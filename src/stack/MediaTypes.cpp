/*
 * Maps SDP words and key lines to the value types and back, and holds the codec table. A direction
 * is a pair of bits, so combining two is plain arithmetic. The table is rebuilt on each call and
 * searched by the ids the codec entries derive from themselves. For SDES, the suite name alone
 * decides how many random bytes go into a fresh key. Nothing here keeps state between calls.
 */
#include "stack/MediaTypes.h"

#include <QRandomGenerator>
#include <QStringList>

namespace stack {

QString directionName(MediaDirection direction)
{
    switch (direction) {
    case MediaDirection::SendOnly: return QStringLiteral("sendonly");
    case MediaDirection::RecvOnly: return QStringLiteral("recvonly");
    case MediaDirection::SendRecv: return QStringLiteral("sendrecv");
    case MediaDirection::Inactive: break;
    }
    return QStringLiteral("inactive");
}

MediaDirection directionFromName(const QString& name, MediaDirection fallback)
{
    // The match is case-sensitive: "SendRecv" yields the fallback.
    if (name == QLatin1String("sendrecv"))
        return MediaDirection::SendRecv;
    if (name == QLatin1String("sendonly"))
        return MediaDirection::SendOnly;
    if (name == QLatin1String("recvonly"))
        return MediaDirection::RecvOnly;
    if (name == QLatin1String("inactive"))
        return MediaDirection::Inactive;
    return fallback;
}

MediaDirection reversed(MediaDirection direction)
{
    if (direction == MediaDirection::SendOnly)
        return MediaDirection::RecvOnly;
    if (direction == MediaDirection::RecvOnly)
        return MediaDirection::SendOnly;
    return direction;
}

MediaDirection intersect(MediaDirection a, MediaDirection b)
{
    // SendOnly is bit 1 and RecvOnly bit 2: 3 & 1 gives SendOnly, 1 & 2 gives Inactive. Both
    // arguments must be seen from the same end, so a peer's direction goes through reversed()
    // first.
    return static_cast<MediaDirection>(static_cast<int>(a) & static_cast<int>(b));
}

bool CodecSpec::sameCodec(const CodecSpec& other) const
{
    // Opus matches whatever its channel count, since "/2" on the wire and 1 in an id mean the same
    // codec.
    return name.compare(other.name, Qt::CaseInsensitive) == 0 && rtpClockRate == other.rtpClockRate
        && (channels == other.channels || name.compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0);
}

QString CodecSpec::id() const
{
    // opus is written "/48000/2" on the wire but sent mono, and policies name it "opus/48000/1".
    const bool opus = name.compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0;
    // Uses the audio rate, not the rtpmap rate: G722 becomes "G722/16000/1" although its RTP clock
    // is 8000.
    return QStringLiteral("%1/%2/%3").arg(name).arg(audioRate()).arg(opus ? 1 : channels);
}

QList<CodecSpec> defaultAudioCodecs()
{
    // opus is always "/48000/2" on the wire; it is sent mono.
    return {
        {QStringLiteral("opus"), 48000, 2, 120, QStringLiteral("stereo=0"), 48000},
        {QStringLiteral("G729"), 8000, 1, 18, QStringLiteral("annexb=no"), 8000},
        {QStringLiteral("PCMU"), 8000, 1, 0, QString(), 8000},
        {QStringLiteral("PCMA"), 8000, 1, 8, QString(), 8000},
        {QStringLiteral("G722"), 8000, 1, 9, QString(), 16000},
        {QStringLiteral("GSM"), 8000, 1, 3, QString(), 8000},
        {QStringLiteral("speex"), 8000, 1, 97, QStringLiteral("vbr=on"), 8000},
    };
}

CodecSpec telephoneEventCodec(int rtpClockRate)
{
    // Any rate other than 48000 or 16000 falls back to 101 at 8000 Hz, so 44100 does too.
    const int pt = rtpClockRate == 48000 ? 102 : rtpClockRate == 16000 ? 103 : 101;
    const int rate = (pt == 101) ? 8000 : rtpClockRate;
    return {QStringLiteral("telephone-event"), rate, 1, pt, QStringLiteral("0-15"), rate};
}

bool findDefaultCodec(const QString& idOrName, CodecSpec* out)
{
    // The first match in priority order wins; without one, out stays untouched.
    for (const CodecSpec& c : defaultAudioCodecs()) {
        if (c.id().compare(idOrName, Qt::CaseInsensitive) == 0 || c.name.compare(idOrName, Qt::CaseInsensitive) == 0) {
            if (out)
                *out = c;
            return true;
        }
    }
    return false;
}

SrtpPolicy sdesPolicy(SrtpPolicy account, bool secureSignallingRequired, bool signallingSecure)
{
    // Mandatory also turns into Disabled here, with no error reported.
    return (!secureSignallingRequired || signallingSecure) ? account : SrtpPolicy::Disabled;
}

QString CryptoAttribute::inlineKey() const
{
    QString k = keyParams;
    // "inline:abc|2^20|1:4" becomes "abc"; a value without the prefix is accepted as it is.
    if (k.startsWith(QLatin1String("inline:")))
        k = k.mid(7);
    const int cut = k.indexOf(QLatin1Char('|'));
    if (cut >= 0)
        k = k.left(cut);
    return k;
}

QStringList supportedCryptoSuites()
{
    return {QStringLiteral("AES_CM_128_HMAC_SHA1_80"), QStringLiteral("AES_CM_128_HMAC_SHA1_32"),
            QStringLiteral("AES_256_CM_HMAC_SHA1_80"), QStringLiteral("AES_256_CM_HMAC_SHA1_32")};
}

bool isSupportedCryptoSuite(const QString& suite) { return supportedCryptoSuites().contains(suite); }

// Tests just the prefix, so an unknown suite gets 30; check isSupportedCryptoSuite() first.
int cryptoKeyLength(const QString& suite)
{
    // Master key plus 14-byte salt: 16 + 14 for AES-128, 32 + 14 for AES-256.
    return suite.startsWith(QLatin1String("AES_256")) ? 46 : 30;
}

QString generateCryptoKeyParams(const QString& suite)
{
    const int length = cryptoKeyLength(suite);
    QByteArray key(length, '\0');
    // system() draws from the operating system's secure generator, which key material needs; a
    // seeded generator would be predictable.
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        key[i] = static_cast<char>(rng->bounded(256));
    return QStringLiteral("inline:") + QString::fromLatin1(key.toBase64());
}

} // namespace stack
