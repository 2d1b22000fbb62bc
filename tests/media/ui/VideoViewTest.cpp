// The video view, the display base and the camera preview, on the offscreen platform: a
// delivered test pattern grabbed from the view, the link's rules, the corner snapping, and the
// views a call with video gets.
#include "UiWait.h"
#include "media/ui/CallVideoViews.h"
#include "media/ui/CameraPreview.h"
#include "media/ui/VideoFrameDisplay.h"
#include "media/ui/VideoScaler.h"
#include "stack/VideoFilters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace media;
using namespace media::ui;

namespace {

using media_ui_tests::processUntil;

int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y) & 0xffffff);
    return int(seen.size());
}

// A link-driven display that counts its ticks.
class CountingDisplay : public VideoDisplay {
public:
    int ticks = 0;

protected:
    void onRender() override { ++ticks; }
};

} // namespace

TEST(VideoView, GrabOfTheDeliveredPatternIsNotBlank)
{
    QWidget window;
    window.resize(320, 480);
    QWidget* host = makeRenderHostView(&window);
    EXPECT_EQ(host->property("tag").toInt(), kRenderHostTag);
    window.show();
    VideoFrameDisplay display;
    ASSERT_TRUE(display.setupScreenOnView(host));
    EXPECT_TRUE(display.displayLinkPaused());
    EXPECT_EQ(display.displayLinkInterval(), 4);
    // Delivered from a media thread, drawn on the link's tick once it runs.
    std::thread([&] { display.onFrame({176, 144, stack::testPatternFrame(176, 144, 3), false}); }).join();
    display.setPauseOnDisplayLink(false);
    ASSERT_TRUE(processUntil([&] { return display.framesDrawn() == 1; }));
    const QImage grab = window.grab().toImage();
    EXPECT_GT(distinctColours(grab), 5) << "blank grab";
    // The picture spans the width, about 262 high, centred between black bands.
    const QRect fitted = VideoView::fitted({176, 144}, {320, 480});
    EXPECT_EQ(fitted.width(), 320);
    EXPECT_EQ(fitted.height(), 261);
    EXPECT_EQ(fitted.top(), (480 - 261) / 2);
    EXPECT_EQ(grab.pixel(160, 10) & 0xffffff, 0u);
    EXPECT_NE(grab.pixel(5, 240) & 0xffffff, 0u);
    // Colour bars: white on the left, as the pattern starts.
    const QColor left = grab.pixelColor(2, 240);
    EXPECT_GT(left.red(), 200);
    EXPECT_GT(left.green(), 200);
    EXPECT_GT(left.blue(), 200);
}

TEST(VideoView, FramesThatDoNotFitAreDroppedAndDrawingCanBeStopped)
{
    QWidget host;
    host.resize(100, 100);
    VideoFrameDisplay display;
    ASSERT_TRUE(display.setupScreenOnView(&host));
    display.setPauseOnDisplayLink(false);
    display.deliverFrame(QByteArray(100, '\x10'), 176, 144); // shorter than its picture
    display.deliverFrame(QByteArray(VideoFrameDisplay::kCapacity + 1, '\x10'), 4096, 1280);
    QTest::qWait(200);
    EXPECT_EQ(display.framesDrawn(), 0u);
    display.setDoNotRenderAppEvents(true);
    display.deliverFrame(stack::testPatternFrame(16, 16, 0), 16, 16);
    QTest::qWait(200);
    EXPECT_EQ(display.framesDrawn(), 0u) << "drawn while the application is not active";
    display.setDoNotRenderAppEvents(false);
    display.deliverFrame(stack::testPatternFrame(16, 16, 1), 16, 16);
    ASSERT_TRUE(processUntil([&] { return display.framesDrawn() == 1; }));
    // A host view without an area is refused.
    QWidget empty;
    empty.resize(0, 0);
    VideoFrameDisplay other;
    EXPECT_FALSE(other.setupScreenOnView(&empty));
    EXPECT_FALSE(other.setupScreenOnView(nullptr));
}

TEST(VideoDisplayBase, LinkRules)
{
    CountingDisplay display;
    // Without a link nothing happens and nothing is remembered.
    display.setPauseOnDisplayLink(true);
    display.setFrameIntervalOnDisplayLink(3);
    EXPECT_FALSE(display.hasDisplayLink());
    display.connectDisplayLink();
    display.connectDisplayLink(); // twice: one link, at every refresh
    EXPECT_TRUE(display.hasDisplayLink());
    EXPECT_FALSE(display.displayLinkPaused());
    EXPECT_EQ(display.displayLinkInterval(), 1);
    ASSERT_TRUE(processUntil([&] { return display.ticks >= 3; }));
    display.setPauseOnDisplayLink(true);
    const int paused = display.ticks;
    QTest::qWait(100);
    EXPECT_EQ(display.ticks, paused);
    // From another thread: the connect happens later on the main thread and starts unpaused.
    std::thread([&] { display.connectDisplayLink(); }).join();
    ASSERT_TRUE(processUntil([&] { return display.ticks > paused; }));
    EXPECT_FALSE(display.displayLinkPaused());
    display.disconnectDisplayLink();
    display.disconnectDisplayLink(); // with no link: nothing
    EXPECT_FALSE(display.hasDisplayLink());
}

