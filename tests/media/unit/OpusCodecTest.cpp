// Our Opus codec driven through its own operations: defaults and fmtp, the peer's fmtp on the
// encoder, packets of several frames decoded once, concealment and the error map.
#include "media/OpusCodec.h"
#include "common/AudioProbe.h"

#include "Tone.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <vector>

using namespace media;

namespace {

// Only the peer's parameters differ from the defaults, so a change in the encoder can be put down
// to the fmtp text.
OpusCodec::Params withFmtp(const char* fmtp)
{
    OpusCodec::Params p = OpusCodec::defaults();
    p.encoderFmtp = parseFmtp(fmtp);
    return p;
}

TEST(OpusCodec, DefaultsAskForMonoInTheOffer)
{
    const OpusCodec::Params p = OpusCodec::defaults();
    EXPECT_EQ(p.clockRate, 48000);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.averageBitrate, 9000);
    EXPECT_EQ(p.maxBitrate, 14000);
    EXPECT_EQ(p.maxRxFrameBytes, 210);
    // At 48000 Hz, 20 ms are 960 mono samples or 1920 bytes, the frame size that the encode and
    // decode calls below count with.
    EXPECT_EQ(p.frameMs, 20);
    EXPECT_EQ(p.payloadType, 120);
    EXPECT_EQ(p.framesPerPacket, 1);
    EXPECT_TRUE(p.plc);
    EXPECT_FALSE(p.vad);
    EXPECT_EQ(formatFmtp(p.decoderFmtp), "stereo=0");
}

TEST(OpusCodec, DecoderFmtpFollowsConcealmentVadAndClockRate)
{
    OpusCodec::Params p = OpusCodec::defaults();
    p.plc = false;
    p.vad = true;
    p.clockRate = 16000;
    // Text is compared, so the order of the parameters matters as well. Concealment off gives
    // useinbandfec=0, vad on gives usedtx=1, and the clock rate is passed on as the highest
    // bandwidth.
    EXPECT_EQ(formatFmtp(OpusCodec::decoderFmtp(p)), "useinbandfec=0;usedtx=1;stereo=0;maxcodedaudiobandwidth=16000");
}

TEST(OpusCodec, TestsNameAndClockRate)
{
    // The codec name is matched without regard to case.
    EXPECT_EQ(OpusCodec::test(QStringLiteral("OPUS"), 16000), status::kSuccess);
    for (const int rate : {8000, 12000, 24000, 48000})
        EXPECT_EQ(OpusCodec::test(QStringLiteral("opus"), rate), status::kSuccess) << rate;
    EXPECT_EQ(OpusCodec::test(QStringLiteral("opus"), 44100), status::kCodecUnsupported);
    EXPECT_EQ(OpusCodec::test(QStringLiteral("G729"), 8000), status::kCodecUnsupported);
}

// A 0 in bitrate or bandwidth means "same as an encoder opened with the defaults"; a 0 in fec or
// dtx is compared as it stands and means off.
struct FmtpCase {
    const char* fmtp;
    int bitrate; // 0: the library's own choice
    int bandwidth; // 0: the library's default
    int fec;
    int dtx;
};

class OpusFmtp : public testing::TestWithParam<FmtpCase> {};

TEST_P(OpusFmtp, PeerParametersSetTheEncoder)
{
    // This untouched encoder is the reference for the 0 entries, so the test does not depend on
    // the values the library picks for itself.
    OpusCodec plain;
    ASSERT_EQ(plain.open(OpusCodec::defaults()), status::kSuccess);
    OpusCodec codec;
    ASSERT_EQ(codec.open(withFmtp(GetParam().fmtp)), status::kSuccess);
    EXPECT_EQ(codec.encoderBitrate(), GetParam().bitrate ? GetParam().bitrate : plain.encoderBitrate());
    EXPECT_EQ(codec.encoderBandwidth(), GetParam().bandwidth ? GetParam().bandwidth : plain.encoderBandwidth());
    EXPECT_EQ(codec.encoderInbandFec(), GetParam().fec);
    EXPECT_EQ(codec.encoderDtx(), GetParam().dtx);
}

