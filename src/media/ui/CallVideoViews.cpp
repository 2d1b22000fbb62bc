#include "media/ui/CallVideoViews.h"

#include "core/Log.h"
#include "media/ui/CameraPreview.h"
#include "media/ui/VideoFrameDisplay.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <future>

namespace media::ui {

namespace {

class CallVideoSink : public stack::VideoSink {
public:
    CallVideoSink(std::shared_ptr<VideoFrameDisplay> display, QWidget* host, CameraPreview* preview)
        : m_display(std::move(display))
        , m_host(host)
        , m_preview(preview ? preview->sink() : nullptr)
        , m_previewView(preview)
    {
    }
    ~CallVideoSink() override
    {
        // The display's link and the views belong to the main thread.
        auto display = std::move(m_display);
        QPointer<QWidget> host = m_host;
        QPointer<CameraPreview> preview = m_previewView;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [display, host, preview]() mutable {
                display.reset();
                delete preview.data();
                delete host.data();
            });
    }
    void onFrame(const stack::VideoFrame& frame) override
    {
        if (frame.local) {
            if (m_preview)
                m_preview->onFrame(frame);
        } else {
            m_display->onFrame(frame);
        }
    }

private:
    std::shared_ptr<VideoFrameDisplay> m_display;
    QPointer<QWidget> m_host;
    std::shared_ptr<stack::VideoSink> m_preview;
    QPointer<CameraPreview> m_previewView;
};

sip::CallVideoWindows makeNow(int callId, int streamWidth, int streamHeight)
{
    auto display = std::make_shared<VideoFrameDisplay>();
    display->setW(unsigned(streamWidth));
    display->setH(unsigned(streamHeight));
    QWidget* host = makeRenderHostView(nullptr);
    host->resize(kHostWidth, kHostHeight);
    if (!display->setupScreenOnView(host)) {
        delete host;
        return {};
    }
    display->setPauseOnDisplayLink(false);
    auto* preview = new CameraPreview(nullptr, streamHeight, streamWidth);
    LOGI("call %d: video views made", callId);
    sip::CallVideoWindows windows;
    windows.window = QVariant::fromValue(static_cast<QObject*>(host));
    windows.preview = QVariant::fromValue(static_cast<QObject*>(preview));
    windows.sink = std::make_shared<CallVideoSink>(std::move(display), host, preview);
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
    if (QThread::currentThread() == app->thread())
        return makeNow(callId, streamWidth, streamHeight);
    // A main thread that waits for the engine itself must not hold the engine for ever.
    constexpr auto kMainThreadWait = std::chrono::seconds(3);
    auto made = std::make_shared<std::promise<sip::CallVideoWindows>>();
    std::future<sip::CallVideoWindows> windows = made->get_future();
    QMetaObject::invokeMethod(app, [made, callId, streamWidth, streamHeight] {
        made->set_value(makeNow(callId, streamWidth, streamHeight));
    });
    if (windows.wait_for(kMainThreadWait) != std::future_status::ready) {
        LOGW("call %d: the main thread did not make the video views in time", callId);
        return {};
    }
    return windows.get();
}

void installCallVideoViews(int streamWidth, int streamHeight)
{
    sip::setCallVideoWindowProvider(
        [streamWidth, streamHeight](int callId) { return makeCallVideoWindows(callId, streamWidth, streamHeight); });
}

void uninstallCallVideoViews() { sip::setCallVideoWindowProvider({}); }

} // namespace media::ui
