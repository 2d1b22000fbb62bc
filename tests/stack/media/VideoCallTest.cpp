// Video calls between two instances of our stack on loopback: the test pattern as the camera on
// both sides, the pictures decoded at the other end and handed to the call's sink, plain or under
// SDES-SRTP, asked for key frames by RTCP and SIP INFO, and moved to a new socket.
#include "CallEvents.h"
#include "VideoFrames.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/VideoFilters.h"
#include "support/LogCapture.h"

#include <atomic>
#include <functional>

using namespace stack;
using namespace stack_test;

namespace {

// Fixture for calls in which a is the caller and b the callee. aFrames is the caller's sink and
// bFrames the callee's, so a rising aFrames count means that b's pictures arrive at a. GoogleTest
// builds a new fixture for each test, so the counters start at zero.
class VideoCall : public PhoneSuite {
protected:
    // tune changes the account settings before the Phone is constructed, which is how a test asks
    // for mandatory SRTP. config is turned into the endpoint, for instance with a shorter media
    // timeout.
    std::unique_ptr<Phone> phone(
        const QString& user, int frequency, const std::function<void(AccountConfig&)>& tune = [](AccountConfig&) {},
        const EndpointConfig& config = {})
    {
        AccountConfig cfg = account(user, QStringLiteral("x"), QString());
        tune(cfg);
        auto p = std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(config), cfg);
        p->endpoint->setDefaultCaptureDevice(engine->testPatternDevice());
        // 176 x 144 is the picture size the tests later expect in the other side's sink.
        p->endpoint->setVideoParams({176, 144, 15, 256000});
        return p;
    }
    // a calls b with or without video; b answers with video when asked.
    std::pair<int, int> call(Phone& a, Phone& b, bool offerVideo, bool answerVideo)
    {
        // The checks in this helper are EXPECT and not ASSERT, because GoogleTest's fatal
        // assertions need a function returning void. A failed step is reported and the helper
        // still runs on to its return.
        CallConfig config;
        config.to = b.uri();
        config.video = offerVideo;
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), Status::Success);
        EXPECT_TRUE(b.events.waitIncoming());
        // This takes the first call the callee has ever received, so the helper suits a phone that
        // has had no earlier incoming call.
        const int in = b.events.firstIncoming();
        // Both sinks are attached before the call is answered, so pictures are counted from the
        // start of the streams.
        EXPECT_EQ(a.endpoint->setCallVideoSink(out, aFrames), Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideoSink(in, bFrames), Status::Success);
        // The callee's choice has to be made before answerCall, since the answer accepts or
        // refuses the offered video line.
        EXPECT_EQ(b.endpoint->setCallVideo(in, answerVideo), Status::Success);
        EXPECT_EQ(b.endpoint->answerCall(in, 200), Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, CallState::Confirmed) && b.events.waitReached(in, CallState::Confirmed));
        // Each id belongs to its own phone: the first is used with a's endpoint and the second
        // with b's.
        return {out, in};
    }
    // Waits on totals since the fixture was built, not since the last step. To prove that pictures
    // still flow after a change, a test notes the counts first and waits for a higher number.
    bool bothSee(int frames)
    {
        return waitUntil([&] { return aFrames->remoteFrames() >= frames && bFrames->remoteFrames() >= frames; },
                         kVideoWaitMs);
    }
    std::shared_ptr<VideoFrames> aFrames = std::make_shared<VideoFrames>();
    std::shared_ptr<VideoFrames> bFrames = std::make_shared<VideoFrames>();
    // Stays at zero unless a test installs VideoTap::hook(bWire) on a phone, as the plain VP8 and
    // the SRTP tests do on bob.
    std::shared_ptr<VideoWire> bWire = std::make_shared<VideoWire>();
};

// Returns everything from the first "m=video" to the end of the SDP. Without such a line indexOf
// gives -1 and mid returns the whole text, so callers also check that the result starts with
// "m=video ".
QByteArray videoBlockOf(const QByteArray& sdp) { return sdp.mid(sdp.indexOf("m=video")); }

