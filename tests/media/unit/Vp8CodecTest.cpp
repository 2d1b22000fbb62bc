// Our VP8 codec: key frames at 0 and every 75th frame, payloads within the MTU with the
// descriptor, the received descriptor forms, and decoding back to I420.
#include "media/Vp8Codec.h"
#include "stack/VideoFilters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace media;

namespace {

// Settings for a small, fast stream. One I420 picture of this size is 176 * 144 * 3 / 2 = 38016
// bytes, the number the decoding tests compare against. Only the MTU varies between tests; fields
// not set here keep their defaults.
Vp8Codec::Params smallParams(int mtu = 1400)
{
    Vp8Codec::Params p;
    p.width = 176;
    p.height = 144;
    p.fps = 15;
    p.averageBitrate = p.maxBitrate = 256000;
    p.mtu = mtu;
    return p;
}

// The picture must have the size set in smallParams, since encode refuses input that is too short.
// The number n selects the picture of the test pattern.
QByteArray frame(quint64 n) { return stack::testPatternFrame(176, 144, n); }

} // namespace

TEST(Vp8Codec, KeyFramesAtZeroAndEverySeventyFifthFrameAndOnRequest)
{
    Vp8Codec codec;
    ASSERT_EQ(codec.open(smallParams()), status::kSuccess);
    std::vector<int> keys;
    // 160 frames are enough to pass 0, 75 and 150, with a requested key frame at 100 in between.
    for (int i = 0; i < 160; ++i) {
        const QByteArray in = frame(quint64(i));
        QList<QByteArray> payloads;
        bool key = false;
        ASSERT_EQ(
            codec.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), i == 100, &payloads, &key),
            status::kSuccess);
        if (key)
            keys.push_back(i);
    }
    // Frame 150 must still be a key frame although one was requested at 100, so the rhythm counts
    // from the open and not from the last key frame (that would give 175). Further key frames are
    // allowed, since only the presence of these four is checked.
    for (const int must : {0, 75, 100, 150})
        EXPECT_NE(std::find(keys.begin(), keys.end(), must), keys.end()) << must;
    EXPECT_EQ(codec.frameCounter(), 160u);
    // A new open starts the rhythm again.
    ASSERT_EQ(codec.open(smallParams()), status::kSuccess);
    EXPECT_EQ(codec.frameCounter(), 0u);
}

TEST(Vp8Codec, EncoderSettingsFollowTheDeviceClass)
{
    Vp8Codec codec;
    Vp8Codec::Params p;
    // The parameters are left at their defaults here, so the three values below belong to the
    // default size and bitrate on a device that is no tablet.
    ASSERT_EQ(codec.open(p), status::kSuccess);
    EXPECT_EQ(codec.targetKbps(), 920);
    EXPECT_EQ(codec.threads(), 1);
    EXPECT_EQ(codec.cpuUsed(), 10);
    p.tablet = true;
    ASSERT_EQ(codec.open(p), status::kSuccess);
    // A tablet gets a second thread and a lower cpu-used value. In libvpx a lower value spends
    // more time per frame for better quality.
    EXPECT_EQ(codec.threads(), 2);
    EXPECT_EQ(codec.cpuUsed(), 7);
}

TEST(Vp8Codec, PayloadsStayWithinTheMtuAndCarryTheDescriptor)
{
    Vp8Codec codec;
    ASSERT_EQ(codec.open(smallParams(1368)), status::kSuccess);
    // packetize only splits bytes, so any filler will do. Each payload gives one byte to the
    // descriptor, which leaves 1367 of 1368 for data: 1367 + 1367 + 266 = 3000, and the last
    // payload is 267 bytes long.
    const QByteArray compressed(3000, 'x');
    for (const bool key : {true, false}) {
        const QList<QByteArray> parts = codec.packetize(compressed, key);
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0].size(), 1368);
        EXPECT_EQ(parts[1].size(), 1368);
        EXPECT_EQ(parts[2].size(), 3000 - 2 * 1367 + 1);
        // Only the first payload carries the start bit; the ones after it have a descriptor of
        // zero.
        EXPECT_EQ(quint8(parts[0][0]), Vp8Codec::kStartOfPartition);
        // Inter frames are references for the next ones: never marked non-reference.
        EXPECT_EQ(quint8(parts[1][0]), 0);
        EXPECT_EQ(quint8(parts[2][0]), 0);
    }
    // Real frames at a small MTU.
    ASSERT_EQ(codec.open(smallParams(200)), status::kSuccess);
    const QByteArray in = frame(0);
    QList<QByteArray> payloads;
    bool key = false;
    ASSERT_EQ(codec.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), false, &payloads, &key),
              status::kSuccess);
    // No key frame was requested: the first frame after an open is one anyway.
    EXPECT_TRUE(key);
    // The frame must really have been split, or the size check below would say nothing about
    // splitting.
    ASSERT_GT(payloads.size(), 1);
    for (const QByteArray& p : payloads)
        EXPECT_LE(p.size(), 200);
}