TEST(CameraPreview, CornersAndSnapping)
{
    QWidget parent;
    parent.resize(320, 480);
    auto* preview = new CameraPreview(&parent, 144, 176);
    EXPECT_EQ(preview->geometry(), QRect(10, 10, 80, 90));
    EXPECT_EQ(preview->property("tag").toInt(), kCameraPreviewTag);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const auto hidden = preview->corners();
    EXPECT_EQ(hidden[0], QPointF(10, 10));
    EXPECT_EQ(hidden[1], QPointF(320 - 80 - 10, 10));
    EXPECT_EQ(hidden[2], QPointF(230, 480 - 90 - 10));
    EXPECT_EQ(hidden[3], QPointF(10, 380));
    preview->setStatusBarShown(true);
    preview->initCorners();
    EXPECT_EQ(preview->corners()[2].y(), 370);
    EXPECT_EQ(preview->corners()[0].y(), 10);
    preview->setStatusBarShown(false);
    preview->initCorners();

    // Dragged to the middle right and released: the right-hand corner point nearer to its centre
    // (bottom-right, 184 away against 194).
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(40, 45));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 45),
                     preview->mapToGlobal(QPointF(0, 0)) + QPointF(270 - 10, 200 - 10), Qt::LeftButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(preview, &move);
    EXPECT_EQ(preview->geometry().center(), QPoint(270, 200));
    EXPECT_EQ(preview->nearestCorner(), 2);
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(40, 45));
    ASSERT_TRUE(processUntil([&] { return preview->pos() == QPoint(230, 380); }));
    EXPECT_EQ(preview->size(), QSize(80, 90));
}

TEST(CameraPreview, ShowsThePreviewPicturesOfItsSink)
{
    QWidget parent;
    parent.resize(320, 480);
    auto* preview = new CameraPreview(&parent, 144, 176);
    parent.show();
    auto sink = preview->sink();
    std::thread([&] {
        sink->onFrame({176, 144, stack::testPatternFrame(176, 144, 0), false}); // the peer's: not ours
        sink->onFrame({176, 144, stack::testPatternFrame(176, 144, 0), true});
    }).join();
    ASSERT_TRUE(processUntil([&] { return !preview->picture().isNull(); }));
    EXPECT_EQ(preview->picture().size(), QSize(176, 144));
    EXPECT_GT(distinctColours(preview->grab().toImage()), 3);
}

// What the engine gets for a call with video: the host view with the peer's pictures, the preview
// with ours, and the sink that feeds them. Asked from another thread, the sink comes back at once
// (while the main thread runs nothing) and the views follow on the main thread; they go with the
// sink.
TEST(CallVideoViews, TheViewsShowTheirPicturesAndGoWithTheSink)
{
    std::future<sip::CallVideoWindows> asked
        = std::async(std::launch::async, [] { return makeCallVideoWindows(7, 176, 144); });
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the asking thread waited for the main thread";
    sip::CallVideoWindows windows = asked.get();
    ASSERT_TRUE(windows.valid());
    EXPECT_FALSE(windows.window.isValid());
    ASSERT_TRUE(windows.whenMade);
    // The peer's first pictures arrive before the views exist.
    std::thread([&] { windows.sink->onFrame({176, 144, stack::testPatternFrame(176, 144, 0), false}); }).join();
    QPointer<QWidget> host;
    QPointer<CameraPreview> preview;
    QThread* madeOn = nullptr;
    std::thread([&] {
        windows.whenMade([&](const QVariant& window, const QVariant& own) {
            madeOn = QThread::currentThread();
            host = qobject_cast<QWidget*>(window.value<QObject*>());
            preview = dynamic_cast<CameraPreview*>(own.value<QObject*>());
        });
    }).join();
    ASSERT_TRUE(processUntil([&] { return madeOn != nullptr; }));
    EXPECT_EQ(madeOn, QThread::currentThread());
    ASSERT_TRUE(host && preview);
    EXPECT_EQ(host->property("tag").toInt(), kRenderHostTag);
    EXPECT_EQ(preview->property("tag").toInt(), kCameraPreviewTag);
    EXPECT_EQ(host->thread(), QThread::currentThread());
    host->show();
    auto* view = host->findChild<VideoView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), host->rect());
    ASSERT_TRUE(processUntil([&] { return !view->picture().isNull(); })) << "the picture from before the views";
    std::thread([&] {
        for (int i = 1; i < 3; ++i) {
            windows.sink->onFrame({176, 144, stack::testPatternFrame(176, 144, i), false});
            windows.sink->onFrame({176, 144, stack::testPatternFrame(176, 144, i), true});
        }
    }).join();
    ASSERT_TRUE(processUntil([&] { return !preview->picture().isNull(); }));
    EXPECT_GT(distinctColours(host->grab().toImage()), 3);
    EXPECT_EQ(preview->picture().size(), QSize(176, 144));
    EXPECT_EQ(view->sourceSize(), QSize(176, 144));
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("176 x 144"));

    // The host placed in a larger area: the view follows it and the next picture comes scaled
    // to fit it whole.
    host->resize(640, 960);
    EXPECT_EQ(view->size(), QSize(640, 960));
    std::thread([&] { windows.sink->onFrame({176, 144, stack::testPatternFrame(176, 144, 4), false}); }).join();
    ASSERT_TRUE(processUntil([&] { return view->picture().width() == 640; }));
    EXPECT_EQ(view->picture().size(), QSize(640, 523));

    std::thread([&] { windows.sink.reset(); }).join();
    windows = {};
    EXPECT_TRUE(processUntil([&] { return !host && !preview; }));
}

