// The video device over the media engine's cameras: here the test pattern, since this machine
// has no V4L2 camera. Its list and parameters, the capture presets, rotation and crop, capture
// streams that deliver, stop and start again, the 640 x 480 bound, the capabilities and a render
// stream drawing into its window.
#include "media/ui/VideoDevice.h"
#include "UiWait.h"
#include "media/ui/CameraPreview.h"
#include "media/ui/VideoDeviceCameras.h"
#include "media/ui/VideoFrameDisplay.h"
#include "stack/MediaEngine.h"
#include "stack/VideoFilters.h"
#include "support/LoopWaits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>
#include <mediastreamer2/mswebcam.h>

#include <mutex>

using namespace media::ui;

namespace {

using media_ui_tests::processUntil;

// An I420 picture whose luma is x + y * 16 (mod 256), chroma planes constant.
QByteArray gradient(int w, int h)
{
    // Room for one luma byte a pixel and two chroma planes of half the size each way, odd sides
    // rounded up: 352 x 288 takes 101376 + 2 * 25344 = 152064 bytes. The fill value is what the
    // chroma planes keep.
    QByteArray out(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), char(128));
    // Only the luma is overwritten. A step right adds 1 and a step down adds 16, so a byte of a
    // converted picture tells where it was taken from, up to the wrap at 256: row 16 looks like
    // row 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[y * w + x] = char((x + y * 16) & 0xff);
    return out;
}

// The picture borrows its bytes: the planes point into data, which must outlive it and stay
// unchanged in size. For 352 x 288 the second plane starts at byte 101376 and the third at 126720.
CameraPicture i420Picture(const QByteArray& data, int w, int h)
{
    CameraPicture p;
    p.data = reinterpret_cast<const uint8_t*>(data.constData());
    p.size = size_t(data.size());
    p.width = w;
    p.height = h;
    p.planes[0] = p.data;
    p.planes[1] = p.data + w * h;
    p.planes[2] = p.planes[1] + ((w + 1) / 2) * ((h + 1) / 2);
    p.strides[0] = w;
    p.strides[1] = p.strides[2] = (w + 1) / 2;
    return p;
}

// Collects what a capture stream delivers. The lock guards both lists, because the callback can
// run while the test is reading them.
struct Captured {
    std::mutex lock;
    QList<stack::VideoFrame> frames;
    QList<quint64> timestamps;
    // Takes the lock itself, so it must not be called by code that already holds it; the tests
    // read the lists in a block of their own and count outside it.
    int count()
    {
        std::lock_guard guard(lock);
        return int(frames.size());
    }
};

class VideoDeviceTest : public testing::Test {
protected:
    // An ASSERT here keeps the test body from running on a factory that failed to start.
    void SetUp() override { ASSERT_EQ(factory.init(), VideoDeviceStatus::Success); }

    int patternIndex() const { return engine.testPatternDevice(); }

    // Makes a stream from the pattern camera's default parameters with only the size changed. The
    // callback keeps a reference to into, so that object must outlive the stream; the tests
    // declare it first. When another status is expected, the caller gets whatever the factory left
    // in the pointer.
    std::unique_ptr<VideoDeviceStream> captureStream(int w, int h, Captured& into,
                                                     VideoDeviceStatus expected = VideoDeviceStatus::Success)
    {
        VideoDeviceParam param;
        EXPECT_EQ(factory.defaultParam(patternIndex(), &param), VideoDeviceStatus::Success);
        param.format.width = w;
        param.format.height = h;
        std::unique_ptr<VideoDeviceStream> stream;
        EXPECT_EQ(factory.createStream(
                      &param,
                      [&into](const stack::VideoFrame& frame, quint64 ts) {
                          std::lock_guard guard(into.lock);
                          into.frames.append(frame);
                          into.timestamps.append(ts);
                      },
                      &stream),
                  expected);
        return stream;
    }

    // The engine is declared before the factory, which is built on it, and so is destroyed after
    // it.
    stack::MediaEngine engine;
    VideoDeviceFactory factory{engine};
};

} // namespace

