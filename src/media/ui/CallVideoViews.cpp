/*
 * Makes the views of a video call and the sink that feeds them. A request on the main thread gets
 * sink and views together; one from another thread gets the sink plus a whenMade callable, which
 * queues the making of the views to the main thread. The sink ties the parts together: it takes
 * pictures from the start, learns of its views through attach(), and has them deleted on the main
 * thread when it goes itself.
 */
#include "media/ui/CallVideoViews.h"

#include "core/Log.h"
#include "media/ui/CameraPreview.h"
#include "media/ui/VideoFrameDisplay.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace media::ui {

namespace {

// Takes the call's pictures from the start: the peer's go to the display (which converts them
// while its view does not exist yet), ours to the preview once it exists.
class CallVideoSink : public stack::VideoSink {
public:
    explicit CallVideoSink(std::shared_ptr<VideoFrameDisplay> display)
        : m_display(std::move(display))
    {
    }
    // The last reference may go on any thread, so the deletion is handed to the application's
    // thread; if that is the current one, it runs at once. The QPointers turn null when something
    // else, such as a parent widget, has deleted a view first, and deleting null does nothing.
    ~CallVideoSink() override
    {
        // The display's link and the views belong to the main thread.
        QPointer<QWidget> host = m_host;
        QPointer<CameraPreview> preview = m_previewView;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [display = std::move(m_display), host, preview]() mutable {
                // The display goes before the host view it was set up on.
                display.reset();
                delete preview.data();
                delete host.data();
            });
    }
    const std::shared_ptr<VideoFrameDisplay>& display() const { return m_display; }
    // Main thread.
    void attach(QWidget* host, CameraPreview* preview)
    {
        // attach() runs on the main thread while onFrame() may be running on a media thread, and
        // both use m_preview.
        std::lock_guard lock(m_lock);
        m_host = host;
        m_previewView = preview;
        m_preview = preview ? preview->sink() : nullptr;
    }
    void onFrame(const stack::VideoFrame& frame) override
    {
        if (frame.local) {
            std::shared_ptr<stack::VideoSink> preview;
            {
                std::lock_guard lock(m_lock);
                // The copy keeps the preview's sink alive for the call below, which runs without
                // the lock so that attach() need not wait for a picture to be converted.
                preview = m_preview;
            }
            if (preview)
                preview->onFrame(frame);
        } else {
            m_display->onFrame(frame);
        }
    }

private:
    std::shared_ptr<VideoFrameDisplay> m_display;
    std::mutex m_lock;
    QPointer<QWidget> m_host;
    std::shared_ptr<stack::VideoSink> m_preview;
    QPointer<CameraPreview> m_previewView;
};

std::shared_ptr<VideoFrameDisplay> makeDisplay(int streamWidth, int streamHeight)
{
    auto display = std::make_shared<VideoFrameDisplay>();
    display->setW(unsigned(streamWidth));
    display->setH(unsigned(streamHeight));
    return display;
}

// Main thread: the views, bound to the sink that already takes the pictures.
sip::CallVideoWindows makeViews(const std::shared_ptr<CallVideoSink>& sink, int callId, int streamWidth,
                                int streamHeight)
{
    const std::shared_ptr<VideoFrameDisplay>& display = sink->display();
    QWidget* host = makeRenderHostView(nullptr);
    host->resize(kHostWidth, kHostHeight);
    // Without a screen the result is wholly empty, the sink included, and the queued path then
    // does not call done.
    if (!display->setupScreenOnView(host)) {
        delete host;
        return {};
    }
    display->setPauseOnDisplayLink(false);
    // The constructor takes the height before the width.
    auto* preview = new CameraPreview(nullptr, streamHeight, streamWidth);
    // Neither view has a parent yet: from here on the sink sees to their deletion.
    sink->attach(host, preview);
    LOGI("call %d: video views made", callId);
    sip::CallVideoWindows windows;
    windows.window = QVariant::fromValue(static_cast<QObject*>(host));
    windows.preview = QVariant::fromValue(static_cast<QObject*>(preview));
    windows.sink = sink;
    return windows;
}

} // namespace

sip::CallVideoWindows makeCallVideoWindows(int callId, int streamWidth, int streamHeight)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LOGW("call %d: no application, no video views", callId);
        return {};
    }
    auto sink = std::make_shared<CallVideoSink>(makeDisplay(streamWidth, streamHeight));
    if (QThread::currentThread() == app->thread())
        return makeViews(sink, callId, streamWidth, streamHeight);
    // Asked on an engine thread, which must never wait for the main thread: the sink goes back
    // at once and the views follow.
    sip::CallVideoWindows windows;
    windows.sink = sink;
    // whenMade must not keep the sink alive, or a call that ends early would still get its views.
    std::weak_ptr<CallVideoSink> weak = sink;
    windows.whenMade = [app, weak, callId, streamWidth, streamHeight](sip::CallVideoViewsMade done) {
        QMetaObject::invokeMethod(
            app,
            [weak, callId, streamWidth, streamHeight, done = std::move(done)] {
                // Held for the whole step: if the stack lets go of the sink meanwhile, its
                // destructor runs when the step ends and takes the new views with it.
                const std::shared_ptr<CallVideoSink> sink = weak.lock();
                if (!sink) {
                    LOGI("call %d: its video ended before the views were made", callId);
                    return;
                }
                const sip::CallVideoWindows views = makeViews(sink, callId, streamWidth, streamHeight);
                if (views.window.isValid() && done)
                    done(views.window, views.preview);
            },
            Qt::QueuedConnection);
    };
    return windows;
}

void installCallVideoViews(int streamWidth, int streamHeight)
{
    sip::setCallVideoWindowProvider(
        [streamWidth, streamHeight](int callId) { return makeCallVideoWindows(callId, streamWidth, streamHeight); });
}

void uninstallCallVideoViews() { sip::setCallVideoWindowProvider({}); }

} // namespace media::ui
