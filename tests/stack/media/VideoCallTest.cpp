// Video calls between two instances of our stack on loopback: the test pattern as the camera on
// both sides, the pictures decoded at the other end and handed to the call's sink.
#include "CallEvents.h"
#include "VideoFrames.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/VideoFilters.h"

using namespace stack;
using namespace stack_test;

namespace {

class VideoCall : public PhoneSuite {
protected:
    std::unique_ptr<Phone> phone(const QString& user, int frequency)
    {
        auto p = std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(),
                                         account(user, QStringLiteral("x"), QString()));
        p->endpoint->setDefaultCaptureDevice(engine->testPatternDevice());
        p->endpoint->setVideoParams({176, 144, 15, 256000});
        return p;
    }
    // a calls b with or without video; b answers with video when asked.
    std::pair<int, int> call(Phone& a, Phone& b, bool offerVideo, bool answerVideo)
    {
        CallConfig config;
        config.to = b.uri();
        config.video = offerVideo;
        int out = -1;
        EXPECT_EQ(a.endpoint->makeCall(config, &out), Status::Success);
        EXPECT_TRUE(b.events.waitIncoming());
        const int in = b.events.firstIncoming();
        EXPECT_EQ(a.endpoint->setCallVideoSink(out, aFrames), Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideoSink(in, bFrames), Status::Success);
        EXPECT_EQ(b.endpoint->setCallVideo(in, answerVideo), Status::Success);
        EXPECT_EQ(b.endpoint->answerCall(in, 200), Status::Success);
        EXPECT_TRUE(a.events.waitReached(out, CallState::Confirmed) && b.events.waitReached(in, CallState::Confirmed));
        return {out, in};
    }
    std::shared_ptr<VideoFrames> aFrames = std::make_shared<VideoFrames>();
    std::shared_ptr<VideoFrames> bFrames = std::make_shared<VideoFrames>();
};

TEST_F(VideoCall, TestPatternGoesBothWaysAndIsDecoded)
{
    ASSERT_TRUE(engine->supports({QStringLiteral("VP8"), 90000, 1, 121, QString(), 90000}));
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    const auto devices = alice->endpoint->videoDevices();
    ASSERT_GE(devices.size(), 2u);
    EXPECT_TRUE(devices.front().render);
    EXPECT_EQ(devices.back().name, kTestPatternCamera);
    EXPECT_EQ(devices.back().index, engine->testPatternDevice());

    auto [a, b] = call(*alice, *bob, true, true);
    ASSERT_TRUE(waitUntil([&] { return aFrames->remoteFrames() >= 10 && bFrames->remoteFrames() >= 10; }, kVideoWaitMs))
        << aFrames->remoteFrames() << " " << bFrames->remoteFrames();
    EXPECT_EQ(bFrames->width, 176);
    EXPECT_EQ(bFrames->height, 144);
    EXPECT_EQ(bFrames->bytes, 176 * 144 * 3 / 2);
    EXPECT_TRUE(waitUntil([&] { return aFrames->localFrames() > 0; }, 5000)) << "no preview";

    CallInfo ai;
    ASSERT_TRUE(alice->endpoint->callInfo(a, &ai));
    EXPECT_EQ(ai.videoIndex, 1);
    EXPECT_EQ(ai.videoStatus, MediaStatus::Active);
    EXPECT_EQ(ai.videoDirection, MediaDirection::SendRecv);
    EXPECT_EQ(ai.videoCodec, "VP8");
    EXPECT_EQ(ai.remoteVideoLines, 1);
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), 1);
    const VideoStatistics vs = bob->endpoint->callVideoStatistics(b);
    EXPECT_TRUE(vs.running);
    EXPECT_GT(vs.rtpReceived, 10u);
    EXPECT_GE(vs.framesShown, 10u);
    EXPECT_EQ(vs.sentWidth, 176);
    // The audio is still there beside it.
    EXPECT_EQ(ai.mediaStatus, MediaStatus::Active);
    EXPECT_EQ(alice->endpoint->requestCallKeyFrame(a), Status::Success);
    EXPECT_GE(alice->endpoint->callVideoStatistics(a).keyFrameRequestsSent, 1);
    EXPECT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    EXPECT_TRUE(bob->events.waitReached(b, CallState::Disconnected));
}

TEST_F(VideoCall, CalleeWithoutVideoRefusesTheLine)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, true, false);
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

TEST_F(VideoCall, AudioCallGainsVideoByReinviteAndLosesIt)
{
    auto alice = phone("alice", 440);
    auto bob = phone("bob", 1000);
    auto [a, b] = call(*alice, *bob, false, false);
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), -1);
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::SendRecv), Status::InvalidOperation);
    // Not accepting video offers, bob refuses the line.
    EXPECT_EQ(alice->endpoint->setCallVideo(a, true), Status::Success);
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
    EXPECT_EQ(bi.mediaLines.size(), 2);

    // Inactive keeps the line without a stream; then the line is refused altogether.
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::Inactive), Status::Success);
    ASSERT_TRUE(waitUntil([&] { return !bob->endpoint->callVideoStatistics(b).running; }, kVideoWaitMs));
    EXPECT_EQ(alice->endpoint->callVideoStreamIndex(a), 1);
    const int previews = aFrames->localFrames();
    EXPECT_EQ(alice->endpoint->setCallVideoDirection(a, MediaDirection::SendRecv), Status::Success);
    ASSERT_TRUE(waitUntil([&] { return bob->endpoint->callVideoStatistics(b).running; }, kVideoWaitMs));
    // The restarted capture feeds its preview again.
    EXPECT_TRUE(waitUntil([&] { return aFrames->localFrames() > previews + 3; }, kVideoWaitMs));
    EXPECT_EQ(alice->endpoint->setCallVideo(a, false), Status::Success);
    ASSERT_TRUE(waitUntil(
        [&] {
            CallInfo info;
            return bob->endpoint->callInfo(b, &info) && info.videoStatus == MediaStatus::None
                && !alice->endpoint->callVideoStatistics(a).running;
        },
        10000));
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
    for (const int bad : {0, 99, -1})
        EXPECT_EQ(alice->endpoint->setCallCaptureDevice(a, bad), Status::InvalidArgument) << bad;
    EXPECT_EQ(alice->endpoint->callCaptureDevice(a), before);
    const int seen = bFrames->remoteFrames();
    ASSERT_TRUE(waitUntil([&] { return bFrames->remoteFrames() >= seen + 5; }, kVideoWaitMs)) << "frames stopped";
    // The same camera again is a switch that works.
    EXPECT_EQ(alice->endpoint->setCallCaptureDevice(a, before), Status::Success);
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
    EXPECT_EQ(testPatternFrame(175, 143, 3).size(), 175 * 143 + 2 * 88 * 72);
}

} // namespace
