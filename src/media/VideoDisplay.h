#pragma once
// The base of every video display: its display link, a timer on the main thread that calls the
// display's drawing step on every screen refresh (or every few), which the video device can
// connect, pause, slow down and disconnect from any thread.
#include <QObject>

#include <atomic>
#include <memory>

class QTimer;

namespace media {

class VideoDisplay : public QObject {
public:
    // One screen refresh of a 60 Hz display.
    static constexpr int kRefreshMs = 16;

    VideoDisplay();
    ~VideoDisplay() override;

    // A fresh link running at every refresh (any earlier one is replaced); from another thread
    // it happens later on the main thread, in call order.
    void connectDisplayLink();
    void disconnectDisplayLink();
    // Applied to the current link; without one nothing happens and nothing is remembered.
    void setPauseOnDisplayLink(bool paused);
    void setFrameIntervalOnDisplayLink(int interval);

    bool hasDisplayLink() const;
    bool displayLinkPaused() const;
    int displayLinkInterval() const;
    unsigned fps() const { return m_fps; }
    void setFps(unsigned fps) { m_fps = fps; }

protected:
    // Called on the main thread on every tick of the link.
    virtual void onRender() = 0;

private:
    void connectNow();
    void disconnectNow();
    void onTick();

    QTimer* m_link = nullptr; // main thread
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_interval{1};
    std::atomic<bool> m_linked{false};
    int m_ticks = 0;
    std::atomic<unsigned> m_fps{15};
};

} // namespace media
