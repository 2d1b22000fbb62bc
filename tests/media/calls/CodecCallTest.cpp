// Two stack instances call each other through our own G.729, Opus and AMR filters; each hears the
// other's tone.
#include "../../stack/media/CallEvents.h"

#include "media/CodecFilters.h"
#include "media/MediaBoot.h"

using namespace stack;
using namespace stack_test;

namespace {

// `spec` is a function and not a ready value because the case list is built before the suite's
// set-up; it is called in phone(), after the media boot. `name` is both the codec name the call
// has to report and the source of the test's name.
struct CodecCallCase {
    const char* name;
    stack::CodecSpec (*spec)();
    const char* mLine;
    const char* sdp; // a line of the offer
};

class OwnCodecCall : public testing::TestWithParam<CodecCallCase> {
protected:
    // The filters are installed before the engine is made, and the tear-down goes the opposite
    // way. All cases share this one engine.
    static void SetUpTestSuite()
    {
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
        // With a single codec on each side the call cannot fall back on another one, so the tones
        // prove this codec.
        made->endpoint->setAudioCodecs({GetParam().spec()});
        return made;
    }

    static inline MediaEngine* engine = nullptr;
    QTemporaryDir dir;
};

TEST_P(OwnCodecCall, CarriesBothTonesAndOffersOurPayloadType)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = answeredCall(*alice, *bob);
    runFor(2000, {});
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(bi.codec, QLatin1String(GetParam().name));
    // Alice makes the offer, so it is read on bob's side as the remote one.
    EXPECT_TRUE(bi.remoteOffer.contains(GetParam().mLine)) << bi.remoteOffer.toStdString();
    EXPECT_TRUE(bi.remoteOffer.contains(GetParam().sdp)) << bi.remoteOffer.toStdString();
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 40u);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(bob->events.waitReached(b, CallState::Disconnected)
                && alice->events.waitReached(a, CallState::Disconnected));
    expectBothTones(*alice, *bob);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, OwnCodecCall,
    testing::Values(CodecCallCase{"G729", media::g729Spec, " RTP/AVP 18", "a=fmtp:18 annexb=no\r\n"},
                    CodecCallCase{"opus", media::opusSpec, " RTP/AVP 120", "a=fmtp:120 stereo=0\r\n"},
                    CodecCallCase{"AMR", media::amrNbSpec, " RTP/AVP 98", "a=rtpmap:98 AMR/8000\r\n"},
                    CodecCallCase{"AMR-WB", media::amrWbSpec, " RTP/AVP 99", "a=rtpmap:99 AMR-WB/16000\r\n"}),
    [](const testing::TestParamInfo<CodecCallCase>& info) {
        std::string name = info.param.name;
        // GoogleTest allows only letters, digits and underscores in these names, so "AMR-WB"
        // becomes "AMRWB", still distinct from "AMR".
        std::erase(name, '-');
        return name;
    });

} // namespace