TEST_F(VideoDeviceTest, ListsTheRendererFirstAndEveryCameraWithItsFormat)
{
    // Entry 0 is the renderer, so a count of two means there is at least one camera as well.
    ASSERT_GE(factory.count(), 2u);
    VideoDeviceEntry renderer, camera;
    ASSERT_EQ(factory.info(0, &renderer), VideoDeviceStatus::Success);
    EXPECT_EQ(renderer.direction, VideoDirection::Render);
    EXPECT_EQ(renderer.caps, 4u);
    EXPECT_FALSE(renderer.hasCallback);
    EXPECT_TRUE(renderer.uniqueId.isEmpty());
    ASSERT_EQ(factory.info(patternIndex(), &camera), VideoDeviceStatus::Success);
    EXPECT_EQ(camera.direction, VideoDirection::Capture);
    EXPECT_EQ(camera.caps, 845u);
    EXPECT_TRUE(camera.hasCallback);
    EXPECT_EQ(camera.name, QByteArray(stack::kTestPatternCamera));
    EXPECT_FALSE(camera.uniqueId.isEmpty());
    EXPECT_EQ(camera.formats, (QList<VideoFormat>{{kFormatI420, 176, 144, 15, 1}}));
    // The count is one past the last valid index. The null entry is never reached, since the index
    // is refused.
    EXPECT_EQ(factory.info(int(factory.count()), nullptr), VideoDeviceStatus::InvalidDevice);
    EXPECT_EQ(factory.info(-1, nullptr), VideoDeviceStatus::InvalidDevice);

    // A second factory is given its own source for the frame rate. The pattern's format then
    // reports 10 frames where the fixture's factory reported 15.
    VideoDeviceFactory slow(engine, [] { return 10; });
    ASSERT_EQ(slow.refresh(), VideoDeviceStatus::Success);
    ASSERT_EQ(slow.info(patternIndex(), &camera), VideoDeviceStatus::Success);
    EXPECT_EQ(camera.formats.first().fpsNum, 10) << "the engine's frame rate on a slow device";
}

TEST_F(VideoDeviceTest, DefaultParametersFollowTheDeviceKind)
{
    VideoDeviceParam capture, render;
    ASSERT_EQ(factory.defaultParam(patternIndex(), &capture), VideoDeviceStatus::Success);
    EXPECT_EQ(capture.direction, VideoDirection::Capture);
    EXPECT_EQ(capture.captureDevice, patternIndex());
    // The side a device does not serve is marked kNoDevice; the renderer's defaults below do the
    // same for capture.
    EXPECT_EQ(capture.renderDevice, kNoDevice);
    EXPECT_TRUE(capture.nativePreview);
    EXPECT_EQ(capture.flags, unsigned(kCapFormat));
    // The clock the timestamp increment is worked out from: at 15 frames a second it gives 90000 /
    // 15 = 6000.
    EXPECT_EQ(capture.clockRate, 90000);
    ASSERT_EQ(factory.defaultParam(0, &render), VideoDeviceStatus::Success);
    EXPECT_EQ(render.direction, VideoDirection::Render);
    EXPECT_EQ(render.captureDevice, kNoDevice);
    EXPECT_FALSE(render.nativePreview);
    EXPECT_EQ(factory.defaultParam(int(factory.count()), &render), VideoDeviceStatus::InvalidDevice);
}

// The same size can lead to different presets depending on the orientation flag: 640 x 480 gives
// Medium with it and P640x480 without.
TEST(VideoDevicePresets, FollowTheRequestedSize)
{
    const struct {
        int w, h;
        bool orientation;
        CapturePreset preset;
    } cases[] = {
        {176, 144, true, CapturePreset::P352x288},  {640, 480, true, CapturePreset::Medium},
        {144, 144, true, CapturePreset::Medium},    {128, 96, true, CapturePreset::Low},
        {640, 360, true, CapturePreset::P640x480},  {320, 240, true, CapturePreset::Medium},
        {192, 144, false, CapturePreset::P352x288}, {352, 288, false, CapturePreset::Medium},
        {640, 480, false, CapturePreset::P640x480}, {96, 96, false, CapturePreset::Low},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presetForSize(c.w, c.h, c.orientation), c.preset) << c.w << "x" << c.h << " " << c.orientation;
    // What a camera then delivers always holds the crop: Medium's 480 x 360 cannot give 640 x 480.
    EXPECT_EQ(capturePresetFor(640, 480, true), CapturePreset::P640x480);
    // Where the preset's picture already holds the crop, the choice of presetForSize stands: these
    // two sizes give the same presets as in the table above.
    EXPECT_EQ(capturePresetFor(176, 144, true), CapturePreset::P352x288);
    EXPECT_EQ(capturePresetFor(128, 96, true), CapturePreset::Low);
    EXPECT_EQ(presetPicture(CapturePreset::Medium), QSize(480, 360));
}

