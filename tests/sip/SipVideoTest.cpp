// The engine's video operations on a call to a stack phone: video added at line 1, made
// inactive and added back in place, the camera toggle, the video device's views on the call, and
// the device questions.
#include "EngineCalls.h"

#include "media/VideoFrames.h"
#include "sip/CallVideoWindows.h"
#include "sip/SipCall.h"

#include <atomic>

namespace sip_test {
namespace {

class SipVideo : public EngineCalls {
protected:
    // Bob takes video offers; both sides send the test pattern.
    stack_test::Phone& videoPhone()
    {
        auto& bob = phone("bob", 1000);
        bob.endpoint->setAcceptVideo(true);
        bob.endpoint->setDefaultCaptureDevice(media->testPatternDevice());
        engine().endpoint()->setDefaultCaptureDevice(media->testPatternDevice());
        // The test's settings switch no codec on; the stack's whole video table then.
        engine().endpoint()->resetVideoCodecs();
        return bob;
    }
    [[nodiscard]] bool waitActive(int id, int index)
    {
        return stack_test::waitUntil(
            [&] { return onCore([&] { return engine().getActiveVideoStreamIndex(id) == index; }); }, kWaitMs);
    }
};

TEST_F(SipVideo, AddedAtLineOneMadeInactiveAndAddedBackInPlace)
{
    startWithAccount();
    auto& bob = videoPhone();
    int remote = -1;
    const int id = callAnswered(bob, &remote);
    EXPECT_EQ(engine().getVideoStreamIndex(id), -1);
    EXPECT_EQ(engine().getActiveVideoStreamIndex(id), -1);
    EXPECT_FALSE(onCore([&] { return engine().remVideoStream(id); })) << "no active video";

    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    EXPECT_TRUE(log.contains("AddvideoStream: " + QString::number(id)));
    EXPECT_FALSE(onCore([&] { return engine().addVideoStream(id); })) << "already active";
    EXPECT_TRUE(log.contains("Found alread videoStreamIndex=1"));

    ASSERT_TRUE(onCore([&] { return engine().remVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, -1));
    EXPECT_EQ(engine().getVideoStreamIndex(id), 1) << "the line stays";
    EXPECT_FALSE(onCore([&] { return engine().remVideoStream(id); }));

    // Back on: the same line again, not a second one.
    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    stack::CallInfo info;
    ASSERT_TRUE(bob.endpoint->callInfo(remote, &info));
    EXPECT_EQ(info.remoteVideoLines, 1);
    EXPECT_EQ(info.mediaLines.size(), 2);
    EXPECT_EQ(engine().getActiveVideoStreamIndex(-1), -1);
}

TEST_F(SipVideo, ToggleWithOneCameraSelectsDeviceOne)
{
    startWithAccount();
    auto& bob = videoPhone();
    const int id = callAnswered(bob);
    // No active video: nothing changes.
    onCore([&] { return engine().toggleCamera(id), true; });
    EXPECT_EQ(engine().activeVideoCapDev(), 1);
    EXPECT_EQ(engine().endpoint()->callCaptureDevice(id), media->testPatternDevice());

    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    ASSERT_LE(engine().endpoint()->videoDevices().size(), 3u) << "a machine with two cameras";
    onCore([&] { return engine().toggleCamera(id), true; });
    EXPECT_EQ(engine().activeVideoCapDev(), 1);
    EXPECT_EQ(engine().endpoint()->callCaptureDevice(id), 1);
}

TEST_F(SipVideo, CallObjectQueuesItsVideoOnTheCoreThread)
{
    startWithAccount();
    auto& bob = videoPhone();
    const int id = callAnswered(bob);
    auto call = callObject(id);
    ASSERT_TRUE(call);
    call->addVideoStream();
    ASSERT_TRUE(waitActive(id, 1));
    call->remVideoStream();
    ASSERT_TRUE(waitActive(id, -1));
}

// The video device's views land on the call object once its video runs, fed with the peer's
// pictures; without a device the call has none.
TEST_F(SipVideo, RunningVideoGivesTheCallTheDevicesViews)
{
    QObject window;
    QObject preview;
    auto frames = std::make_shared<stack_test::VideoFrames>();
    std::atomic<int> asked = 0;
    sip::setCallVideoWindowProvider([&](int) {
        ++asked;
        return sip::CallVideoWindows{QVariant::fromValue(&window), QVariant::fromValue(&preview), frames};
    });
    startWithAccount();
    auto& bob = videoPhone();
    const int id = callAnswered(bob);
    auto call = callObject(id);
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->videoWindow().isValid());
    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    ASSERT_TRUE(stack_test::waitUntil([&] { return call->videoWindow().isValid(); }, kWaitMs));
    EXPECT_EQ(call->videoWindow().value<QObject*>(), &window);
    EXPECT_EQ(call->videoPreviewWindow().value<QObject*>(), &preview);
    EXPECT_TRUE(stack_test::waitUntil([&] { return frames->remoteFrames() >= 3; }, stack_test::kVideoWaitMs));
    EXPECT_EQ(asked.load(), 1);
    sip::setCallVideoWindowProvider({});
    EXPECT_EQ(engine().endpoint()->hangupCall(id), stack::Status::Success);
    EXPECT_TRUE(stack_test::waitUntil([&] { return !call->videoWindow().isValid(); }, kWaitMs));
}

TEST(SipDeviceQueries, TelephonyAndVideoQuality)
{
    EXPECT_TRUE(sip::SIP::supportsTelephony("iPhone", "Carrier"));
    EXPECT_FALSE(sip::SIP::supportsTelephony("iPhone", ""));
    EXPECT_FALSE(sip::SIP::supportsTelephony("iPad", "Carrier"));
    for (const char* slow : {"iPhone1G", "iPhone3G", "iPhone3GS", "iPhone4", "iPad"})
        EXPECT_FALSE(sip::SIP::supportsVeryHighVideoQuality(slow)) << slow;
    // Whole names only.
    EXPECT_TRUE(sip::SIP::supportsVeryHighVideoQuality("iPhone4S"));
    EXPECT_TRUE(sip::SIP::supportsVeryHighVideoQuality("x86_64"));
}

} // namespace
} // namespace sip_test
