// Video calls keyed by our DTLS-SRTP transport between two stack instances on loopback: the
// pictures are decoded at the far end while no key frame crosses the wire in the clear, each line
// has its own associations, and a peer without a transport for the video gets none.
#include "DtlsPhones.h"

#include "stack/MediaEngine.h"
#include "support/LogCapture.h"

using namespace stack;
using namespace stack_test;
using namespace dtls_test;

namespace {

class DtlsVideoCall : public PhoneSuite {
protected:
    static void SetUpTestSuite()
    {
        PhoneSuite::SetUpTestSuite();
        Certificates::make();
    }
    static void TearDownTestSuite()
    {
        Certificates::drop();
        PhoneSuite::TearDownTestSuite();
    }
    std::unique_ptr<Phone> phone(const QString& user, int frequency, SrtpPolicy dtls)
    {
        AccountConfig cfg = account(user, {}, {});
        cfg.useDtlsSrtp = dtls;
        auto p = std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(), cfg);
        p->endpoint->setDefaultCaptureDevice(engine->testPatternDevice());
        p->endpoint->setVideoParams({176, 144, 15, 256000});
        return p;
    }
    std::pair<int, int> videoCall(Phone& a, Phone& b)
    {
        CallConfig config;
        config.to = b.uri();
        config.video = true;
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), Status::Success);
        EXPECT_TRUE(b.events.waitIncoming());
        const int in = b.events.firstIncoming();
        EXPECT_EQ(a.endpoint->setCallVideoSink(out, aFrames), Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideoSink(in, bFrames), Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideo(in, true), Status::Success);
        EXPECT_EQ(b.endpoint->answerCall(in, 200), Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, CallState::Confirmed) && b.events.waitReached(in, CallState::Confirmed));
        return {out, in};
    }
    static void hangUp(Phone& a, int call, Phone& b, int other)
    {
        EXPECT_EQ(a.endpoint->hangupCall(call), Status::Success);
        EXPECT_TRUE(a.events.waitReached(call, CallState::Disconnected)
                    && b.events.waitReached(other, CallState::Disconnected));
    }

    std::shared_ptr<VideoFrames> aFrames = std::make_shared<VideoFrames>();
    std::shared_ptr<VideoFrames> bFrames = std::make_shared<VideoFrames>();
    std::shared_ptr<VideoWire> aWire = std::make_shared<VideoWire>();
    std::shared_ptr<VideoWire> bWire = std::make_shared<VideoWire>();
};

TEST_F(DtlsVideoCall, PicturesAreDecodedAndNoneCrossesInTheClear)
{
    testing_support::LogCapture log;
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Mandatory);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Mandatory);
    alice->endpoint->setMediaTransportHook(TappedTransport::hook(Certificates::alice, aWire));
    bob->endpoint->setMediaTransportHook(TappedTransport::hook(Certificates::bob, bWire));
    auto [a, b] = videoCall(*alice, *bob);
    ASSERT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 10 && bFrames->remoteFrames() >= 10; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    const QByteArray offer = bob->events.info(b).remoteOffer;
    const QByteArray video = offer.mid(offer.indexOf("m=video"));
    EXPECT_TRUE(video.startsWith("m=video ") && video.contains(" UDP/TLS/RTP/SAVP ")) << offer.toStdString();
    EXPECT_TRUE(video.contains("a=setup:actpass\r\na=fingerprint:" + Certificates::alice->fingerprint().toLatin1()))
        << offer.toStdString();
    ASSERT_TRUE(waitBothActive(*alice, a, *bob, b));
    for (auto [p, id] : {std::pair{alice.get(), a}, std::pair{bob.get(), b}}) {
        const VideoStatistics vs = p->endpoint->callVideoStatistics(id);
        EXPECT_TRUE(vs.running);
        EXPECT_TRUE(vs.srtp && vs.srtpKeyed);
        EXPECT_EQ(vs.srtpSuite, QStringLiteral("AES_CM_128_HMAC_SHA1_80"));
    }
    EXPECT_EQ(bFrames->width, 176);
    for (const auto& wire : {aWire, bWire}) {
        EXPECT_GT(wire->rtp(), 10);
        EXPECT_EQ(wire->clear(), 0);
    }
    // The video line shakes hands on its own, in the audio's roles.
    for (const auto& [call, role] : {std::pair{a, "server"}, std::pair{b, "client"}})
        for (const char* component : {"RTP", "RTCP"}) {
            EXPECT_EQ(log.count(QStringLiteral("call %1 %2: DTLS as %3").arg(call).arg(component, role)), 1);
            EXPECT_EQ(log.count(QStringLiteral("call %1 video %2: DTLS as %3").arg(call).arg(component, role)), 1);
        }
    // Ten pictures can come sooner than the second of sound the tones are judged on (the first
    // half second of what was heard is left out).
    ASSERT_TRUE(waitUntil(
        [&] {
            return alice->endpoint->callStatistics(a).rxPackets > 75 && bob->endpoint->callStatistics(b).rxPackets > 75;
        },
        kVideoWaitMs));
    hangUp(*alice, a, *bob, b);
    expectBothTones(*alice, *bob);
}

// A peer whose transport cannot be made for the video keeps its encrypted audio and sends no
// picture at all.
TEST_F(DtlsVideoCall, NoVideoTransportMeansNoVideoBesideEncryptedAudio)
{
    auto alice = phone(QStringLiteral("alice"), 440, SrtpPolicy::Mandatory);
    auto bob = phone(QStringLiteral("bob"), 1000, SrtpPolicy::Mandatory);
    alice->endpoint->setMediaTransportHook(TappedTransport::hook(Certificates::alice, aWire));
    const auto audioOnly = media::DtlsSrtpTransport::hook(Certificates::bob);
    bob->endpoint->setMediaTransportHook([audioOnly](int call, int mediaIndex) {
        return mediaIndex == 1 ? failedMediaTransport() : audioOnly(call, mediaIndex);
    });
    auto [a, b] = videoCall(*alice, *bob);
    ASSERT_TRUE(waitBothActive(*alice, a, *bob, b));
    runFor(1500, {});
    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(ai.videoStatus, MediaStatus::None);
    EXPECT_EQ(ai.remoteVideoLines, 0); // bob answered the line with port 0
    EXPECT_EQ(aWire->rtp(), 0);
    EXPECT_EQ(aFrames->remoteFrames(), 0);
    hangUp(*alice, a, *bob, b);
}

} // namespace
