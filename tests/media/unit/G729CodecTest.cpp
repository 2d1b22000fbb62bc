// Our G.729 codec driven through its own operations: packet cutting, frame sizes, concealment
// and voice activity.
#include "media/G729Codec.h"
#include "common/AudioProbe.h"

#include "Tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace media;

namespace {

// A packet length in bytes, the room in the caller's array, and the number of frames expected from
// the two.
struct ParseCase {
    int length;
    int room;
    int frames;
};

class G729Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(G729Parse, CutsWholeTenByteFramesEightyTimeStampsApart)
{
    const std::vector<uint8_t> packet(size_t(GetParam().length), 0x55);
    CodedFrame frames[8];
    const int count = G729Codec::parse(packet.data(), GetParam().length, 1000, frames, GetParam().room);
    ASSERT_EQ(count, GetParam().frames);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(frames[i].size, 10);
        // The frames point into the packet and hold no copy, so the packet must outlive them.
        EXPECT_EQ(frames[i].data, packet.data() + 10 * i);
        EXPECT_EQ(frames[i].timestamp, 1000u + 80u * unsigned(i));
    }
}

// 22 bytes give two frames and the 2 left over are ignored; 2 bytes alone give none. 40 bytes hold
// four frames, but room for 3 stops the count at 3.
INSTANTIATE_TEST_SUITE_P(Packets, G729Parse,
                         testing::Values(ParseCase{20, 8, 2}, ParseCase{22, 8, 2}, ParseCase{2, 8, 0},
                                         ParseCase{0, 8, 0}, ParseCase{40, 3, 3}));

TEST(G729Codec, TakesOnlyPayloadType18)
{
    EXPECT_EQ(G729Codec::test(18), status::kSuccess);
    EXPECT_EQ(G729Codec::test(0), status::kCodecUnsupported);
}

TEST(G729Codec, EncodesTwentyMillisecondsToTwentyBytesAndRejectsPartialFrames)
{
    G729Codec codec;
    ASSERT_EQ(codec.open({}), status::kSuccess);
    const auto pcm = media_test::tone(160, 440, 8000);
    uint8_t out[64];
    CodedFrame coded;
    // The length is in bytes, so 160 samples are passed as 320.
    ASSERT_EQ(codec.encode(pcm.data(), 320, 160, out, sizeof out, &coded), status::kSuccess);
    EXPECT_EQ(coded.type, FrameType::Audio);
    EXPECT_EQ(coded.size, 20);
    EXPECT_EQ(coded.timestamp, 160u);
    // 240 bytes are 120 samples, one and a half frames. They are refused whole, without coding the
    // first frame.
    EXPECT_EQ(codec.encode(pcm.data(), 240, 0, out, sizeof out, &coded), status::kPcmFrameLength);
    // One byte less than the 20 that two frames need.
    EXPECT_EQ(codec.encode(pcm.data(), 320, 0, out, 19, &coded), status::kFrameTooShort);
}