// Values outside 6000 to 510000 for the bit rate, or above 48000 for the bandwidth, are ignored
// and not clamped. A bandwidth between two steps takes the upper one: 8001 becomes mediumband.
// Keys match in any case, but a switch needs the value 1, so "yes" leaves FEC off.
INSTANTIATE_TEST_SUITE_P(Fmtp, OpusFmtp,
                         testing::Values(FmtpCase{"maxaveragebitrate=5999", 0, 0, 0, 0},
                                         FmtpCase{"maxaveragebitrate=6000", 6000, 0, 0, 0},
                                         // The library holds a mono encoder to 300 kbit/s.
                                         FmtpCase{"maxaveragebitrate=510000", 300000, 0, 0, 0},
                                         FmtpCase{"maxaveragebitrate=510001", 0, 0, 0, 0},
                                         FmtpCase{"maxcodedaudiobandwidth=8000", 0, OPUS_BANDWIDTH_NARROWBAND, 0, 0},
                                         FmtpCase{"maxcodedaudiobandwidth=8001", 0, OPUS_BANDWIDTH_MEDIUMBAND, 0, 0},
                                         FmtpCase{"maxcodedaudiobandwidth=48000", 0, OPUS_BANDWIDTH_FULLBAND, 0, 0},
                                         FmtpCase{"maxcodedaudiobandwidth=48001", 0, 0, 0, 0},
                                         FmtpCase{"useinbandfec=1;maxaveragebitrate=20000", 20000, 0, 1, 0},
                                         FmtpCase{"MaxAverageBitrate=20000;UseInbandFEC=1;USEDTX=1", 20000, 0, 1, 1},
                                         FmtpCase{"useinbandfec=yes;stereo=1", 0, 0, 0, 0}));

TEST(OpusCodec, TwoFramePacketIsDecodedOnceAndSlicedPerFrame)
{
    OpusCodec codec;
    ASSERT_EQ(codec.open(OpusCodec::defaults()), status::kSuccess);
    // 1920 samples are two frames of 20 ms. Encode takes them as 3840 bytes and puts both into one
    // packet.
    const auto pcm = media_test::tone(1920, 440, 48000);
    uint8_t packet[1500];
    CodedFrame coded;
    ASSERT_EQ(codec.encode(pcm.data(), 3840, 4800, packet, sizeof packet, &coded), status::kSuccess);
    ASSERT_GT(coded.size, 0);
    CodedFrame frames[4];
    int count = 0;
    ASSERT_EQ(codec.parse(packet, coded.size, 4800, frames, 4, &count), status::kSuccess);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(frames[0].timestamp, 4800u);
    // The second frame starts 960 samples later: 4800 + 960 = 5760.
    EXPECT_EQ(frames[1].timestamp, 5760u);
    // Both frames point at the whole packet, not at a part of it, so the packet buffer has to stay
    // valid until the last of them is decoded.
    EXPECT_EQ(frames[0].data, frames[1].data);
    EXPECT_EQ(frames[0].size, coded.size);

    std::vector<int16_t> first(960), second(960);
    int bytes = 0;
    ASSERT_EQ(codec.decode(frames[0], first.data(), 1920, &bytes), status::kSuccess);
    EXPECT_EQ(bytes, 1920);
    EXPECT_EQ(codec.packetsDecoded(), 1);
    // The first decode produced the samples of both frames. This call only takes its 960 samples
    // out of that result, so the packet count stays at 1.
    ASSERT_EQ(codec.decode(frames[1], second.data(), 1920, &bytes), status::kSuccess);
    EXPECT_EQ(bytes, 1920);
    EXPECT_EQ(codec.packetsDecoded(), 1);
    EXPECT_NE(first, second);
    // One frame needs 1920 bytes. The refused call does not touch the count either, as the total
    // at the end shows.
    EXPECT_EQ(codec.decode(frames[0], first.data(), 1000, &bytes), status::kTooSmall);

    // A frame with no tag at all is decoded afresh every time.
    CodedFrame untagged = frames[0];
    untagged.tag = 0;
    ASSERT_EQ(codec.decode(untagged, first.data(), 1920, &bytes), status::kSuccess);
    ASSERT_EQ(codec.decode(untagged, first.data(), 1920, &bytes), status::kSuccess);
    // One decode for the tagged pair and one for each of the two untagged calls: 1 + 2 = 3.
    EXPECT_EQ(codec.packetsDecoded(), 3);
}