// The steps share one state and depend on their order, because the result of lying flat depends on
// what came before. The return value tells whether the update counted as a change.
TEST(VideoDeviceOrientation, LyingFlatKeepsTheLastAndTheSameTwiceChangesNothing)
{
    OrientationState state;
    EXPECT_TRUE(state.update(5, true)) << "flat before any: as landscape left";
    EXPECT_EQ(state.rotation, 90);
    EXPECT_EQ(state.code, 2);
    EXPECT_TRUE(state.update(4, false));
    EXPECT_EQ(state.rotation, 270);
    EXPECT_FALSE(state.update(6, false)) << "laid flat later: the last orientation stays";
    EXPECT_EQ(state.rotation, 270);
    EXPECT_FALSE(state.update(4, false));
    // The second argument makes an update count even when the orientation is the one already held;
    // the line before passes false and gets no change.
    EXPECT_TRUE(state.update(4, true));
    // The upright orientations and their rotations. Each is forced, so the result does not hang on
    // the one before it.
    const std::pair<int, int> rotations[] = {{1, 0}, {2, 180}, {3, 90}, {4, 270}};
    for (const auto& [orientation, rotation] : rotations) {
        state.update(orientation, true);
        EXPECT_EQ(state.rotation, rotation) << orientation;
    }
}

TEST(VideoDeviceCrop, IsCentredSwappedForSidewaysAndMovedLeftByPadding)
{
    QByteArray data = gradient(352, 288);
    CameraPicture picture = i420Picture(data, 352, 288);
    // For a sideways phone the crop's sides are swapped, so that turning it gives 176 x 144 again.
    // The 144 x 176 crop then starts at x = 104 and y = 56.
    const CropPlan sideways = cropFor(picture, 176, 144, 90);
    EXPECT_EQ(sideways.width, 144);
    EXPECT_EQ(sideways.height, 176);
    EXPECT_EQ(sideways.x, (352 - 144) / 2);
    EXPECT_EQ(sideways.y, (288 - 176) / 2);
    // A row longer than the picture is wide carries padding. The crop is centred on the full 384
    // and moved left by the 32 extra: 104 - 32 = 72.
    picture.bytesPerRow = 352 + 32;
    const CropPlan padded = cropFor(picture, 176, 144, 0);
    EXPECT_EQ(padded.sourceWidth, 384);
    EXPECT_EQ(padded.x, (384 - 176) / 2 - 32);
    // With 400 bytes of padding the same sum gives (752 - 176) / 2 - 400 = -112, which is held at
    // 0.
    picture.bytesPerRow = 352 + 400;
    EXPECT_EQ(cropFor(picture, 176, 144, 0).x, 0) << "never below 0";
}

