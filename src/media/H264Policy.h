#pragma once
// How an H.264 codec is prepared before it opens: the encoder's size and bit rate come from the
// engine's list of allowed sizes (the last row within the peer's profile and level), the
// decoder's from our own level, and the x264 encoder is set up for low delay and low cost.
#include "media/CodecStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace media {

// One side's picture: size, frame rate and bit rates.
struct VideoFormat {
    int width = 0;
    int height = 0;
    int fpsNum = 15;
    int fpsDen = 1;
    int avgBitrate = 0;
    int maxBitrate = 0;
};

struct H264CodecParams {
    bool encode = true;
    bool decode = true;
    VideoFormat encoded;
    VideoFormat decoded;
    QString encoderFmtp; // the peer's
    QString decoderFmtp; // ours
    int mtu = 1400;
    bool ignoreFmtp = false;
};

// An H.264 fmtp as the stack reads it; profile-level-id must be six hex digits of a known level.
struct H264Fmtp {
    int profile = 66;
    int constraints = 0;
    int level = 10;
    int packetizationMode = 0;
    int maxMbps = 0;
    int maxFs = 0;
    int maxCpb = 0;
    int maxDpb = 0;
    int maxBr = 0; // kbit/s
    QByteArray spropParameterSets;
};
// 0 or the parser's failure status.
int parseH264Fmtp(const QString& fmtp, H264Fmtp* out);

// The encoder setup of the pre-open step.
struct H264EncoderSetup {
    int width = 0;
    int height = 0;
    int bitrate = 0; // the encoded maximum bit rate
    int tolerance = 0;
    int minRate = 0;
    int maxRate = 0;
    int bufferSize = 0;
    int initialOccupancy = 0;
    int timeBaseNum = 1;
    int timeBaseDen = 15;
    int rtpPayloadSize = 0;
    int profileIdc = 66;
    bool constrained = false;
    int level = 10;
    int threads = 1;
    QString x264Profile; // "main" or "baseline"
    QString preset = QStringLiteral("ultrafast");
    QString tune = QStringLiteral("zerolatency");
    int sliceMaxSize = 0;
    QString weightp = QStringLiteral("none");
    int dct8x8 = -1;
    int fastPskip = 1;
};

class H264Policy {
public:
    static constexpr float kBitrateTolerance = 0.1f;

    // The size list applied to the encoding side, our level to the decoding side.
    static int applyFmtp(H264CodecParams* params);
    // The pre-open step: fmtp parsed and checked, the policy applied, the encoder setup made.
    static int preopen(H264CodecParams* params, H264EncoderSetup* encoder, H264Fmtp* remote);
    // The highest size a level allows at a frame rate, in the shape of the given size.
    static void highestResolution(const H264Fmtp& level, const VideoFormat& shape, int* width, int* height);
    // Our own level sizes the decoder: the largest picture and bit rate it allows.
    static int sizeDecoder(H264CodecParams* params);
};

} // namespace media
