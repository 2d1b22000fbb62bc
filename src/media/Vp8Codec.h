#pragma once
// One VP8 codec instance over libvpx: I420 pictures encoded in real time with a key frame at the
// first frame and every 75th, each compressed frame cut into RTP payloads of at most the MTU that
// start with a one-byte payload descriptor; received payloads of one frame reassembled and
// decoded back to I420.
#include "media/CodecStatus.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

namespace media {

class Vp8Codec {
public:
    static constexpr int kPayloadType = 121;
    static constexpr int kClockRate = 90000;
    static constexpr int kKeyFrameInterval = 75;
    static constexpr int kMaxKeyFrameDistance = 300;
    static constexpr int kDefaultMtu = 1400;
    // Descriptor bits (RFC 7741).
    static constexpr uint8_t kExtension = 0x80;
    static constexpr uint8_t kNonReference = 0x20;
    static constexpr uint8_t kStartOfPartition = 0x10;

    struct Params {
        int width = 640;
        int height = 480;
        int fps = 30;
        int averageBitrate = 1024000; // bit/s
        int maxBitrate = 1024000;
        int mtu = kDefaultMtu;
        bool tablet = false; // two encoder threads and a slower, better speed
        bool encode = true;
        bool decode = true;
    };

    // What decoding one frame told about the stream.
    struct DecodeEvents {
        bool formatChanged = false;
        bool keyFrameMissing = false;
        bool keyFrameFound = false;
    };

    // The encoding name "VP8" in any case.
    static int test(const QByteArray& encodingName);
    // Where the frame data of a received payload starts after its descriptor; -1 when the
    // payload ends inside the descriptor.
    static int descriptorLength(const uint8_t* payload, int size);
    // I420 bytes of a picture, rows without gaps.
    static int i420Size(int width, int height);

    Vp8Codec();
    ~Vp8Codec();
    Vp8Codec(const Vp8Codec&) = delete;
    Vp8Codec& operator=(const Vp8Codec&) = delete;

    int open(const Params& params);
    void close();
    bool isOpen() const;
    const Params& params() const { return m_params; }
    // The target given to libvpx, kbit/s: 92 % of the average bit rate.
    int targetKbps() const;
    int threads() const;
    int cpuUsed() const;

    // One I420 picture at the encoded size into RTP payloads; keyFrame tells what was sent.
    // Nothing out (libvpx dropped the frame) is a success with no payloads.
    int encode(const uint8_t* i420, int size, bool forceKeyFrame, QList<QByteArray>* payloads, bool* keyFrame);
    // Cuts one compressed frame into payloads (the packetizer on its own).
    QList<QByteArray> packetize(const QByteArray& frame, bool keyFrame) const;
    quint32 frameCounter() const { return m_frames; }

    // Every payload of one frame, in order; out gets the I420 picture (empty when none came).
    int decode(const QList<QByteArray>& payloads, QByteArray* picture, DecodeEvents* events);
    int decodedWidth() const { return m_decodedWidth; }
    int decodedHeight() const { return m_decodedHeight; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    Params m_params;
    quint32 m_frames = 0;
    int m_decodedWidth = 0;
    int m_decodedHeight = 0;
};

} // namespace media
