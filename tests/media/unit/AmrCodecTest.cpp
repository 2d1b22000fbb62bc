// Our AMR-NB and AMR-WB codecs: both payload forms, frame sizes, concealment and bad payloads.
#include "media/AmrCodec.h"
#include "common/AudioProbe.h"

#include "Tone.h"

#include <gtest/gtest.h>

using namespace media;

namespace {

// Runs the codecs end to end without a network: a 440 Hz tone is cut into frames, encoded by one
// codec object and decoded by another, and the joined output is measured for that tone. Each case
// carries the codec kind, the payload form and the exact payload size expected, and one
// parameterised test runs them all. Separate tests cover format parameter parsing and the
// decoder's refusal of malformed input.
struct AmrCase {
    const char* name;
    AmrKind kind;
    bool octetAligned;
    size_t payloadBytes; // at the highest mode
};

class AmrRoundTrip : public testing::TestWithParam<AmrCase> {};

TEST_P(AmrRoundTrip, KeepsTheToneInPayloadsOfTheFormsSize)
{
    const AmrCase& c = GetParam();
    const int rate = AmrCodec::sampleRate(c.kind);
    const int frame = AmrCodec::frameSamples(c.kind);
    // The mode keeps its default, and the sizes expected below hold only if that default encodes
    // at the highest mode.
    AmrCodec::Params params;
    params.octetAligned = c.octetAligned;
    AmrCodec encoder(c.kind), decoder(c.kind);
    ASSERT_EQ(encoder.open(params), status::kSuccess);
    ASSERT_EQ(decoder.open(params), status::kSuccess);
    const auto pcm = media_test::tone(rate, 440, rate);
    std::vector<int16_t> heard;
    // Only whole frames are encoded; a remainder shorter than one frame is left out.
    for (int at = 0; at + frame <= int(pcm.size()); at += frame) {
        std::vector<uint8_t> payload;
        ASSERT_EQ(encoder.encode(pcm.data() + at, frame, &payload), status::kSuccess);
        EXPECT_EQ(payload.size(), c.payloadBytes);
        std::vector<int16_t> out;
        int frames = 0;
        ASSERT_EQ(decoder.decode(payload.data(), int(payload.size()), &out, &frames), status::kSuccess);
        ASSERT_EQ(frames, 1);
        ASSERT_EQ(int(out.size()), frame);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_GT(stack_test::toneAmplitude(heard, rate, 440, size_t(rate / 2), size_t(rate / 2)), 3000.0);
    std::vector<int16_t> concealed;
    ASSERT_EQ(decoder.recover(&concealed), status::kSuccess);
    EXPECT_EQ(int(concealed.size()), frame);
    // The input is one sample short here too, so this also fixes the order of the checks: a
    // missing output is reported before a wrong length.
    EXPECT_EQ(encoder.encode(pcm.data(), frame - 1, nullptr), status::kInvalidArgument);
    std::vector<uint8_t> payload;
    EXPECT_EQ(encoder.encode(pcm.data(), frame - 1, &payload), status::kPcmFrameLength);
}

// Narrowband at 12.2 kbit/s has 244 speech bits. The efficient form adds a 4-bit mode request and
// a 6-bit table entry, 254 bits in 32 bytes; the aligned form takes 1 + 1 + 31 = 33. Wideband has
// 477 bits, giving 487 bits in 61 bytes, or 1 + 1 + 60 = 62.
INSTANTIATE_TEST_SUITE_P(Forms, AmrRoundTrip,
                         testing::Values(AmrCase{"NarrowbandEfficient", AmrKind::Narrowband, false, 32},
                                         AmrCase{"NarrowbandOctetAligned", AmrKind::Narrowband, true, 33},
                                         AmrCase{"WidebandEfficient", AmrKind::Wideband, false, 61},
                                         AmrCase{"WidebandOctetAligned", AmrKind::Wideband, true, 62}),
                         [](const testing::TestParamInfo<AmrCase>& info) { return std::string(info.param.name); });

TEST(AmrCodec, FmtpGivesTheFormAndTheHighestModeAllowed)
{
    const AmrCodec::Params p = AmrCodec::fromFmtp(AmrKind::Narrowband, "octet-align=1; mode-set=0,2,5");
    EXPECT_TRUE(p.octetAligned);
    EXPECT_EQ(p.mode, 5);
    // Narrowband speech modes end at 7, so a set holding only 9 leaves no usable mode and gives
    // -1.
    EXPECT_EQ(AmrCodec::fromFmtp(AmrKind::Narrowband, "mode-set=9").mode, -1);
    EXPECT_EQ(AmrCodec::fromFmtp(AmrKind::Wideband, "mode-set=8").mode, 8);
    EXPECT_FALSE(AmrCodec::fromFmtp(AmrKind::Wideband, "").octetAligned);
    EXPECT_EQ(AmrCodec::modeBitrate(AmrKind::Narrowband, 7), 12200);
    EXPECT_EQ(AmrCodec::modeBitrate(AmrKind::Wideband, 8), 23850);
}

TEST(AmrCodec, BadPayloadsGiveNoFrames)
{
    AmrCodec codec(AmrKind::Narrowband);
    ASSERT_EQ(codec.open({}), status::kSuccess);
    std::vector<int16_t> pcm;
    // Starts at -1 so that the zero expected at the end must have been written by decode.
    int frames = -1;
    EXPECT_EQ(codec.decode(nullptr, 0, &pcm, &frames), status::kFrameTooShort);
    // Frame type 12 is no AMR-NB frame.
    const uint8_t badType[] = {0xf6, 0x00, 0x00};
    EXPECT_EQ(codec.decode(badType, sizeof badType, &pcm, &frames), status::kBadBitstream);
    // A 12.2 kbit/s frame announced, three bytes of it there.
    const uint8_t cut[] = {0xf1, 0xc0, 0x00};
    EXPECT_EQ(codec.decode(cut, sizeof cut, &pcm, &frames), status::kBadBitstream);
    // Every table entry says "more follow".
    const std::vector<uint8_t> endless(64, 0xff);
    EXPECT_EQ(codec.decode(endless.data(), int(endless.size()), &pcm, &frames), status::kBadBitstream);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(pcm.empty());
}

} // namespace