TEST(VideoDeviceCrop, ConvertsTheCentreRotatedAndNeverReadsOrWritesPastTheBuffers)
{
    const QByteArray data = gradient(352, 288);
    const CameraPicture picture = i420Picture(data, 352, 288);
    // One buffer serves all the conversions below; its size is passed along so that the converter
    // can refuse a picture that does not fit.
    QByteArray out(kCaptureBufferBytes, '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    ASSERT_TRUE(convertCameraPicture(picture, 176, 144, 0, o, size_t(out.size())));
    // The crop starts at 88, 72, so the first byte is 88 + 72 * 16 = 1240, which wraps to 216.
    const int x0 = (352 - 176) / 2, y0 = (288 - 144) / 2;
    EXPECT_EQ(uint8_t(out[0]), uint8_t((x0 + y0 * 16) & 0xff));
    // The last luma byte of the output, which stands for the crop's bottom right corner: 263 + 215
    // * 16 = 3703 wraps to 119. A wrong row length would show here though the first byte was
    // right.
    EXPECT_EQ(uint8_t(out[143 * 176 + 175]), uint8_t((x0 + 175 + (y0 + 143) * 16) & 0xff));
    // 90 degrees clockwise: the first output row is the crop's first column, bottom up.
    ASSERT_TRUE(convertCameraPicture(picture, 176, 144, 90, o, size_t(out.size())));
    // The crop now starts at 104, 56. The first byte comes from its bottom row, 104 + 231 * 16,
    // and wraps to 216, the same value as without rotation.
    const int cx = (352 - 144) / 2, cy = (288 - 176) / 2;
    EXPECT_EQ(uint8_t(out[0]), uint8_t((cx + (cy + 175) * 16) & 0xff));
    // This byte tells the two apart: the end of the first output row is the crop's top left
    // corner, 104 + 56 * 16 = 1000, which wraps to 232, where the unrotated picture had 135.
    EXPECT_EQ(uint8_t(out[175]), uint8_t((cx + cy * 16) & 0xff));

    EXPECT_FALSE(convertCameraPicture(picture, 640, 480, 0, o, size_t(out.size()))) << "larger than the picture";
    // The output would need 176 * 144 * 3 / 2 = 38016 bytes.
    EXPECT_FALSE(convertCameraPicture(picture, 176, 144, 0, o, 1000)) << "larger than the output";
    // A packed picture has its samples in one run, so only data and size are set and the planes
    // are left alone.
    CameraPicture packed;
    packed.format = fourcc('Y', 'U', 'Y', '2');
    packed.data = reinterpret_cast<const uint8_t*>(data.constData());
    packed.width = 352;
    packed.height = 288;
    packed.size = size_t(data.size()); // 1.5 bytes a pixel: short of a YUY2 picture
    EXPECT_FALSE(convertCameraPicture(packed, 176, 144, 0, o, size_t(out.size())));
    // Two bytes a pixel, 202752 in all, is a full picture. Only the size has changed since the
    // refusal above, so the size was its reason.
    const QByteArray yuy2(352 * 288 * 2, char(100));
    packed.data = reinterpret_cast<const uint8_t*>(yuy2.constData());
    packed.size = size_t(yuy2.size());
    EXPECT_TRUE(convertCameraPicture(packed, 176, 144, 270, o, size_t(out.size())));
}

TEST_F(VideoDeviceTest, ACaptureStreamDeliversCountedFramesStopsAndStartsAgainWithoutPreview)
{
    // Declared before the stream, whose callback writes into it, so that it is destroyed after the
    // stream.
    Captured got;
    auto stream = captureStream(176, 144, got);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->preset(), CapturePreset::P352x288);
    // In units of the 90000 clock: 90000 / 15 frames a second.
    EXPECT_EQ(stream->timestampIncrement(), 6000u);
    ASSERT_TRUE(stream->previewView());
    EXPECT_EQ(stream->previewView()->geometry(), QRect(10, 10, 80, 90));
    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    // Waits in the GUI loop instead of sleeping, so events the stream may need are still handled.
    ASSERT_TRUE(processUntil([&] { return got.count() >= 3; }));
    {
        // The block releases the lock before count() is called again below, which would otherwise
        // wait on its own thread.
        std::lock_guard guard(got.lock);
        EXPECT_EQ(got.frames.first().width, 176);
        EXPECT_EQ(got.frames.first().height, 144);
        EXPECT_EQ(got.frames.first().i420.size(), 176 * 144 * 3 / 2);
        // The timestamps handed to the callback count pictures, they do not advance by the
        // increment of 6000. Only the first three are compared, since more may have come by now.
        EXPECT_EQ(got.timestamps.mid(0, 3), (QList<quint64>{0, 1, 2}));
    }
    ASSERT_EQ(stream->stop(), VideoDeviceStatus::Success);
    // At 15 frames a second a picture comes about every 67 ms, so a confirmed stop ends well
    // before the 500 ms a silent camera costs.
    EXPECT_LT(stream->lastStopWaitMs(), 500) << "the next picture confirmed the stop";
    EXPECT_FALSE(stream->previewView());
    // The confirming picture was not passed on, and the camera is off the ticker once stop returns.
    const int stoppedAt = got.count();
    // Lets events that were already queued run, so a late delivery would show in the count
    // compared next.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(got.count(), stoppedAt);

    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    ASSERT_TRUE(processUntil([&] { return got.count() >= stoppedAt + 2; }));
    // The preview taken away by the stop does not come back with the second start.
    EXPECT_FALSE(stream->previewView());
    EXPECT_EQ(stream->stop(), VideoDeviceStatus::Success);
}