TEST_F(VideoCall, TestPatternGoesBothWaysAndIsDecoded)
{
    // Without VP8 in the engine nothing below could pass, so the test stops here with a clear
    // cause.
    ASSERT_TRUE(engine->supports({QStringLiteral("VP8"), 90000, 1, 121, QString(), 90000}));
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    // Set before the call is made. The hook returns a tap for media index 1 and nullptr for other
    // lines, so bWire counts bob's received video packets and no audio.
    bob->endpoint->setMediaTransportHook(VideoTap::hook(bWire));
    const auto devices = alice->endpoint->videoDevices();
    // At least two entries are needed for front() and back() to be different devices: a render
    // device comes first and the test pattern last.
    ASSERT_GE(devices.size(), 2u);
    EXPECT_TRUE(devices.front().render);
    EXPECT_EQ(devices.back().name, kTestPatternCamera);
    EXPECT_EQ(devices.back().index, engine->testPatternDevice());

    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 10 && bFrames->remoteFrames() >= 10; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    EXPECT_EQ(bFrames->width, 176);
    EXPECT_EQ(bFrames->height, 144);
    // I420 holds a full luma plane and two quarter-size chroma planes: 25344 + 2 * 6336 = 38016
    // bytes.
    EXPECT_EQ(bFrames->bytes, 176 * 144 * 3 / 2);
    // The preview reaches the same sink with frame.local set and is counted apart, so it cannot
    // stand in for a picture from the peer.
    EXPECT_TRUE(waitUntil([&] { return aFrames->localFrames() > 0; }, 5000)) << "no preview";

    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    // The audio line has index 0 in the session, which puts the video at 1.
    EXPECT_EQ(ai.videoIndex, 1);
    EXPECT_EQ(ai.videoStatus, MediaStatus::Active);
    EXPECT_EQ(ai.videoDirection, MediaDirection::SendRecv);
    EXPECT_EQ(ai.videoCodec, "VP8");
    EXPECT_EQ(ai.remoteVideoLines, 1);
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), 1);
    // Read after bFrames has counted ten pictures, so framesShown has to be at least ten as well.
    const VideoStatistics vs = bob->endpoint->callVideoStatistics(b);
    EXPECT_TRUE(vs.running);
    EXPECT_GT(vs.rtpReceived, 10u);
    EXPECT_GE(vs.framesShown, 10u);
    EXPECT_EQ(vs.sentWidth, 176);
    EXPECT_GT(vs.receivedFps, 0) << "the pictures shown give the frame rate our decoder does not";
    // The audio is still there beside it.
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    // Plain VP8 shows its key frames on the wire.
    EXPECT_GT(bWire->rtp(), 10);
    // This also shows that VideoWire recognises a key frame in the clear, which gives the zero
    // expected in the SRTP test its meaning.
    EXPECT_GT(bWire->clear(), 0);
    EXPECT_FALSE(vs.srtp);
    EXPECT_EQ(alice->endpoint->requestCallKeyFrame(a), Status::Success);
    // At least one and not exactly one, since the decoder may have asked for key frames itself
    // while starting.
    EXPECT_GE(alice->endpoint->callVideoStatistics(a).keyFrameRequestsSent, 1);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

// A ringing call tells whether its offer has video, before anything is answered.
TEST_F(VideoCall, ARingingOfferTellsItsVideoLine)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    // The order matters: calls below takes the video offer to be the first call and the audio
    // offer the second.
    for (const bool video : {true, false}) {
        const size_t calls = video ? 1 : 2;
        CallConfig config;
        config.to = bob->uri();
        config.video = video;
        int out = -1;
        ASSERT_EQ(alice->endpoint->makeCall(config, &out), Status::Success);
        // Incoming calls add up on bob's phone. The first round waits for 1 call and reads entry
        // 0, the second waits for 2 and reads entry 1; firstIncoming would return the ended video
        // call again.
        ASSERT_TRUE(bob->events.waitIncoming(calls));
        const int in = bob->events.incomingAt(calls - 1);
        CallInfo info;
        ASSERT_TRUE(bob->endpoint->callInfo(in, &info));
        EXPECT_EQ(info.remoteVideoLines, video ? 1 : 0) << (video ? "video offer" : "audio offer");
        EXPECT_EQ(info.remoteAudioLines, 1);
        EXPECT_EQ(alice->endpoint->hangupCall(out), Status::Success);
        // Bob must have seen the end of this call before the next round rings him.
        ASSERT_TRUE(bob->events.waitReached(in, CallState::Disconnected));
    }
}

