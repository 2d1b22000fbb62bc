// The H.264 size and bit-rate policy: the row the peer's profile and level select from the
// engine's list, our own level on the decoding side, and the encoder setup before opening.
#include "media/H264Policy.h"
#include "sip/CodecPolicy.h"

#include <gtest/gtest.h>

using namespace media;

namespace {

// The rows live in one static table that outlasts a test, so a test that depends on them calls
// this first instead of relying on what an earlier test left.
void useQuality(int videoQuality) { sip::H264SizeTable::setRows(sip::CodecPolicy::sizeRows(videoQuality)); }

// With decoding off, applyFmtp works on the encoder side alone, and only the fields of encoded are
// worth checking afterwards.
H264CodecParams encodeOnly(const QString& remote)
{
    H264CodecParams p;
    p.decode = false;
    p.encoderFmtp = remote;
    return p;
}

// The one bitrate is expected for both the average and the maximum rate.
struct RowCase {
    int quality;
    const char* remote;
    int width, height, bitrate;
};

} // namespace

TEST(H264Policy, ThePeersLevelSelectsTheLastMatchingRow)
{
    // The six hex digits hold profile, constraint flags and level, two digits each: 42001F is
    // profile 0x42 = 66 and level 0x1F = 31. The unrecognised, short and empty texts all end at
    // the row that 42000A (66 / 10) selects, 144x192 at 150000.
    const RowCase cases[] = {
        {3, "profile-level-id=42000A", 144, 192, 150000},  {1, "profile-level-id=42001F", 288, 288, 192000},
        {3, "profile-level-id=42001F", 360, 480, 256000},  {3, "profile-level-id=4D0028", 360, 480, 256000},
        {3, "profile-level-id=2C001E", 144, 192, 100000}, // below every row's profile: row 1
        {3, "PROFILE-LEVEL-ID=42001F", 144, 192, 150000}, // not recognised here: 66 / 10
        {3, "profile-level-id=42001", 144, 192, 150000}, // five characters are passed over
        {-1, "profile-level-id=42001F", 144, 192, 100000}, {3, "", 144, 192, 150000},
    };
    for (const RowCase& c : cases) {
        // The quality changes from case to case, so the table has to be filled again before the
        // row is looked up.
        useQuality(c.quality);
        H264CodecParams p = encodeOnly(QString::fromLatin1(c.remote));
        ASSERT_EQ(H264Policy::applyFmtp(&p), status::kSuccess) << c.remote;
        EXPECT_EQ(p.encoded.width, c.width) << c.remote;
        EXPECT_EQ(p.encoded.height, c.height) << c.remote;
        EXPECT_EQ(p.encoded.avgBitrate, c.bitrate) << c.remote;
        EXPECT_EQ(p.encoded.maxBitrate, c.bitrate) << c.remote;
    }
}

TEST(H264Policy, ARowNeverEnlargesASizeAlreadySet)
{
    useQuality(3);
    H264CodecParams p = encodeOnly("profile-level-id=42000B");
    // The size is below the row's and the rate above it. Level 0x0B = 11 brings 500000 down to
    // 192000, while 128x96 stays as it is.
    p.encoded = {128, 96, 15, 1, 500000, 500000};
    ASSERT_EQ(H264Policy::applyFmtp(&p), status::kSuccess);
    EXPECT_EQ(p.encoded.width, 128);
    EXPECT_EQ(p.encoded.height, 96);
    EXPECT_EQ(p.encoded.maxBitrate, 192000);
}

TEST(H264Policy, EmptyListLeavesTheParameters)
{
    // The table may still hold another test's rows. With rows of quality 3 this same level selects
    // 256000, so an unchanged 300000 shows that no row was applied.
    sip::H264SizeTable::clear();
    H264CodecParams p = encodeOnly("profile-level-id=42001F");
    p.encoded = {320, 240, 15, 1, 300000, 300000};
    ASSERT_EQ(H264Policy::applyFmtp(&p), status::kSuccess);
    EXPECT_EQ(p.encoded.width, 320);
    EXPECT_EQ(p.encoded.maxBitrate, 300000);
}