TEST_F(VideoDeviceTest, RotationCropsSidewaysAndStillDeliversTheStreamsSize)
{
    // Set before the stream is made, so the first picture can already use it. Orientation 3 stands
    // for a rotation of 90 degrees.
    factory.setOrientationSource([] { return 3; });
    Captured got;
    auto stream = captureStream(176, 144, got);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    ASSERT_TRUE(processUntil([&] { return got.count() >= 1; }));
    EXPECT_EQ(stream->rotation(), 90) << "the first picture already has the phone's rotation";
    {
        std::lock_guard guard(got.lock);
        // The crop was 144 x 176, so a width of 176 shows that the picture was turned before
        // delivery.
        EXPECT_EQ(got.frames.first().width, 176);
        EXPECT_EQ(got.frames.first().i420.size(), 176 * 144 * 3 / 2);
    }
    stream->orientationChanged(2);
    // Counted after the orientation changed, so the picture waited for arrives later than the
    // change.
    const int seen = got.count();
    ASSERT_TRUE(processUntil([&] { return got.count() >= seen + 1; }));
    EXPECT_EQ(stream->rotation(), 180);
    // A failed conversion must not hide behind the pictures that did arrive, on either side of the
    // change.
    EXPECT_EQ(stream->droppedFrames(), 0u);
    EXPECT_EQ(stream->stop(), VideoDeviceStatus::Success);
}

// The steps build on each other: the stream loses its camera while running, is stopped without
// one, gets the camera back while stopped and is started again.
TEST_F(VideoDeviceTest, ALostCameraDeliversNothingAndItsStopWaitsOutTheConfirmation)
{
    Captured got;
    auto stream = captureStream(176, 144, got);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    ASSERT_TRUE(processUntil([&] { return got.count() >= 1; }));
    // The renderer has no camera behind it: the switch fails and the stream is left without one.
    EXPECT_EQ(stream->setCap(kCapSwitch, 0), VideoDeviceStatus::SystemError);
    // An index past the list is a bad argument, unlike index 0 above, which is a valid entry but
    // has no camera to open.
    EXPECT_EQ(stream->setCap(kCapSwitch, int(factory.count())), VideoDeviceStatus::InvalidArgument);
    ASSERT_EQ(stream->stop(), VideoDeviceStatus::Success);
    EXPECT_GE(stream->lastStopWaitMs(), 500) << "no picture came to confirm";
    EXPECT_EQ(stream->setCap(kCapSwitch, patternIndex()), VideoDeviceStatus::Success);
    // Taken while the stream is stopped, so one more picture is enough to show that capture works
    // again.
    const int before = got.count();
    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    ASSERT_TRUE(processUntil([&] { return got.count() > before; })) << "a later switch restores capture";
    EXPECT_EQ(stream->stop(), VideoDeviceStatus::Success);
}

TEST_F(VideoDeviceTest, StreamsAreBoundTo640By480AndToI420)
{
    Captured got;
    // Both ways round are accepted, so the longer side may be either the width or the height. Each
    // stream is dropped at the end of its line, before the next is made.
    EXPECT_TRUE(captureStream(640, 480, got));
    EXPECT_TRUE(captureStream(480, 640, got));
    EXPECT_FALSE(captureStream(704, 576, got, VideoDeviceStatus::InvalidArgument));
    VideoDeviceParam param;
    ASSERT_EQ(factory.defaultParam(patternIndex(), &param), VideoDeviceStatus::Success);
    // Only the format id differs from the valid defaults, so the refusal can be put down to it.
    param.format.id = fourcc('N', 'V', '1', '2');
    std::unique_ptr<VideoDeviceStream> stream;
    EXPECT_EQ(factory.createStream(&param, {}, &stream), VideoDeviceStatus::BadFormat);
    // A refused request leaves the caller's pointer empty.
    EXPECT_FALSE(stream);
    EXPECT_EQ(factory.createStream(nullptr, {}, &stream), VideoDeviceStatus::InvalidArgument);
}

