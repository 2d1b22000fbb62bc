#pragma once
// The remote party's video: the call's pictures arrive on a media thread and wait, newest only,
// until the display link's next tick converts the latest one (BT.601, video range) and shows it in
// the view, fitted to the view's width and centred with black bands. A QWidget painting a QImage:
// the offscreen platform the tests run on has no OpenGL.
#include "media/VideoDisplay.h"
#include "stack/VideoTypes.h"

#include <QImage>
#include <QWidget>

#include <mutex>

namespace media::ui {

class VideoView;

class VideoFrameDisplay : public VideoDisplay, public stack::VideoSink {
public:
    // One I420 picture of 2560 x 2048.
    static constexpr int kCapacity = 7864320;

    VideoFrameDisplay();
    ~VideoFrameDisplay() override;

    // Makes the drawing view inside the host view (which must have an area); the link is
    // connected, at the engine's frame rate, and paused until the stream starts.
    bool setupScreenOnView(QWidget* host);
    VideoView* view() const { return m_view; }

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

    // The picture as shown (BT.601 video range to RGB).
    static QImage toImage(const QByteArray& i420, int width, int height);

protected:
    void onRender() override;

private:
    std::mutex m_frameLock;
    QByteArray m_pending;
    int m_pendingWidth = 0;
    int m_pendingHeight = 0;
    std::atomic<unsigned> m_w{0}, m_h{0};
    std::atomic<bool> m_doNotRender{false}, m_doNotRenderAppEvents{false};
    std::atomic<quint64> m_drawn{0};
    VideoView* m_view = nullptr;
};

// Paints the latest picture: full width, height by its aspect ratio, centred vertically.
class VideoView : public QWidget {
public:
    explicit VideoView(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Where the picture goes in a view of that size.
    static QRect fitted(const QSize& picture, const QSize& view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

// The host view the display draws into: black, sized like its parent.
QWidget* makeRenderHostView(QWidget* parent);
constexpr int kRenderHostTag = 4369;

} // namespace media::ui