TEST(H264Policy, OurLevelSizesTheDecoder)
{
    H264CodecParams p;
    p.encode = false;
    p.decoderFmtp = "profile-level-id=42001E;packetization-mode=1"; // level 30
    // 144:192 gives the 3:4 shape that the decoder size below keeps.
    p.decoded = {144, 192, 15, 1, 150000, 150000};
    ASSERT_EQ(H264Policy::applyFmtp(&p), status::kSuccess);
    // 1620 macroblocks in 3:4: scale isqrt(1620 / 4 / 3) = 11.
    EXPECT_EQ(p.decoded.width, 3 * 11 * 16);
    // 1620 / 4 / 3 = 135, whose whole root is 11. That makes 33 by 44 = 1452 macroblocks, or
    // 528x704 pixels; a scale of 12 would need 36 by 48 = 1728, more than the level has.
    EXPECT_EQ(p.decoded.height, 4 * 11 * 16);
    EXPECT_EQ(p.decoded.maxBitrate, 10000000);
    // Level 1: nothing larger than what is set.
    H264CodecParams small;
    small.encode = false;
    small.decoderFmtp = "profile-level-id=42000A";
    // The frame rate 0/0 counts as not set and is filled in with 15.
    small.decoded = {144, 192, 0, 0, 150000, 150000};
    ASSERT_EQ(H264Policy::applyFmtp(&small), status::kSuccess);
    EXPECT_EQ(small.decoded.width, 144);
    EXPECT_EQ(small.decoded.fpsNum, 15);
}

TEST(H264Policy, PreopenSetsUpTheEncoder)
{
    useQuality(3);
    H264CodecParams p;
    // Level 0x28 = 40 and profile 0x4D = 77 come from the peer's text, and they decide what the
    // encoder is given.
    p.encoderFmtp = "profile-level-id=4D0028;packetization-mode=1";
    p.decoderFmtp = "profile-level-id=42000D;packetization-mode=1";
    p.mtu = 1300;
    H264EncoderSetup e;
    H264Fmtp remote;
    ASSERT_EQ(H264Policy::preopen(&p, &e, &remote), status::kSuccess);
    EXPECT_EQ(e.width, 360);
    EXPECT_EQ(e.height, 480);
    EXPECT_EQ(e.bitrate, 256000);
    // The tolerance is a tenth of the bit rate: 256000 gives 25600, so the rate may run from
    // 230400 to 281600. The buffer takes the upper value and starts half full, at 140800.
    EXPECT_EQ(e.tolerance, 25600);
    EXPECT_EQ(e.minRate, 256000 - 25600);
    EXPECT_EQ(e.maxRate, 256000 + 25600);
    EXPECT_EQ(e.bufferSize, e.maxRate);
    EXPECT_EQ(e.initialOccupancy, e.bufferSize / 2);
    EXPECT_EQ(e.x264Profile, "main");
    EXPECT_EQ(e.preset, "ultrafast");
    EXPECT_EQ(e.tune, "zerolatency");
    EXPECT_EQ(e.sliceMaxSize, 1300);
    EXPECT_EQ(e.level, 40);
    EXPECT_TRUE(e.constrained == false);
    EXPECT_EQ(e.threads, 1);

    // The copy is taken after preopen has worked on p. Profile 0x64 = 100 is not passed on to x264
    // but falls back to baseline.
    H264CodecParams high = p;
    high.encoderFmtp = "profile-level-id=640028";
    ASSERT_EQ(H264Policy::preopen(&high, &e, &remote), status::kSuccess);
    EXPECT_EQ(e.x264Profile, "baseline");
}

TEST(H264Policy, PreopenRefusesWhatTheParserRefuses)
{
    useQuality(3);
    const char* bad[] = {"profile-level-id=420008", "profile-level-id=42001", "packetization-mode=2",
                         "profile-level-id=zz001F", "max-fs=-3"};
    // Each code belongs to the text at the same index of bad, so both lists must keep the same
    // length and order. The five-character id that applyFmtp passes over is an error here.
    const int codes[] = {status::kInvalidArgument, status::kInvalidArgument, status::kNotSupported,
                         status::kInvalidArgument, status::kInvalidArgument};
    for (size_t i = 0; i < std::size(bad); ++i) {
        H264CodecParams p;
        p.encoderFmtp = QString::fromLatin1(bad[i]);
        // Our own side is valid, so a refusal can only come from the peer's text.
        p.decoderFmtp = "profile-level-id=42000A";
        H264EncoderSetup e;
        H264Fmtp remote;
        EXPECT_EQ(H264Policy::preopen(&p, &e, &remote), codes[i]) << bad[i];
    }
}
