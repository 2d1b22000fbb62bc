// The engine's video operations on a call to a stack phone: video added at line 1, made
// inactive and added back in place, the camera toggle, the video device's views on the call, and
// the device questions.
#include "EngineCalls.h"

#include "media/VideoFrames.h"
#include "sip/CallVideoWindows.h"
#include "sip/SipCall.h"

#include <QRegularExpression>

#include <atomic>
#include <mutex>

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
    // A started engine in an answered call with bob, and its call object.
    auto answeredVideoCall(int* id)
    {
        startWithAccount();
        auto& bob = videoPhone();
        *id = callAnswered(bob);
        return callObject(*id);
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
    int id = -1;
    auto call = answeredVideoCall(&id);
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
        return sip::CallVideoWindows{QVariant::fromValue(&window), QVariant::fromValue(&preview), frames, {}};
    });
    int id = -1;
    auto call = answeredVideoCall(&id);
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

// A device that can make its views only later (asked off the main thread): the engine's thread
// does not wait; the call gets the views once they are made and a media state follows, for the
// call screen to place them.
TEST_F(SipVideo, ViewsMadeLaterReachTheCallWithAMediaState)
{
    QObject window;
    auto frames = std::make_shared<stack_test::VideoFrames>();
    std::mutex lock;
    sip::CallVideoViewsMade pending;
    std::atomic<int> asked = 0;
    sip::setCallVideoWindowProvider([&](int) {
        ++asked;
        sip::CallVideoWindows windows;
        windows.sink = frames;
        windows.whenMade = [&](sip::CallVideoViewsMade done) {
            std::lock_guard guard(lock);
            pending = std::move(done);
        };
        return windows;
    });
    int id = -1;
    auto call = answeredVideoCall(&id);
    ASSERT_TRUE(call);
    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    ASSERT_TRUE(stack_test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return bool(pending);
        },
        kWaitMs));
    EXPECT_TRUE(stack_test::waitUntil([&] { return frames->remoteFrames() >= 3; }, stack_test::kVideoWaitMs))
        << "the sink is fed before the views exist";
    EXPECT_FALSE(call->videoWindow().isValid());
    const int before = log.count("postCallStateNotification " + QString::number(id));
    {
        std::lock_guard guard(lock);
        pending(QVariant::fromValue(&window), QVariant());
    }
    EXPECT_EQ(call->videoWindow().value<QObject*>(), &window);
    EXPECT_TRUE(stack_test::waitUntil(
        [&] { return log.count("postCallStateNotification " + QString::number(id)) > before; }, kWaitMs))
        << "no media state after the views came";
    EXPECT_EQ(asked.load(), 1) << "asked again before its views came";
    sip::setCallVideoWindowProvider({});
}

// The statistics screen's video line, from the stack's figures of the running stream.
TEST_F(SipVideo, StatisticsHaveTheRunningVideoLine)
{
    int id = -1;
    auto call = answeredVideoCall(&id);
    ASSERT_TRUE(call);
    const auto videoOf = [&] { return call->grabInfoCallStats(nullptr).value_or(sip::CallStatsMap{}).value(1); };
    ASSERT_TRUE(onCore([&] { return engine().addVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, 1));
    // Each side's encoder starts on its own: the far side's pictures may arrive before this side
    // sent its first packet.
    ASSERT_TRUE(stack_test::waitUntil(
        [&] {
            // Both ways: the figures checked below count the packets sent as well as those received.
            const QVariantMap v = videoOf();
            return v.value("fps_dec").toDouble() > 0 && v.value("video_size_dec").toString() != "0x0"
                && v.value("rx_pkt").toLongLong() > 0 && v.value("tx_pkt").toLongLong() > 0;
        },
        stack_test::kVideoWaitMs));
    const QVariantMap video = videoOf();
    EXPECT_EQ(video.value("media_type_str").toString(), "video");
    EXPECT_EQ(video.value("deactivated").toString(), "NO");
    EXPECT_EQ(video.value("dir_str").toString(), "sendrecv");
    EXPECT_FALSE(video.value("codec").toString().isEmpty());
    EXPECT_EQ(video.value("clock_rate").toString(), "90 kHz");
    EXPECT_FALSE(video.value("tx_pt").toString().isEmpty());
    EXPECT_TRUE(
        QRegularExpression("^[1-9][0-9]*x[1-9][0-9]*$").match(video.value("video_size_enc").toString()).hasMatch())
        << video.value("video_size_enc").toString().toStdString();
    EXPECT_TRUE(
        QRegularExpression("^[1-9][0-9]*x[1-9][0-9]*$").match(video.value("video_size_dec").toString()).hasMatch());
    EXPECT_GT(video.value("rx_pkt").toLongLong(), 0);
    EXPECT_GT(video.value("tx_pkt").toLongLong(), 0);
    // Made inactive: the line says so, with no stream figures.
    ASSERT_TRUE(onCore([&] { return engine().remVideoStream(id); }));
    ASSERT_TRUE(waitActive(id, -1));
    ASSERT_TRUE(stack_test::waitUntil([&] { return videoOf().value("deactivated").toString() == "YES"; }, kWaitMs));
    EXPECT_TRUE(videoOf().value("codec").toString().isEmpty());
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
