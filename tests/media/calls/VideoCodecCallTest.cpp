// A video call between two stack instances through our own VP8 and H.264 filters, the test pattern as the
// camera on both sides.
#include "../../stack/media/CallEvents.h"
#include "../../stack/media/VideoFrames.h"

#include "media/MediaBoot.h"
#include "media/VideoCodecFilters.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

using namespace stack;
using namespace stack_test;

namespace {

// The payload type tells the cases apart, since two of them share the name H264 and the same pair
// of filters.
struct VideoCodecCase {
    const char* name;
    int payloadType;
    const char* encoder;
    const char* decoder;
};

// The engine is shared by the suite's cases, while each case makes its own phones and limits them
// to the codec under test.
class OwnVideoCall : public testing::TestWithParam<VideoCodecCase> {
protected:
    static void SetUpTestSuite()
    {
        // The installation comes before the engine is made and is undone after the engine is
        // deleted, so the engine lives wholly within it.
        media::MediaBoot::install();
        engine = new MediaEngine();
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
        media::MediaBoot::uninstall();
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::unique_ptr<Phone> phone(const char* user, int frequency)
    {
        auto made = std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(),
                                            account(QLatin1String(user), QStringLiteral("pw"), QString()));
        made->endpoint->setDefaultCaptureDevice(engine->testPatternDevice());
        // An upright picture, 240 wide and 320 high, so swapped sides would show in the size
        // checks at the end of the test.
        made->endpoint->setVideoParams({240, 320, 15, 200000});
        // Matches on the payload type because the name would find both H264 entries; a one-entry
        // list leaves the call nothing else to negotiate.
        for (const CodecSpec& c : engine->videoCodecTable())
            if (c.payloadType == GetParam().payloadType)
                made->endpoint->setVideoCodecs({c});
        return made;
    }
    static inline MediaEngine* engine = nullptr;
    QTemporaryDir dir;
};

TEST_P(OwnVideoCall, OurCodecCarriesThePatternBothWays)
{
    // Asks the factory by codec name, as a check made before the call: pictures alone would not
    // tell whose encoder and decoder had carried them.
    for (const bool encoder : {true, false}) {
        MSFilter* f = encoder ? ms_factory_create_encoder(engine->factory(), GetParam().name)
                              : ms_factory_create_decoder(engine->factory(), GetParam().name);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->desc->name, encoder ? GetParam().encoder : GetParam().decoder);
        ms_filter_destroy(f);
    }
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    CallConfig config;
    config.to = bob->uri();
    config.video = true;
    int a = -1;
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming());
    // Bob's call id exists only once the call has come in, so his sink and video setting have to
    // wait until here.
    const int b = bob->events.firstIncoming();
    auto aFrames = std::make_shared<VideoFrames>();
    auto bFrames = std::make_shared<VideoFrames>();
    ASSERT_EQ(alice->endpoint->setCallVideoSink(a, aFrames), Status::Success);
    ASSERT_EQ(bob->endpoint->setCallVideoSink(b, bFrames), Status::Success);
    // Video is switched on before the answer goes out, so that the answer can accept the offered
    // video line.
    ASSERT_EQ(bob->endpoint->setCallVideo(b, true), Status::Success);
    ASSERT_EQ(bob->endpoint->answerCall(b, 200), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Confirmed));
    // An EXPECT, so that the checks below and the hang-up still run when pictures fail to come.
    EXPECT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 10 && bFrames->remoteFrames() >= 10; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    EXPECT_EQ(bFrames->width, 240);
    EXPECT_EQ(bFrames->height, 320);
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(bi.videoCodec, GetParam().name);
    // The codec name is the same for payload types 116 and 117, so the offer's mapping is checked
    // too, for example "a=rtpmap:116 H264/90000".
    EXPECT_TRUE(bi.remoteOffer.contains(
        QStringLiteral("a=rtpmap:%1 %2/90000").arg(GetParam().payloadType).arg(GetParam().name).toUtf8()))
        << bi.remoteOffer.toStdString();
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

INSTANTIATE_TEST_SUITE_P(Codecs, OwnVideoCall,
                         testing::Values(VideoCodecCase{"VP8", 121, "SoftphoneVp8Enc", "SoftphoneVp8Dec"},
                                         VideoCodecCase{"H264", 116, "SoftphoneH264Enc", "SoftphoneH264Dec"},
                                         VideoCodecCase{"H264", 117, "SoftphoneH264Enc", "SoftphoneH264Dec"}),
                         [](const testing::TestParamInfo<VideoCodecCase>& info) {
                             // Adding the payload type gives VP8121, H264116 and H264117; the
                             // codec name alone would repeat, and test names within a suite must
                             // be unique.
                             return std::string(info.param.name) + std::to_string(info.param.payloadType);
                         });

} // namespace