TEST(G729Codec, RoundTripKeepsTheToneAndChecksItsRoom)
{
    // Separate objects, because both directions keep state from frame to frame, as the two ends of
    // a call would.
    G729Codec encoder, decoder;
    ASSERT_EQ(encoder.open({}), status::kSuccess);
    ASSERT_EQ(decoder.open({}), status::kSuccess);
    const auto pcm = media_test::tone(8000, 440, 8000);
    std::vector<int16_t> heard;
    // 50 packets of 20 ms make the full second, each cut into two frames that are decoded one at a
    // time.
    for (int at = 0; at + 160 <= int(pcm.size()); at += 160) {
        uint8_t packet[20];
        CodedFrame coded;
        ASSERT_EQ(encoder.encode(pcm.data() + at, 320, unsigned(at), packet, sizeof packet, &coded), status::kSuccess);
        CodedFrame frames[2];
        ASSERT_EQ(G729Codec::parse(packet, coded.size, unsigned(at), frames, 2), 2);
        for (const CodedFrame& frame : frames) {
            int16_t samples[80];
            int bytes = 0;
            ASSERT_EQ(decoder.decode(frame, samples, 160, &bytes), status::kSuccess);
            ASSERT_EQ(bytes, 160);
            heard.insert(heard.end(), samples, samples + 80);
        }
    }
    // Measured over the second half, when the codec has settled. The check at 1000 Hz below makes
    // sure the energy is the tone and not noise spread over the band.
    EXPECT_GT(stack_test::toneAmplitude(heard, 8000, 440, 4000, 4000), 3000.0);
    EXPECT_LT(stack_test::toneAmplitude(heard, 8000, 1000, 4000, 4000), 500.0);

    int16_t samples[80];
    int bytes = 0;
    const uint8_t short9[9] = {};
    EXPECT_EQ(decoder.decode({FrameType::Audio, short9, 9, 0, 0}, samples, 160, &bytes), status::kFrameTooShort);
    // The frame length is right this time and the room is one byte short of the 160 that 80
    // samples take.
    EXPECT_EQ(decoder.decode({FrameType::Audio, short9, 10, 0, 0}, samples, 159, &bytes), status::kPcmTooShort);
}

TEST(G729Codec, ConcealsALostFrameUnlessConcealmentIsOff)
{
    G729Codec codec;
    ASSERT_EQ(codec.open({}), status::kSuccess);
    int16_t samples[80];
    int bytes = 0;
    // Works on a codec that has not decoded anything yet, so a stream may begin with a loss.
    ASSERT_EQ(codec.recover(samples, 160, &bytes), status::kSuccess);
    EXPECT_EQ(bytes, 160);
    EXPECT_EQ(codec.recover(samples, 100, &bytes), status::kPcmTooShort);
    G729Codec::Params params;
    params.plc = false;
    // Parameters change on the open codec and apply to the very next call.
    ASSERT_EQ(codec.modify(params), status::kSuccess);
    EXPECT_EQ(codec.recover(samples, 160, &bytes), status::kInvalidOperation);
    // G.729 has the fixed payload type 18, so modify refuses any attempt to move it, here to 19.
    params.payloadType = 19;
    EXPECT_EQ(codec.modify(params), status::kInvalidPayloadType);
}

TEST(G729Codec, VadHoldsSilenceBackButSendsItEveryFortyThousandSamples)
{
    G729Codec::Params params;
    params.vad = true;
    G729Codec codec;
    ASSERT_EQ(codec.open(params), status::kSuccess);
    const std::vector<int16_t> silence(160, 0);
    uint8_t out[20];
    std::vector<unsigned> sent;
    // 501 packets in steps of 160 samples. 40000 is 250 such steps, so the limit falls exactly on
    // a packet's timestamp.
    for (unsigned ts = 0; ts <= 80000; ts += 160) {
        CodedFrame coded;
        ASSERT_EQ(codec.encode(silence.data(), 320, ts, out, sizeof out, &coded), status::kSuccess);
        // Silence held back is not an error: encode still succeeds, and only the frame type says
        // whether there is something to send.
        if (coded.type == FrameType::Audio)
            sent.push_back(ts);
    }
    // Even the packet at 0 is held back. One goes out after each 40000 samples, 5 seconds at 8000
    // Hz.
    EXPECT_EQ(sent, (std::vector<unsigned>{40000, 80000}));

    // With default parameters voice activity detection is off, and the same silence is coded at
    // once to the usual 20 bytes.
    G729Codec always;
    ASSERT_EQ(always.open({}), status::kSuccess);
    CodedFrame coded;
    ASSERT_EQ(always.encode(silence.data(), 320, 0, out, sizeof out, &coded), status::kSuccess);
    EXPECT_EQ(coded.type, FrameType::Audio);
    EXPECT_EQ(coded.size, 20);
}

} // namespace