TEST_F(VideoDeviceTest, CaptureCapabilitiesActOnThePreview)
{
    Captured got;
    auto stream = captureStream(176, 144, got);
    ASSERT_TRUE(stream);
    QVariant value;
    EXPECT_EQ(stream->getCap(kCapFormat, &value), VideoDeviceStatus::InvalidCapability);
    // Switching can be set, as the lost camera test does, but not read back.
    EXPECT_EQ(stream->getCap(kCapSwitch, &value), VideoDeviceStatus::InvalidCapability);
    // The capability itself is readable; it is the missing place for the value that is refused.
    EXPECT_EQ(stream->getCap(kCapOutputHide, nullptr), VideoDeviceStatus::InvalidArgument);
    EXPECT_EQ(stream->setCap(1024, 0), VideoDeviceStatus::InvalidCapability);
    EXPECT_EQ(stream->getCap(kCapInputPreview, &value), VideoDeviceStatus::Success);
    EXPECT_TRUE(value.toBool());

    // The preview exists from the stream's creation, so these capabilities are used here without a
    // start.
    EXPECT_EQ(stream->setCap(kCapOutputPosition, QPoint(30, 40)), VideoDeviceStatus::Success);
    EXPECT_EQ(stream->previewView()->geometry(), QRect(30, 40, 80, 90)) << "moved, size unchanged";
    EXPECT_EQ(stream->setCap(kCapOutputResize, QSize(300, 300)), VideoDeviceStatus::Success);
    ASSERT_EQ(stream->getCap(kCapOutputResize, &value), VideoDeviceStatus::Success);
    EXPECT_EQ(value.toSize(), QSize(80, 90)) << "accepted, nothing resized";
    EXPECT_EQ(stream->setCap(kCapOutputHide, true), VideoDeviceStatus::Success);
    ASSERT_EQ(stream->getCap(kCapOutputHide, &value), VideoDeviceStatus::Success);
    EXPECT_TRUE(value.toBool());

    // Tried while the preview still has no border, so that an unchanged property can be told from
    // one that was set.
    EXPECT_EQ(stream->setCap(kCapOutputWindowFlags, 0u), VideoDeviceStatus::Success);
    EXPECT_FALSE(stream->previewView()->property("bordered").toBool()) << "bit 0 clear: unchanged";
    EXPECT_EQ(stream->setCap(kCapOutputWindowFlags, kWindowBorder), VideoDeviceStatus::Success);
    EXPECT_TRUE(stream->previewView()->property("bordered").toBool());
    // The variable starts with a different flag, so the check below passes only if the call
    // replaced it.
    value = kWindowResizable;
    ASSERT_EQ(stream->getCap(kCapOutputWindowFlags, &value), VideoDeviceStatus::Success);
    EXPECT_EQ(value.toUInt(), unsigned(kWindowBorder));
}

// Follows the drawing from creation to stop. The window is declared before the stream and so
// destroyed after it, which matters once the host view has become its child, since a QWidget
// deletes its children.
TEST_F(VideoDeviceTest, ARenderStreamDrawsIntoTheWindowItIsGiven)
{
    QWidget window;
    window.resize(320, 240);
    VideoDeviceParam param;
    ASSERT_EQ(factory.defaultParam(0, &param), VideoDeviceStatus::Success);
    // The window and its flag are given at creation, yet they only lend the host view its size;
    // the parent is set by the capability further down.
    param.window = &window;
    param.flags |= kCapOutputWindow;
    std::unique_ptr<VideoDeviceStream> stream;
    ASSERT_EQ(factory.createStream(&param, {}, &stream), VideoDeviceStatus::Success);
    ASSERT_TRUE(stream->hostView());
    EXPECT_EQ(stream->hostView()->parent(), nullptr) << "placed only by the output window capability";
    EXPECT_EQ(stream->hostView()->size(), window.size());
    EXPECT_TRUE(stream->display()->displayLinkPaused());
    // The window is passed as a QObject pointer, so the variant holds that type and not QWidget*.
    EXPECT_EQ(stream->setCap(kCapOutputWindow, QVariant::fromValue(static_cast<QObject*>(&window))),
              VideoDeviceStatus::Success);
    EXPECT_EQ(stream->hostView()->parent(), &window);
    // The same flag is accepted by a capture stream's preview, but not by a render stream.
    EXPECT_EQ(stream->setCap(kCapOutputWindowFlags, kWindowBorder), VideoDeviceStatus::InvalidCapability);
    ASSERT_EQ(stream->start(), VideoDeviceStatus::Success);
    // Shown before the wait, since the display link is expected only with the window on screen.
    window.show();
    ASSERT_TRUE(processUntil([&] { return stream->display()->hasDisplayLink(); }));
    EXPECT_FALSE(stream->display()->displayLinkPaused());
    // Read before the frame is put, so that earlier drawing does not count for it.
    const quint64 drawn = stream->display()->framesDrawn();
    EXPECT_EQ(stream->putFrame(stack::testPatternFrame(176, 144, 1), 176, 144), VideoDeviceStatus::Success);
    ASSERT_TRUE(processUntil([&] { return stream->display()->framesDrawn() > drawn; }));
    EXPECT_EQ(stream->stop(), VideoDeviceStatus::Success);
    // The link goes away some time after stop has returned, so this waits for it instead of
    // checking at once.
    EXPECT_TRUE(processUntil([&] { return !stream->display()->hasDisplayLink(); }));
}

