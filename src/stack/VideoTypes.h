#pragma once
// Value types of a call's video: the codecs of the video line, what we offer on it and what was
// agreed, and the picture a stream sends.
#include "stack/DtlsSdp.h"
#include "stack/IceSdp.h"
#include "stack/MediaTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace stack {

// Size, rate and bit rate our encoder is given.
struct VideoParams {
    int width = 176;
    int height = 144;
    int fps = 15;
    int bitrate = 256000; // bit/s
    bool operator==(const VideoParams& o) const = default;
};

// The video codecs in the engine's default order and payload types: VP8 121, H.264 in
// packetization mode 0 (116) and 1 (117). H.264 rows differ by their packetization mode.
QList<CodecSpec> defaultVideoCodecs();
// Whether two video codecs are the same on the wire (name, clock rate and for H.264 the
// packetization mode).
bool sameVideoCodec(const CodecSpec& a, const CodecSpec& b);
// "VP8/121", "H264/116": how the codec policy names video codecs.
QString videoCodecId(const CodecSpec& codec);
// The value of one fmtp parameter ("profile-level-id"), empty when absent; names match without
// regard to case.
QString fmtpValue(const QString& fmtp, const QString& name);

// The video line of our offer or answer.
struct LocalVideo {
    bool enabled = false; // a live line; false writes a port-0 line when the session had one
    int port = 0;
    int rtcpPort = 0;
    QList<CodecSpec> codecs = defaultVideoCodecs();
    MediaDirection direction = MediaDirection::SendRecv;
    // The line's own c= when it differs from the session's (its ICE default candidate).
    QString address;
    // Encryption follows the audio line's; the keys, ICE session and fingerprint are the line's own.
    QList<CryptoAttribute> crypto;
    IceDescription ice;
    QString dtlsFingerprint;
    DtlsSetup dtlsSetup = DtlsSetup::ActPass;
};

// The peer's video line.
struct RemoteVideo {
    bool found = false;
    int index = -1; // among the m= lines
    QString address;
    int port = 0;
    int rtcpPort = 0;
    QString protocol;
    QList<CodecSpec> codecs;
    MediaDirection direction = MediaDirection::SendRecv;
    QList<CryptoAttribute> crypto;
    IceDescription ice;
    DtlsRemote dtls;
};

// The outcome of one exchange for the video line.
struct VideoNegotiation {
    bool present = false; // the session has a video line (live or refused)
    bool ok = false; // a live line with a common codec
    QList<CodecSpec> codecs; // the first is sent
    QString remoteAddress;
    int remotePort = 0;
    int remoteRtcpPort = 0;
    int localPort = 0;
    MediaDirection direction = MediaDirection::Inactive; // ours
    int index = -1; // of the line among the m= lines
    bool srtp = false; // SDES keys
    CryptoAttribute sendKey; // ours
    CryptoAttribute recvKey; // the peer's
    DtlsKeying dtls;
    IceDescription remoteIce;

    // Its pictures travel encrypted.
    bool encrypted() const { return srtp || dtls.on; }
    CodecSpec codec() const { return codecs.isEmpty() ? CodecSpec() : codecs.first(); }
    bool active() const { return ok && direction != MediaDirection::Inactive; }
};

// One decoded or captured picture, I420 without gaps between rows.
struct VideoFrame {
    int width = 0;
    int height = 0;
    QByteArray i420;
    bool local = false; // our own camera (the preview), else the peer's picture
};

// Where a call's pictures go; called on a media thread.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void onFrame(const VideoFrame& frame) = 0;
};

// A capture device as the engine numbers them: 0 the renderer, then each camera, the test
// pattern last.
struct VideoDeviceInfo {
    int index = -1;
    QString name;
    QString driver;
    bool capture = false;
    bool render = false;
};

// What a call's video stream did so far.
struct VideoStatistics {
    bool running = false;
    QString codec;
    int payloadType = -1; // of the codec sent and received
    int clockRate = 0;
    MediaDirection direction = MediaDirection::Inactive;
    int sentWidth = 0, sentHeight = 0;
    int receivedWidth = 0, receivedHeight = 0;
    float sentFps = 0, receivedFps = 0;
    quint64 framesShown = 0; // decoded pictures that reached the sink side
    quint64 previewFrames = 0;
    quint64 rtpReceived = 0;
    quint64 rtpSent = 0;
    qint64 rtpLost = 0; // cumulative, as RTP counts it
    quint64 rtpDuplicated = 0;
    quint64 rtpDiscarded = 0;
    int keyFrameRequestsSent = 0;
    bool srtp = false; // SDES or DTLS-SRTP agreed
    bool srtpKeyed = false; // and the keys are in use
    QString srtpSuite;
    QString iceState; // empty without ICE
    QString icePair;
};

} // namespace stack
