// What a peer's RTP payloads can do to our video decoder filters: payloads too short for their
// own headers are dropped at the filter, before mediastreamer2's depacketizer reads them, and the
// payloads of a real frame still decode.
#include "media/VideoCodecFilters.h"
#include "media/Vp8Codec.h"
#include "media/fuzz/VideoPayloadInput.h"
#include "stack/MediaEngine.h"
#include "stack/VideoFilters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msvideo.h>

#include <vector>

namespace {

struct Payload {
    std::vector<uint8_t> bytes;
    // Bytes of the buffer after the payload, as a receive buffer holds what came before.
    std::vector<uint8_t> after = {};
};
using Frame = std::vector<Payload>;

// A decoder filter driven by hand on the test thread, with the events it told.
class DecoderUnderTest {
public:
    explicit DecoderUnderTest(MSFilterDesc* desc)
        : filter(desc)
    {
        ms_filter_add_notify_callback(
            filter.filter(),
            [](void* self, MSFilter*, unsigned int id, void*) {
                static_cast<DecoderUnderTest*>(self)->events.push_back(id);
            },
            this, TRUE);
    }

    // The payloads of one frame, the marker on the last; the pictures that came out.
    int feed(const Frame& frame, uint32_t timestamp)
    {
        for (size_t i = 0; i < frame.size(); ++i) {
            const Payload& p = frame[i];
            filter.put(p.bytes.data(), p.bytes.size(), p.after.data(), p.after.size(), timestamp,
                       i + 1 == frame.size());
        }
        return filter.process();
    }
    bool told(unsigned int id) const { return std::find(events.begin(), events.end(), id) != events.end(); }

    media_fuzz::DecoderUnderFuzz filter;
    std::vector<unsigned int> events;
};

struct RefusedCase {
    const char* name;
    Frame frame;
};

// Each case on a decoder of its own: nothing comes out, one line tells what was dropped, and a
// real frame fed after it (when given) still gives its pictures.
void expectEachRefused(MSFilterDesc* desc, const QString& codec, const std::vector<RefusedCase>& cases,
                       const Frame& real = {}, int realPictures = 0)
{
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::LogCapture log;
        DecoderUnderTest dec(desc);
        EXPECT_EQ(dec.feed(c.frame, 3000), 0);
        const QStringList lines = log.messages().filter(codec + QStringLiteral(" payload of"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QStringLiteral("dropped before depacketizing")));
        if (!real.empty()) {
            EXPECT_EQ(dec.feed(real, 6000), realPictures);
        }
    }
}

TEST(H264DecoderInput, PayloadsTooShortForTheirHeadersNeverReachTheDepacketizer)
{
    const std::vector<RefusedCase> cases = {
        // A one-byte FU-A whose buffer goes on with a start bit, then the end fragment: the
        // depacketizer would copy a fragment of length -1.
        {"FU-A of one byte, then the end fragment", {{{0x7c}, {0x80}}, {{0x7c, 0x45, 0x00, 0x00}}}},
        {"empty payload", {{{}}}},
        {"STAP-A whose unit runs past the packet", {{{0x78, 0x00, 0x05, 0x67, 0x42}}}},
        {"STAP-A ending inside a unit size", {{{0x78, 0x00, 0x01, 0x67, 0x00}}}},
        {"STAP-A with an empty unit", {{{0x78, 0x00, 0x00, 0x00, 0x01, 0x67}}}},
        {"STAP-A without any unit", {{{0x78}}}},
    };
    expectEachRefused(media::h264DecoderDesc(), QStringLiteral("H.264"), cases);
}

TEST(H264DecoderInput, AReadablePayloadStillReachesTheDepacketizer)
{
    DecoderUnderTest dec(media::h264DecoderDesc());
    // A slice that is no key frame: the frame comes out of the depacketizer and the filter asks
    // for a key frame before it decodes anything.
    EXPECT_EQ(dec.feed({{{0x41, 0x9a, 0x00, 0x10}}}, 3000), 0);
    EXPECT_TRUE(dec.told(MS_VIDEO_DECODER_DECODING_ERRORS));
    // So does a whole aggregation packet.
    dec.events.clear();
    EXPECT_EQ(dec.feed({{{0x78, 0x00, 0x02, 0x41, 0x9a, 0x00, 0x02, 0x41, 0x9b}}}, 6000), 0);
    EXPECT_TRUE(dec.told(MS_VIDEO_DECODER_DECODING_ERRORS));
}

TEST(Vp8DecoderInput, PayloadsWithoutFrameDataAreDroppedAndARealFrameStillDecodes)
{
    const std::vector<RefusedCase> cases = {
        {"empty payload", {{{}}}},
        {"extension bit without its byte", {{{0x90}}}},
        {"picture id announced, not there", {{{0x90, 0x80}}}},
        {"15-bit picture id cut short", {{{0x90, 0x80, 0x81}}}},
        {"TL0PICIDX announced, not there", {{{0x90, 0x40}}}},
        {"descriptor only", {{{0x10}}}},
    };
    media::Vp8Codec encoder;
    media::Vp8Codec::Params params;
    params.width = 176;
    params.height = 144;
    params.decode = false;
    ASSERT_EQ(encoder.open(params), media::status::kSuccess);
    const QByteArray picture = stack::testPatternFrame(176, 144, 0);
    QList<QByteArray> payloads;
    bool key = false;
    ASSERT_EQ(encoder.encode(reinterpret_cast<const uint8_t*>(picture.constData()), int(picture.size()), true,
                             &payloads, &key),
              media::status::kSuccess);
    ASSERT_TRUE(key);
    Frame real;
    for (const QByteArray& p : payloads)
        real.push_back({std::vector<uint8_t>(p.begin(), p.end())});

    expectEachRefused(media::vp8DecoderDesc(), QStringLiteral("VP8"), cases, real, 1);
}

} // namespace