// Both accounts demand SRTP. The test checks the offer as bob received it, the state both ends
// report, and the packets arriving at bob.
TEST_F(VideoCall, SdesSrtpVideoIsDecodedAndNoClearPictureCrosses)
{
    const auto mandatory = [](AccountConfig& cfg) { cfg.useSrtp = SrtpPolicy::Mandatory; };
    auto alice = phone("alice", 440, mandatory);
    auto bob = phone("bob", 1000, mandatory);
    bob->endpoint->setMediaTransportHook(VideoTap::hook(bWire));
    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(bothSee(10)) << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    const QByteArray offer = bob->events.info(b).remoteOffer;
    EXPECT_TRUE(videoBlockOf(offer).startsWith("m=video ")) << offer.toStdString();
    EXPECT_TRUE(videoBlockOf(offer).contains(" RTP/SAVP ")) << offer.toStdString();
    // Searched from the video line onwards, so a crypto attribute of the audio line before it
    // cannot satisfy the check.
    EXPECT_TRUE(videoBlockOf(offer).contains("a=crypto:1 ")) << offer.toStdString();
    for (auto [p, id] : {std::pair{alice.get(), a}, std::pair{bob.get(), b}}) {
        const VideoStatistics vs = p->endpoint->callVideoStatistics(id);
        EXPECT_TRUE(vs.running);
        // Two separate facts are required: the stream uses SRTP, and its keys have been set.
        EXPECT_TRUE(vs.srtp && vs.srtpKeyed);
        EXPECT_FALSE(vs.srtpSuite.isEmpty());
        EXPECT_TRUE(p->endpoint->callStatistics(id).srtp);
    }
    EXPECT_EQ(bFrames->width, 176);
    EXPECT_GT(bWire->rtp(), 10);
    // The packet count above keeps this from passing on an empty wire: video did arrive, and no
    // packet showed the start code of a VP8 key frame.
    EXPECT_EQ(bWire->clear(), 0);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

// Alice asks and bob's log shows how often he acted on it, first for requests sent through the
// endpoint and then for SIP INFO bodies.
TEST_F(VideoCall, KeyFramesAreAskedByRtcpAndSipInfoAtMostOnceASecond)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(bothSee(10));
    runFor(1200, {}); // past any request the decoders made at their start
    // Capture starts after the pause, so requests from the start of the call are not in the counts
    // below.
    testing_support::LogCapture log;
    // The text has to match the stack's log message exactly, with bob's call id in it. Rewording
    // that message breaks this test.
    const QString asked = QStringLiteral("call %1: the peer asks for a key frame").arg(b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(alice->endpoint->requestCallKeyFrame(a), Status::Success);
    // The asking side counts all three requests, while the side being asked logs a single one for
    // the burst.
    EXPECT_GE(alice->endpoint->callVideoStatistics(a).keyFrameRequestsSent, 3);
    ASSERT_TRUE(waitUntil([&] { return log.count(asked) >= 1; }, kCallWaitMs));
    // Gives a second message time to turn up; checking straight after the first would prove
    // nothing.
    runFor(300, {});
    EXPECT_EQ(log.count(asked), 1);

    // A fast update from any peer is answered with a key frame; a body that does not parse is
    // logged and changes nothing.
    const QByteArray update = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><media_control><vc_primitive><to_encoder>"
                              "<picture_fast_update/></to_encoder></vc_primitive></media_control>";
    EXPECT_EQ(alice->endpoint->sendCallInfo(a, QStringLiteral("application/media_control+xml"), update),
              Status::Success);
    // The count goes on from the burst above, so the INFO is the second request logged.
    ASSERT_TRUE(waitUntil([&] { return log.count(asked) >= 2; }, kCallWaitMs));
    // The body is cut off in the middle of a tag. Success here speaks for the sending; what bob
    // made of the body is read from his log.
    EXPECT_EQ(alice->endpoint->sendCallInfo(a, QStringLiteral("application/media_control+xml"), "<media_control><vc"),
              Status::Success);
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.messages()
                       .filter(QStringLiteral("call %1: a media control body that does not parse").arg(b))
                       .size()
                == 1;
        },
        kCallWaitMs));
    // Checked after the parse failure has been logged, so the broken body has been handled by now
    // and did not pass for a request.
    EXPECT_EQ(log.count(asked), 2);
    // Five more pictures from this point show that the video survived the broken body.
    const int seen = aFrames->remoteFrames();
    EXPECT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= seen + 5; }, kVideoWaitMs));
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(bi.state, CallState::Confirmed);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
}

