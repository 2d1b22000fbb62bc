/*
 * Shows the user's own camera in a small widget that can be dragged and then slides to a corner of
 * its parent. Pictures come through a separate sink, which converts them on the calling thread and
 * queues them to the widget's thread, where showPicture() keeps the latest for paintEvent(). The
 * corners are worked out from the parent's size when the widget is shown, and the release of the
 * mouse starts the animation towards one of them.
 */
#include "media/ui/CameraPreview.h"

#include "core/Log.h"
#include "media/ui/VideoScaler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>

#include <cmath>

namespace media::ui {

namespace {
constexpr int kMargin = 10;
constexpr int kStatusBar = 10;
constexpr double kFarthest = 1000;

// Hands preview pictures to the view on its own thread; a view gone by then is skipped.
class PreviewSink : public stack::VideoSink {
public:
    explicit PreviewSink(CameraPreview* view)
        : m_view(view)
    {
    }
    void onFrame(const stack::VideoFrame& frame) override
    {
        if (!frame.local)
            return;
        // Converted here, on the media thread; the view only paints it.
        const QImage picture = m_scaler.toRgb(frame.i420, QSize(frame.width, frame.height));
        if (picture.isNull())
            return;
        QPointer<CameraPreview> view = m_view;
        QMetaObject::invokeMethod(
            view.data(),
            [view, picture] {
                if (view)
                    view->showPicture(picture);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<CameraPreview> m_view;
    VideoScaler m_scaler;
};
} // namespace

CameraPreview::CameraPreview(QWidget* parent, int streamHeight, int streamWidth)
    : QWidget(parent)
    , m_streamW(streamWidth)
    , m_streamH(streamHeight)
{
    setGeometry(10, 10, 80, 90);
    setProperty("tag", kCameraPreviewTag);
    setAccessibleName(QStringLiteral("Your camera"));
    // Qt does not clear the background with this set, so paintEvent() has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_move = new QPropertyAnimation(this, "geometry", this);
    m_move->setObjectName(QStringLiteral("moveCamera"));
    m_move->setDuration(150);
}

// In a 320 x 240 parent an 80 x 90 view gets (10,10), (230,10), (230,140) and (10,140); with a
// status bar the lower two have y 130. Without a parent the corners stay as they were. A change of
// the status bar counts from the next call.
void CameraPreview::initCorners()
{
    if (!parentWidget())
        return;
    const double W = parentWidget()->width(), H = parentWidget()->height();
    const double w = width(), h = height();
    const double s = m_statusBar ? kStatusBar : 0;
    m_corners = {QPointF(kMargin, kMargin), QPointF(W - w - kMargin, kMargin),
                 QPointF(W - w - kMargin, H - h - kMargin - s), QPointF(kMargin, H - h - kMargin - s)};
    LOGV("superview %dx%d corners %f,%f %f,%f %f,%f %f,%f", int(W), int(H), m_corners[0].x(), m_corners[0].y(),
         m_corners[1].x(), m_corners[1].y(), m_corners[2].x(), m_corners[2].y(), m_corners[3].x(), m_corners[3].y());
}

// Ties go to the lower index, since only a strictly smaller distance replaces the best. With no
// corner closer than 1000 the result is -1, and snapToCorner() leaves the view where it is.
int CameraPreview::nearestCorner() const
{
    const QPointF centre = QRectF(geometry()).center();
    int best = -1;
    double bestDistance = kFarthest;
    for (int i = 0; i < 4; ++i) {
        const double d = std::hypot(centre.x() - m_corners[size_t(i)].x(), centre.y() - m_corners[size_t(i)].y());
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CameraPreview::snapToCorner()
{
    const int corner = nearestCorner();
    if (corner < 0)
        return;
    const QPointF to = m_corners[size_t(corner)];
    // A slide still running is stopped first, so that the new one starts from where the view is
    // now.
    m_move->stop();
    m_move->setStartValue(geometry());
    m_move->setEndValue(QRect(QPoint(int(to.x()), int(to.y())), size()));
    m_move->start();
}

// Each call makes a new sink. It holds the view through a QPointer, so it may outlive it.
std::shared_ptr<stack::VideoSink> CameraPreview::sink() { return std::make_shared<PreviewSink>(this); }

void CameraPreview::showPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 8, 8);
    // Filled before the clip is set, so that the corners outside the rounding are black and not
    // left unpainted.
    painter.fillRect(rect(), Qt::black);
    painter.setClipPath(rounded);
    // Stretched to the view, as the camera layer is.
    if (!m_picture.isNull())
        painter.drawImage(rect(), m_picture);
    // With the clip still on, the outer half of the outline would be cut away.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 204), 1.5));
    painter.drawPath(rounded);
}

void CameraPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    initCorners();
}

// An accepted press brings the following moves and the release to this widget; QWidget's own
// handler would pass the press on to the parent.
void CameraPreview::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CameraPreview::mouseMoveEvent(QMouseEvent* event)
{
    if (!parentWidget())
        return;
    // The view moves under the pointer, so positions relative to itself would shift with it; the
    // parent's coordinates stay put.
    const QPointF at = parentWidget()->mapFromGlobal(event->globalPosition());
    QRect g = geometry();
    g.moveCenter(at.toPoint());
    setGeometry(g);
}

void CameraPreview::mouseReleaseEvent(QMouseEvent*) { snapToCorner(); }

} // namespace media::ui
