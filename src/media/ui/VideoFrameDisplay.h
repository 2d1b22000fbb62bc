#pragma once
// The remote party's video: each picture arriving on a media thread is converted and scaled there
// (VideoScaler) to the size it is shown at, the newest waiting until the display link's next tick
// hands it to the view, which only paints it: fitted whole into the view at its aspect ratio and
// centred between black bands. A QWidget painting a QImage: the offscreen platform the tests run
// on has no OpenGL.
#include "media/VideoDisplay.h"
#include "media/ui/VideoScaler.h"
#include "stack/VideoTypes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <mutex>

namespace media::ui {

class VideoView;

class VideoFrameDisplay : public VideoDisplay, public stack::VideoSink {
public:
    // One I420 picture of 2560 x 2048.
    static constexpr int kCapacity = 7864320;

    VideoFrameDisplay();
    ~VideoFrameDisplay() override;

    // Makes the drawing view inside the host view (which must have an area), sized with it; the
    // link is connected, at the engine's frame rate, and paused until the stream starts.
    bool setupScreenOnView(QWidget* host);
    VideoView* view() const { return m_view.data(); }

    // Any thread. A frame larger than the buffer, or whose picture would not fit it, is dropped;
    // a newer frame replaces one not drawn yet.
    void deliverFrame(const QByteArray& i420, int width, int height);
    void deliverFrame(const QByteArray& i420) { deliverFrame(i420, int(m_w), int(m_h)); }
    void onFrame(const stack::VideoFrame& frame) override;
    unsigned w() const { return m_w; }
    unsigned h() const { return m_h; }
    void setW(unsigned w) { m_w = w; }
    void setH(unsigned h) { m_h = h; }

    // Drawing stops while the application is not active or the phone is at the ear.
    void setDoNotRender(bool on) { m_doNotRender = on; }
    void setDoNotRenderAppEvents(bool on) { m_doNotRenderAppEvents = on; }
    quint64 framesDrawn() const { return m_drawn; }

    // The picture as shown at its own size (BT.601 video range to RGB).
    static QImage toImage(const QByteArray& i420, int width, int height);

protected:
    void onRender() override;

private:
    void viewResized(QSize size);

    VideoScaler m_scaler;
    std::mutex m_frameLock;
    QImage m_pending;
    QSize m_pendingSource;
    std::atomic<int> m_viewWidth{0}, m_viewHeight{0};
    std::atomic<unsigned> m_w{0}, m_h{0};
    std::atomic<bool> m_doNotRender{false}, m_doNotRenderAppEvents{false};
    std::atomic<quint64> m_drawn{0};
    QPointer<VideoView> m_view; // gone with its host
};

// Paints the latest picture: whole, at its aspect ratio, centred. Named "Remote video" for
// assistive technology, its description the size of the picture the peer sends.
class VideoView : public QWidget {
public:
    explicit VideoView(QWidget* parent = nullptr);
    // `source` is the size the peer sent; the picture is painted as it is, centred.
    void setPicture(const QImage& picture, QSize source = {});
    const QImage& picture() const { return m_picture; }
    QSize sourceSize() const { return m_source; }
    // Where a picture of that size goes in a view of that size: as large as fits whole.
    static QRect fitted(const QSize& picture, const QSize& view);
    // Told on every change of the view's size (main thread).
    std::function<void(QSize)> onResized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_picture;
    QSize m_source;
};

// The host view the display draws into: black, sized like its parent.
QWidget* makeRenderHostView(QWidget* parent);
constexpr int kRenderHostTag = 4369;

} // namespace media::ui
