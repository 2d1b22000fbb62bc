#pragma once
// One Opus codec instance: 20 ms packets at 48000 Hz mono by default, the peer's fmtp turned
// into encoder settings, and a packet of several frames decoded once, when its first frame
// arrives.
#include "media/CodecStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace media {

// fmtp parameters in the order written ("a=1;b=2").
using FmtpList = QList<std::pair<QByteArray, QByteArray>>;
FmtpList parseFmtp(const QByteArray& text);
QByteArray formatFmtp(const FmtpList& list);

class OpusCodec {
public:
    static constexpr int kPayloadType = 120;
    static constexpr int kClockRate = 48000;
    // 120 ms at 48000 Hz: the longest packet Opus makes.
    static constexpr int kMaxPacketSamples = 5760;
    static constexpr int kMaxFramesPerPacket = 48;

    struct Params {
        int clockRate = kClockRate;
        int channels = 1;
        int averageBitrate = 9000;
        int maxBitrate = 14000;
        int maxRxFrameBytes = 0;
        int frameMs = 20;
        int pcmBits = 16;
        int payloadType = kPayloadType;
        int framesPerPacket = 1;
        bool vad = false;
        bool plc = true;
        FmtpList encoderFmtp; // what the peer asked of our encoder
        FmtpList decoderFmtp; // what we ask, written in our SDP
    };

    // The defaults with the decoder fmtp of the rule below.
    static Params defaults();
    // "useinbandfec=0" without concealment, "usedtx=1" with VAD, always "stereo=0", and the
    // clock rate as "maxcodedaudiobandwidth" below 48000.
    static FmtpList decoderFmtp(const Params& params);
    // Encoding name (any case) "opus" at 8000, 12000, 16000, 24000 or 48000 Hz.
    static int test(const QString& encodingName, int clockRate);
    // An opus library error as a stack status.
    static int toStatus(int opusError);

    OpusCodec();
    ~OpusCodec();
    OpusCodec(const OpusCodec&) = delete;
    OpusCodec& operator=(const OpusCodec&) = delete;

    int open(const Params& params);
    void close();
    // Every frame refers to the whole packet; its tag tells which frame and which packet.
    int parse(const uint8_t* packet, int length, unsigned timestamp, CodedFrame* frames, int room, int* count);
    int decode(const CodedFrame& frame, int16_t* pcm, int roomBytes, int* pcmBytes);
    int encode(const int16_t* pcm, int pcmBytes, unsigned timestamp, uint8_t* out, int room, CodedFrame* coded);
    int recover(int16_t* pcm, int roomBytes, int* pcmBytes);

    bool isOpen() const { return m_encoderReady && m_decoderReady; }
    int clockRate() const { return m_clockRate; }
    // What the encoder was set to (the library's view); -1 when it is not open.
    int encoderBitrate() const;
    int encoderBandwidth() const;
    int encoderInbandFec() const;
    int encoderDtx() const;
    // Whole packets decoded so far.
    int packetsDecoded() const { return m_packetsDecoded; }

private:
    void applyEncoderFmtp(const FmtpList& fmtp);
    int encoderSetting(int request) const;

    int m_bytesPerSample = 2;
    int m_clockRate = 0;
    bool m_encoderReady = false;
    bool m_decoderReady = false;
    std::vector<uint8_t> m_encoder, m_decoder;
    std::vector<int16_t> m_buffer;
    int m_decodedBytes = 0;
    int m_samplesPerFrame = 0;
    unsigned m_bufferTag = 0;
    int m_packetsDecoded = 0;
};

} // namespace media