TEST_F(VideoCall, RebindingTheMediaMovesTheVideoWithTheAudio)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(bothSee(5));
    // The second round moves media that has already been moved once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(alice->endpoint->rebindCallMedia(a), Status::Success);
        // The baselines are taken after the rebind has returned, so the five further pictures in
        // each direction are counted after the move.
        const int aSeen = aFrames->remoteFrames();
        const int bSeen = bFrames->remoteFrames();
        ASSERT_TRUE(waitUntil(
            [&] { return aFrames->remoteFrames() >= aSeen + 5 && bFrames->remoteFrames() >= bSeen + 5; }, kVideoWaitMs))
            << round << ": " << aFrames->remoteFrames() - aSeen << " " << bFrames->remoteFrames() - bSeen;
        EXPECT_TRUE(alice->endpoint->callVideoStatistics(a).running);
    }
    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.videoStatus, MediaStatus::Active);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
}

// Sends nothing of its media once switched on.
class Muzzle : public MediaTransportModifier {
public:
    explicit Muzzle(std::shared_ptr<std::atomic_bool> on)
        : m_on(std::move(on))
    {
    }
    // Returning false holds the packet back. The packet is not looked at, so RTP and RTCP are
    // stopped alike.
    bool onSend(MediaPacket&) override { return !*m_on; }

private:
    // Shared with the test, which flips it in the middle of a call while packets are being sent,
    // hence the atomic.
    std::shared_ptr<std::atomic_bool> m_on;
};

// Bob's audio is silenced first and his video later. Alice's media timeout must count both lines,
// so the call ends only after the second step.
TEST_F(VideoCall, APeerWhosePicturesStillComeIsNotTimedOut)
{
    EndpointConfig config;
    config.mediaTimeoutMs = 1500;
    auto alice = phone(
        "alice", 440, [](AccountConfig&) {}, config);
    auto bob = phone("bob", 1000);
    auto audioMuted = std::make_shared<std::atomic_bool>(false);
    auto videoMuted = std::make_shared<std::atomic_bool>(false);
    // Each line gets its own Muzzle: index 1 obeys videoMuted and other lines audioMuted. The
    // lambda holds copies of the shared pointers, so the flags set below are the ones the
    // modifiers read.
    bob->endpoint->setMediaTransportHook([=](int, int mediaIndex) -> std::shared_ptr<MediaTransportModifier> {
        return std::make_shared<Muzzle>(mediaIndex == 1 ? videoMuted : audioMuted);
    });
    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(bothSee(5));
    *audioMuted = true;
    // More than twice the 1500 ms timeout, so a timer that watched the audio alone would have
    // ended the call by now.
    runFor(3500, {});
    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.state, CallState::Confirmed);
    // Audio had arrived before the muting, so what alice has lost is a line that was working.
    EXPECT_GT(alice->endpoint->callStatistics(a).rxPackets, 0u);
    // Without its pictures either, the peer is gone.
    *videoMuted = true;
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected));
    // 408 is SIP's Request Timeout, here the status of a call given up for want of media.
    EXPECT_EQ(alice->events.info(a).lastStatusCode, 408);
}

TEST_F(VideoCall, CalleeWithoutVideoRefusesTheLine)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, true, false);
    // A fixed wait, because the absence of pictures means something only after they have had time
    // to come.
    runFor(1500, {});
    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(ai.videoStatus, MediaStatus::None);
    EXPECT_EQ(ai.videoIndex, 1); // the refused line stays in the session
    EXPECT_EQ(aFrames->remoteFrames(), 0);
    EXPECT_FALSE(alice->endpoint->callVideoStatistics(a).running);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
}

