#pragma once
// The small picture of the user's own camera during a video call: 80 x 90 placed 10 from the
// top-left, it shows the call's preview pictures, follows the mouse while dragged and snaps to
// the nearest corner of its parent when released.
#include "stack/VideoTypes.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <array>
#include <mutex>

class QPropertyAnimation;

namespace media::ui {

constexpr int kCameraPreviewTag = 513;

class CameraPreview : public QWidget {
public:
    CameraPreview(QWidget* parent, int streamHeight, int streamWidth);

    // Frame origins it snaps to: top-left, top-right, bottom-right, bottom-left.
    const std::array<QPointF, 4>& corners() const { return m_corners; }
    void initCorners();
    // With a status bar the bottom corners sit 10 higher.
    void setStatusBarShown(bool shown) { m_statusBar = shown; }
    // The corner the view's centre is nearest to (a corner counts below 1000); -1 for none.
    int nearestCorner() const;
    void snapToCorner();

    int streamWidth() const { return m_streamW; }
    int streamHeight() const { return m_streamH; }

    // A sink for the call's preview pictures (called on a media thread); the view repaints on
    // its own thread.
    std::shared_ptr<stack::VideoSink> sink();
    const QImage& picture() const { return m_picture; }
    void showPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::array<QPointF, 4> m_corners{};
    bool m_statusBar = false;
    int m_streamW = 0;
    int m_streamH = 0;
    QImage m_picture;
    QPropertyAnimation* m_move = nullptr;
};

} // namespace media::ui