TEST(Vp8Codec, ShortInputIsRefused)
{
    Vp8Codec codec;
    ASSERT_EQ(codec.open(smallParams()), status::kSuccess);
    // 100 bytes are far less than the 38016 an I420 picture of this size needs, so encode must
    // refuse before it reads past the buffer.
    const QByteArray in(100, '\0');
    QList<QByteArray> payloads;
    bool key = false;
    EXPECT_EQ(codec.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), false, &payloads, &key),
              status::kTooSmall);
    EXPECT_TRUE(payloads.isEmpty());
}

TEST(Vp8Codec, ReceivedDescriptorForms)
{
    // The length is the number of descriptor bytes in front of the frame data, or -1 when the
    // bytes end inside the descriptor. The 0xAA in the readable cases stands for the first byte of
    // frame data and is not counted.
    struct Case {
        QByteArray bytes;
        int length;
    };
    // In the first byte 0x80 announces an extension byte, whose bits 0x80, 0x40, 0x20 and 0x10
    // announce picture id, TL0 index, temporal layer and key index. With 0xF0 all four are there:
    // 1 + 1 + 2 for the id (0x81 has its high bit set, so a second byte follows) + 1 + 1 shared =
    // 6. In the last case that second id byte is missing, hence -1.
    const Case cases[] = {
        {QByteArray("\x10\xAA", 2), 1},
        {QByteArray("\x90\x80\x81\x23\xAA", 5), 4}, // picture id in 15 bits
        {QByteArray("\x90\x80\x21\xAA", 4), 3}, // picture id in 7 bits
        {QByteArray("\x90\xC0\x05\x07\xAA", 5), 4}, // picture id and TL0 index
        {QByteArray("\x90\x30\x11\xAA", 4), 3}, // temporal layer and key index share a byte
        {QByteArray("\x90\xF0\x81\x01\x02\x03\xAA", 7), 6},
        {QByteArray("\x90", 1), -1},
        {QByteArray("\x90\x80\x81", 3), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Vp8Codec::descriptorLength(reinterpret_cast<const uint8_t*>(c.bytes.constData()), int(c.bytes.size())),
            c.length)
            << c.bytes.toHex().toStdString();
}

TEST(Vp8Codec, DecodesWhatItEncodedAndReportsTheSize)
{
    Vp8Codec encoder;
    ASSERT_EQ(encoder.open(smallParams(300)), status::kSuccess);
    Vp8Codec decoder;
    Vp8Codec::Params dp; // expects 640 x 480
    // This codec object is opened for decoding only. Its default size differs from the stream's,
    // which is what makes the first frame report a format change.
    dp.encode = false;
    ASSERT_EQ(decoder.open(dp), status::kSuccess);
    for (int i = 0; i < 5; ++i) {
        const QByteArray in = frame(quint64(i));
        QList<QByteArray> payloads;
        bool key = false;
        ASSERT_EQ(
            encoder.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), false, &payloads, &key),
            status::kSuccess);
        QByteArray out;
        Vp8Codec::DecodeEvents events;
        // The encoder's payloads go in as they are, descriptors included; decode strips these and
        // joins the pieces of the frame, which the MTU of 300 may have split.
        ASSERT_EQ(decoder.decode(payloads, &out, &events), status::kSuccess);
        EXPECT_EQ(out.size(), 38016) << i;
        // The size changes once, from the expected one to 176 x 144; later frames of the same size
        // must not report it again.
        EXPECT_EQ(events.formatChanged, i == 0) << i;
        if (i == 0) {
            EXPECT_TRUE(events.keyFrameFound);
        }
        // Colour bars survive the round trip: the luma of the first column is close to white.
        EXPECT_GT(quint8(out[0]), 180) << i;
    }
    EXPECT_EQ(decoder.decodedWidth(), 176);
    EXPECT_EQ(decoder.decodedHeight(), 144);
}