// A sink gone before the main thread made its views: none are made.
TEST(CallVideoViews, NoViewsForASinkAlreadyGone)
{
    sip::CallVideoWindows windows;
    std::thread([&] { windows = makeCallVideoWindows(8, 176, 144); }).join();
    ASSERT_TRUE(windows.whenMade);
    bool made = false;
    windows.whenMade([&](const QVariant&, const QVariant&) { made = true; });
    windows.sink.reset();
    QTest::qWait(100);
    EXPECT_FALSE(made);
}

// Fitted whole at its aspect ratio, whichever side limits it, centred.
TEST(VideoView, PicturesFitWholeAndCentred)
{
    struct Case {
        QSize picture, view;
        QRect fitted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{176, 144}, {320, 480}, {0, 109, 320, 261}},
             {{144, 192}, {320, 480}, {0, 27, 320, 426}},
             {{640, 480}, {1000, 300}, {300, 0, 400, 300}},
             {{100, 100}, {100, 100}, {0, 0, 100, 100}},
             {{0, 100}, {100, 100}, {}},
         })
        EXPECT_EQ(VideoView::fitted(c.picture, c.view), c.fitted) << c.picture.width() << "x" << c.picture.height();
}

// libswscale's BT.601 video-range conversion: black, white and a saturated red come out as such,
// and a picture scales to the size asked.
TEST(VideoScaler, ConvertsAndScales)
{
    VideoScaler scaler;
    auto plain = [](int w, int h, uint8_t y, uint8_t u, uint8_t v) {
        QByteArray frame(int(VideoScaler::i420Bytes({w, h})), char(y));
        std::fill(frame.begin() + w * h, frame.begin() + w * h + (w / 2) * (h / 2), char(u));
        std::fill(frame.begin() + w * h + (w / 2) * (h / 2), frame.end(), char(v));
        return frame;
    };
    const QImage black = scaler.toRgb(plain(16, 16, 16, 128, 128), {16, 16});
    ASSERT_EQ(black.size(), QSize(16, 16));
    EXPECT_LE(qRed(black.pixel(8, 8)) + qGreen(black.pixel(8, 8)) + qBlue(black.pixel(8, 8)), 6);
    const QImage white = scaler.toRgb(plain(16, 16, 235, 128, 128), {16, 16}, {32, 24});
    ASSERT_EQ(white.size(), QSize(32, 24));
    EXPECT_GE(qGreen(white.pixel(16, 12)), 250);
    const QImage red = scaler.toRgb(plain(16, 16, 81, 90, 240), {16, 16});
    EXPECT_GE(qRed(red.pixel(8, 8)), 240);
    EXPECT_LE(qGreen(red.pixel(8, 8)), 15);
    EXPECT_LE(qBlue(red.pixel(8, 8)), 15);
    // Short buffers and empty sizes give nothing.
    EXPECT_TRUE(scaler.toRgb(QByteArray(10, 0), {16, 16}).isNull());
    EXPECT_TRUE(scaler.toRgb(plain(16, 16, 16, 128, 128), {0, 16}).isNull());
}

TEST(CallVideoViews, TheEngineAsksTheInstalledDevice)
{
    EXPECT_FALSE(sip::callVideoWindowProvider());
    installCallVideoViews();
    const sip::CallVideoWindowProvider provider = sip::callVideoWindowProvider();
    ASSERT_TRUE(provider);
    sip::CallVideoWindows windows = provider(3);
    EXPECT_TRUE(windows.valid());
    EXPECT_TRUE(windows.preview.isValid());
    windows = {};
    uninstallCallVideoViews();
    EXPECT_FALSE(sip::callVideoWindowProvider());
}