TEST(OpusCodec, RoundTripKeepsTheToneAndConcealsAMissingPacket)
{
    // Two objects, because the sender must go on encoding while the receiver misses a packet.
    OpusCodec encoder, decoder;
    ASSERT_EQ(encoder.open(OpusCodec::defaults()), status::kSuccess);
    ASSERT_EQ(decoder.open(OpusCodec::defaults()), status::kSuccess);
    const auto pcm = media_test::tone(48000, 1000, 48000);
    std::vector<int16_t> heard;
    for (int at = 0; at + 960 <= int(pcm.size()); at += 960) {
        uint8_t packet[1500];
        CodedFrame coded;
        ASSERT_EQ(encoder.encode(pcm.data() + at, 1920, unsigned(at), packet, sizeof packet, &coded), status::kSuccess);
        std::vector<int16_t> out(960);
        int bytes = 0;
        // 24000 is 25 * 960, so the loop hits it exactly. The packet has been encoded by then, and
        // only the decoder goes without it.
        if (at == 24000) {
            // Lost on the way: concealment fills its 20 ms.
            ASSERT_EQ(decoder.recover(out.data(), 1920, &bytes), status::kSuccess);
        } else {
            CodedFrame frames[1];
            int count = 0;
            ASSERT_EQ(decoder.parse(packet, coded.size, unsigned(at), frames, 1, &count), status::kSuccess);
            ASSERT_EQ(count, 1);
            ASSERT_EQ(decoder.decode(frames[0], out.data(), 1920, &bytes), status::kSuccess);
        }
        // Concealed or decoded, each step adds exactly 20 ms, which keeps positions in heard in
        // line with those in pcm.
        ASSERT_EQ(bytes, 1920);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    // This window is the concealed frame itself, where a weaker tone is accepted. The next one
    // covers samples 12000 to 23999, after the codec has settled and before the loss, and asks for
    // more.
    EXPECT_GT(stack_test::toneAmplitude(heard, 48000, 1000, 24000, 960), 1500.0);
    EXPECT_GT(stack_test::toneAmplitude(heard, 48000, 1000, 12000, 12000), 4000.0);
}

TEST(OpusCodec, BadPacketsGiveNoFramesOrAFailedDecode)
{
    OpusCodec codec;
    ASSERT_EQ(codec.open(OpusCodec::defaults()), status::kSuccess);
    CodedFrame frames[4];
    // Starting from -1 shows that parse writes the 0 itself. An unreadable packet is no error for
    // parse, it just gives no frames.
    int count = -1;
    const uint8_t junk[] = {0xff, 0xff, 0xff};
    ASSERT_EQ(codec.parse(junk, sizeof junk, 0, frames, 4, &count), status::kSuccess);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(codec.parse(junk, sizeof junk, 0, frames, 4, nullptr), status::kInvalidArgument);
    // 5760 samples are 120 ms, the longest Opus packet, so the decode below cannot fail for want
    // of room.
    std::vector<int16_t> out(5760);
    int bytes = -1;
    // The frame is built by hand, since parse gives none for this packet. The byte count must drop
    // from -1 to 0 on failure, so that a caller does not play stale samples.
    EXPECT_EQ(codec.decode({FrameType::Audio, junk, int(sizeof junk), 0, 0}, out.data(), 11520, &bytes),
              status::kCodecFailed);
    EXPECT_EQ(bytes, 0);
    // With no room at all the argument check answers before the library sees the packet, hence a
    // different status for the same bytes.
    EXPECT_EQ(codec.decode({FrameType::Audio, junk, int(sizeof junk), 0, 0}, out.data(), 0, &bytes),
              status::kInvalidArgument);
}

TEST(OpusCodec, LibraryErrorsMapToStackStatuses)
{
    // The library's own errors end at -7. The last pair shows what any other code is expected to
    // become, and -3 and -7 share one status.
    const std::pair<int, int> table[]
        = {{-1, 70004}, {-2, 220083}, {-3, 220081}, {-4, 220087}, {-5, 70012}, {-6, 70013}, {-7, 220081}, {-8, 220001}};
    for (const auto& [opus, stackStatus] : table)
        EXPECT_EQ(OpusCodec::toStatus(opus), stackStatus) << opus;
}

} // namespace