// Takes one call through its video states: no line, a refused line, a running one, an inactive
// one, a running one again and a refused one. The line keeps index 1 once it exists.
TEST_F(VideoCall, AudioCallGainsVideoByReinviteAndLosesIt)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, false, false);
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), -1);
    // There is no video line yet, so there is nothing whose direction could be set.
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::SendRecv), Status::InvalidOperation);
    // Not accepting video offers, bob refuses the line.
    EXPECT_EQ(alice->endpoint->setCallVideo(a, true), Status::Success);
    // The index tells that the line exists, not that it was accepted: it becomes 1 although bob
    // refuses.
    ASSERT_TRUE(waitUntil([&] { return alice->endpoint->callVideoStreamIndex(a) == 1; }, kVideoWaitMs));
    runFor(500, {});
    EXPECT_FALSE(bob->endpoint->callVideoStatistics(b).running);

    // Once bob accepts video offers, the refused line is offered again in its place.
    bob->endpoint->setAcceptVideo(true);
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::SendRecv), Status::Success);
    ASSERT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 5 && bFrames->remoteFrames() >= 5; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), 1);
    CallInfo bi;
    ASSERT_TRUE(bob->endpoint->callInfo(b, &bi));
    EXPECT_EQ(bi.videoStatus, MediaStatus::Active);
    EXPECT_EQ(bi.remoteVideoLines, 1);
    // One audio and one video line: offering again reused the refused line and did not add a
    // third.
    EXPECT_EQ(bi.mediaLines.size(), 2);

    // Inactive keeps the line without a stream; then the line is refused altogether.
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::Inactive), Status::Success);
    ASSERT_TRUE(waitUntil([&] { return !bob->endpoint->callVideoStatistics(b).running; }, kVideoWaitMs));
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), 1);
    // Read while the line is inactive, as the baseline for the preview check after the restart.
    const int previews = aFrames->localFrames();
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::SendRecv), Status::Success);
    ASSERT_TRUE(waitUntil([&] { return bob->endpoint->callVideoStatistics(b).running; }, kVideoWaitMs));
    // The restarted capture feeds its preview again.
    EXPECT_TRUE(waitUntil([&] { return aFrames->localFrames() > previews + 3; }, kVideoWaitMs));
    EXPECT_EQ(alice->endpoint->setCallVideo(a, false), Status::Success);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Both ends are polled together, since bob can have dropped the line before alice's
            // stream has stopped, or the other way round.
            CallInfo info;
            return bob->endpoint->callInfo(b, &info) && info.videoStatus == MediaStatus::None
                && !alice->endpoint->callVideoStatistics(a).running;
        },
        10000));
    // bi is reused here and now holds alice's view of the call; her audio must have outlived the
    // video.
    ASSERT_TRUE(alice->endpoint->callInfo(a, &bi));
    EXPECT_EQ(bi.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
}

TEST_F(VideoCall, SwitchToADeviceThatIsNoCameraKeepsThePreviousOne)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(waitUntil([&] { return bFrames->remoteFrames() >= 3; }, kVideoWaitMs));
    const int before = alice->endpoint->callCaptureDevice(a);
    EXPECT_EQ(before, engine->testPatternDevice());
    // Three indexes that are not cameras. Each must be refused and leave the running capture
    // alone, which the device and the picture count below confirm.
    for (const int bad : {0, 99, -1})
        EXPECT_EQ(alice->endpoint->setCallCaptureDevice(a, bad), Status::InvalidArgument) << bad;
    EXPECT_EQ(alice->endpoint->callCaptureDevice(a), before);
    const int seen = bFrames->remoteFrames();
    ASSERT_TRUE(waitUntil([&] { return bFrames->remoteFrames() >= seen + 5; }, kVideoWaitMs)) << "frames stopped";
    // The same camera again is a switch that works.
    EXPECT_EQ(alice->endpoint->setCallCaptureDevice(a, before), Status::Success);
    // A new baseline after the switch, so pictures that came before it do not count.
    const int after = bFrames->remoteFrames();
    EXPECT_TRUE(waitUntil([&] { return bFrames->remoteFrames() >= after + 5; }, kVideoWaitMs))
        << "no frames after the switch";
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
}

TEST(TestPattern, FramesMoveAndHaveTheI420Size)
{
    const QByteArray first = testPatternFrame(176, 144, 0);
    const QByteArray next = testPatternFrame(176, 144, 1);
    EXPECT_EQ(first.size(), 176 * 144 * 3 / 2);
    EXPECT_NE(first, next);
    // Odd sizes round the chroma planes up: 175 x 143 gives 88 x 72, so the frame has 25025 + 2 *
    // 6336 = 37697 bytes.
    EXPECT_EQ(testPatternFrame(175, 143, 3).size(), 175 * 143 + 2 * 88 * 72);
}

} // namespace