namespace {

// A sink that keeps only the picture sizes. onFrame is called while the ticker's thread runs the
// filters and count() from the test, so both take the lock.
struct FrameSizes : stack::VideoSink {
    std::mutex lock;
    QList<QSize> sizes;
    void onFrame(const stack::VideoFrame& frame) override
    {
        std::lock_guard guard(lock);
        sizes.append(QSize(frame.width, frame.height));
    }
    int count()
    {
        std::lock_guard guard(lock);
        return int(sizes.size());
    }
};

} // namespace

TEST(VideoDeviceCameras, CallsOpenEachCameraThroughTheDevice)
{
    // Installed before the engine is made and removed after the inner block has destroyed it, so
    // the engine never outlives the installation.
    installVideoDevice();
    {
        stack::MediaEngine engine;
        const int pattern = engine.testPatternDevice();
        MSWebCam* cam = engine.camera(pattern);
        ASSERT_TRUE(cam);
        EXPECT_STREQ(ms_web_cam_get_driver_type(cam), stack::MediaEngine::kCameraStandInDriver);
        // The camera a call gets wraps the engine's own one, which stays reachable through
        // rawCamera.
        EXPECT_NE(cam, engine.rawCamera(pattern));
        EXPECT_EQ(engine.testPatternDevice(), int(engine.videoDevices().size()) - 1) << "stand-ins are not listed";

        MSFilter* reader = ms_web_cam_create_reader(cam);
        ASSERT_TRUE(reader);
        MSVideoSize size{640, 480};
        // The size is set before the ticker runs the reader, so the first picture already has to
        // follow it.
        ASSERT_EQ(ms_filter_call_method(reader, MS_FILTER_SET_VIDEO_SIZE, &size), 0);
        MSFilter* display = ms_factory_create_filter_from_name(engine.factory(), stack::kVideoDisplayFilter);
        ASSERT_TRUE(display);
        auto output = std::make_shared<stack::VideoOutput>();
        auto sink = std::make_shared<FrameSizes>();
        output->setSink(sink);
        // Connects the display filter to the sink: pictures go from the reader through the filter
        // and the output to onFrame.
        ASSERT_TRUE(stack::attachVideoOutput(display, output));
        ms_filter_link(reader, 0, display, 0);
        MSTicker* ticker = ms_ticker_new();
        // From here the ticker's thread drives both filters, since they are linked to the reader
        // it was given.
        ms_ticker_attach(ticker, reader);
        EXPECT_TRUE(processUntil([&] { return sink->count() >= 3; }));
        // The ticker lets go of the reader first, because its thread must not run filters that are
        // being unlinked or destroyed.
        ms_ticker_detach(ticker, reader);
        ms_ticker_destroy(ticker);
        ms_filter_unlink(reader, 0, display, 0);
        ms_filter_destroy(reader);
        ms_filter_destroy(display);
        // Held to the end of the block, so count() must not be called after this.
        std::lock_guard guard(sink->lock);
        ASSERT_FALSE(sink->sizes.isEmpty());
        EXPECT_EQ(sink->sizes.first(), QSize(640, 480)) << "the call's size, cut from the 640x480 preset's picture";
    }
    uninstallVideoDevice();
    // An engine made after the removal gives out the pattern camera with its own driver again.
    stack::MediaEngine plain;
    EXPECT_STREQ(ms_web_cam_get_driver_type(plain.camera(plain.testPatternDevice())), stack::kTestPatternDriver);
}