TEST(Vp8Codec, InterFrameWithoutKeyFrameAsksForOne)
{
    Vp8Codec encoder;
    ASSERT_EQ(encoder.open(smallParams()), status::kSuccess);
    // The list is shared by both encode calls, and the test relies on the second call replacing
    // what the first left: only the payloads of frame 1, an inter frame, may remain.
    QList<QByteArray> inter;
    for (int i = 0; i < 2; ++i) {
        const QByteArray in = frame(quint64(i));
        bool key = false;
        ASSERT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), false, &inter, &key),
                  status::kSuccess);
    }
    // This decoder has never seen frame 0, so it lacks the picture that frame 1 refers to.
    Vp8Codec decoder;
    Vp8Codec::Params dp = smallParams();
    dp.encode = false;
    ASSERT_EQ(decoder.open(dp), status::kSuccess);
    QByteArray out;
    Vp8Codec::DecodeEvents events;
    EXPECT_EQ(decoder.decode(inter, &out, &events), status::kBadBitstream);
    EXPECT_TRUE(events.keyFrameMissing);
    EXPECT_TRUE(out.isEmpty());
}

// libvpx would set up buffers of the declared size before reading further: a peer's key frame
// header alone would take gigabytes. Such a frame is refused, and the next real key frame decodes.
TEST(Vp8Codec, KeyFramesDeclaringMoreThanTheLargestSideAreRefused)
{
    Vp8Codec encoder;
    ASSERT_EQ(encoder.open(smallParams()), status::kSuccess);
    const QByteArray in = frame(0);
    QList<QByteArray> payloads;
    bool key = false;
    ASSERT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(in.constData()), int(in.size()), true, &payloads, &key),
              status::kSuccess);
    ASSERT_TRUE(key);
    Vp8Codec decoder;
    Vp8Codec::Params dp = smallParams();
    dp.encode = false;
    ASSERT_EQ(decoder.open(dp), status::kSuccess);
    // The size follows the one-byte descriptor, the frame tag and the start code.
    for (const auto& [width, height] : {std::pair{16383, 16383}, std::pair{4097, 144}, std::pair{176, 4097}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // Each case patches a copy, so the real payloads stay intact for the final decode.
        QList<QByteArray> declared = payloads;
        // Offset 7 is 1 descriptor byte + 3 tag bytes + 3 start code bytes. Width and height
        // follow as two bytes each, low byte first: 4097 is 0x1001, written as 0x01, 0x10. The
        // field holds 14 bits, so 16383 is the largest size it can declare; the other two cases
        // exceed the limit on one side only.
        declared[0][7] = char(width & 0xff);
        declared[0][8] = char(width >> 8);
        declared[0][9] = char(height & 0xff);
        declared[0][10] = char(height >> 8);
        testing_support::LogCapture log;
        QByteArray out;
        Vp8Codec::DecodeEvents events;
        EXPECT_EQ(decoder.decode(declared, &out, &events), status::kBadBitstream);
        EXPECT_TRUE(events.keyFrameMissing);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(log.messages().filter(QStringLiteral("Key frame of %1x%2 refused").arg(width).arg(height)).size(), 1);
    }
    QByteArray out;
    Vp8Codec::DecodeEvents events;
    // The same decoder is used after three refusals, so a refused frame must not leave it
    // unusable.
    EXPECT_EQ(decoder.decode(payloads, &out, &events), status::kSuccess);
    EXPECT_EQ(out.size(), 38016);
}

TEST(Vp8Codec, PayloadsWithoutContentGiveNothing)
{
    Vp8Codec decoder;
    Vp8Codec::Params dp;
    dp.encode = false;
    ASSERT_EQ(decoder.open(dp), status::kSuccess);
    QByteArray out;
    Vp8Codec::DecodeEvents events;
    // The first payload ends after its descriptor and the second announces a picture id that is
    // not there. Neither gives frame data, which counts as success without a picture, whereas an
    // empty list is an invalid argument.
    EXPECT_EQ(decoder.decode({QByteArray(1, '\x10'), QByteArray("\x90\x80", 2)}, &out, &events), status::kSuccess);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(decoder.decode({}, &out, &events), status::kInvalidArgument);
    // Garbage after a descriptor is refused, never read past.
    EXPECT_NE(decoder.decode({QByteArray("\x10\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)}, &out, &events),
              status::kSuccess);
    EXPECT_TRUE(out.isEmpty());
}

TEST(Vp8Codec, TestAndOpenArguments)
{
    EXPECT_EQ(Vp8Codec::test("vp8"), status::kSuccess);
    EXPECT_EQ(Vp8Codec::test("H264"), status::kCodecUnsupported);
    Vp8Codec codec;
    Vp8Codec::Params bad;
    bad.width = 0;
    EXPECT_EQ(codec.open(bad), status::kInvalidArgument);
    // A refused open must leave the codec closed.
    EXPECT_FALSE(codec.isOpen());
}
