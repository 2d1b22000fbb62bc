#include "media/ui/VideoFrameDisplay.h"

#include "core/Log.h"

#include <QPainter>

#include <algorithm>

namespace media::ui {

namespace {
int i420Bytes(int w, int h) { return w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2)); }
uint8_t clamp255(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }
} // namespace

VideoFrameDisplay::VideoFrameDisplay() { LOGV("init done"); }

VideoFrameDisplay::~VideoFrameDisplay()
{
    disconnectDisplayLink();
    LOGV("VideoFrameDisplay dealloc");
}

bool VideoFrameDisplay::setupScreenOnView(QWidget* host)
{
    if (!host) {
        LOGE("Sorry view cant be nil");
        return false;
    }
    if (host->width() <= 0 || host->height() <= 0) {
        LOGE("width & hight must be greater than 0");
        return false;
    }
    delete m_view;
    m_view = new VideoView(host);
    m_view->setGeometry(0, 0, host->width(), host->height());
    m_view->show();
    connectDisplayLink();
    // Every few refreshes at the engine's frame rate: 4 at 15 frames per second.
    setFrameIntervalOnDisplayLink(std::max(1, 60 / int(std::max(1u, fps()))));
    setPauseOnDisplayLink(true);
    return true;
}

void VideoFrameDisplay::deliverFrame(const QByteArray& i420, int width, int height)
{
    if (i420.size() > kCapacity || width <= 0 || height <= 0 || qint64(i420Bytes(width, height)) > kCapacity
        || i420.size() < i420Bytes(width, height))
        return;
    std::lock_guard lock(m_frameLock);
    m_pending = i420;
    m_pendingWidth = width;
    m_pendingHeight = height;
}

void VideoFrameDisplay::onFrame(const stack::VideoFrame& frame)
{
    if (!frame.local)
        deliverFrame(frame.i420, frame.width, frame.height);
}

QImage VideoFrameDisplay::toImage(const QByteArray& i420, int width, int height)
{
    QImage out(width, height, QImage::Format_RGB32);
    const auto* y = reinterpret_cast<const uint8_t*>(i420.constData());
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint8_t* u = y + width * height;
    const uint8_t* v = u + cw * ch;
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int col = 0; col < width; ++col) {
            const double yy = 1.164 * (y[row * width + col] - 16);
            const double uu = u[(row / 2) * cw + col / 2] - 128;
            const double vv = v[(row / 2) * cw + col / 2] - 128;
            line[col]
                = qRgb(clamp255(yy + 1.596 * vv), clamp255(yy - 0.391 * uu - 0.813 * vv), clamp255(yy + 2.018 * uu));
        }
    }
    return out;
}

void VideoFrameDisplay::onRender()
{
    QByteArray frame;
    int width = 0, height = 0;
    {
        std::lock_guard lock(m_frameLock);
        if (m_pending.isEmpty() || !m_view)
            return;
        frame.swap(m_pending);
        width = m_pendingWidth;
        height = m_pendingHeight;
    }
    // Taken but not drawn while drawing is off: the next frame after is drawn normally.
    if (m_doNotRender || m_doNotRenderAppEvents)
        return;
    m_view->setPicture(toImage(frame, width, height));
    ++m_drawn;
}

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoView::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

QRect VideoView::fitted(const QSize& picture, const QSize& view)
{
    if (picture.width() < 1 || picture.height() < 1)
        return {};
    const int height = int(double(view.width()) * picture.height() / picture.width());
    return {0, (view.height() - height) / 2, view.width(), height};
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_picture.isNull())
        painter.drawImage(fitted(m_picture.size(), size()), m_picture);
}

QWidget* makeRenderHostView(QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setProperty("tag", kRenderHostTag);
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::black);
    host->setPalette(palette);
    if (parent)
        host->setGeometry(parent->rect());
    return host;
}

} // namespace media::ui
