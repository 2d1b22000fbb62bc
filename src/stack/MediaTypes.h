#pragma once
// Small value types shared by the SDP negotiation and the media streams.
#include <QByteArray>
#include <QList>
#include <QString>

namespace stack {

enum class MediaDirection { Inactive = 0, SendOnly = 1, RecvOnly = 2, SendRecv = 3 };

// "sendrecv", "sendonly", "recvonly", "inactive".
QString directionName(MediaDirection direction);
MediaDirection directionFromName(const QString& name, MediaDirection fallback = MediaDirection::SendRecv);
// The direction seen from the other end (sendonly <-> recvonly).
MediaDirection reversed(MediaDirection direction);
// What both ends allow.
MediaDirection intersect(MediaDirection a, MediaDirection b);
inline bool sends(MediaDirection d) { return d == MediaDirection::SendOnly || d == MediaDirection::SendRecv; }
inline bool receives(MediaDirection d) { return d == MediaDirection::RecvOnly || d == MediaDirection::SendRecv; }

// What the engine sets for a codec beside its place in the order.
struct CodecParams {
    bool plc = true; // packet-loss concealment on our decoder
    bool vad = false; // voice activity detection / DTX on our encoder
    QString fmtp; // what our decoder takes, written in our SDP; empty: the codec's own
    QString encoderFmtp; // added to what the peer asked of our encoder
    int bitrate = 0; // bit/s sent; 0: the layer's default
    int ptime = 0; // ms of audio per packet we ask for; 0: 20
    bool operator==(const CodecParams& o) const = default;
};

// One audio codec as it appears on an m= line. rtpClockRate is the rtpmap rate (8000 for G722),
// sampleRate the audio rate the codec works at (16000 for G722).
struct CodecSpec {
    QString name;
    int rtpClockRate = 8000;
    int channels = 1;
    int payloadType = -1;
    QString fmtp;
    int sampleRate = 0;
    CodecParams params = {};

    int audioRate() const { return sampleRate > 0 ? sampleRate : rtpClockRate; }
    bool sameCodec(const CodecSpec& other) const;
    // "PCMU/8000/1", the form the codec policy names codecs by.
    QString id() const;
    bool operator==(const CodecSpec& o) const = default;
};

// The codecs the installed mediastreamer2 offers, in the engine's default priority order, with
// the engine's payload types (opus 120, G729 18, static types for the rest).
QList<CodecSpec> defaultAudioCodecs();
// telephone-event at an RTP clock rate: 101 for 8000 Hz, 102 for 48000 Hz, 103 for 16000 Hz.
CodecSpec telephoneEventCodec(int rtpClockRate = 8000);
// Finds a codec of the default table by "PCMU/8000/1" or by encoding name alone.
[[nodiscard]] bool findDefaultCodec(const QString& idOrName, CodecSpec* out);

// A call's media as the engine reports it.
enum class MediaStatus { None = 0, Active = 1, LocalHold = 2, RemoteHold = 3 };

enum class SrtpPolicy { Disabled = 0, Optional = 1, Mandatory = 2 };

// SDES keys travel in the SDP, readable by whoever reads the signalling: an account that requires
// secure signalling for them offers and takes none over signalling that is not; any other
// account uses them over every transport, as the peers of plain UDP and TCP expect.
SrtpPolicy sdesPolicy(SrtpPolicy account, bool secureSignallingRequired, bool signallingSecure);

// One a=crypto line: tag, suite name and key parameters ("inline:<base64>").
struct CryptoAttribute {
    int tag = 1;
    QString suite;
    QString keyParams;

    // The base64 key without "inline:" and lifetime/MKI parts.
    QString inlineKey() const;
    bool operator==(const CryptoAttribute& o) const = default;
};

// Suites we can key mediastreamer2 with, in our preference order.
QStringList supportedCryptoSuites();
bool isSupportedCryptoSuite(const QString& suite);
// Bytes of master key and salt the suite needs (30 or 46).
int cryptoKeyLength(const QString& suite);
// A fresh random master key and salt for the suite, as "inline:<base64>".
QString generateCryptoKeyParams(const QString& suite);

} // namespace stack
