/*
 * Pictures come in on one thread and are painted on another. deliverFrame checks and scales a
 * frame where it arrives and leaves it in m_pending under m_frameLock; onRender, on a display-link
 * tick, swaps it out and gives it to the VideoView, whose paintEvent draws it. The view's size
 * travels the other way: resizeEvent calls onResized, which stores it in two atomics for the next
 * deliverFrame to scale to. setupScreenOnView has to succeed before anything is drawn, since
 * onRender leaves the pending picture where it is while there is no view.
 */
#include "media/ui/VideoFrameDisplay.h"

#include "core/Log.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

namespace media::ui {

namespace {
// Keeps the drawing view the size of its host.
class FollowHost : public QObject {
public:
    // Being a child of the view, the filter is deleted with it, and Qt then stops sending it the
    // host's events.
    FollowHost(QWidget* host, QWidget* view)
        : QObject(view)
        , m_view(view)
    {
        host->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_view)
            m_view->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_view;
};
} // namespace

VideoFrameDisplay::VideoFrameDisplay() { LOGV("init done"); }

VideoFrameDisplay::~VideoFrameDisplay()
{
    disconnectDisplayLink();
    // The host owns the view, which can therefore outlive this display. The callback captures
    // this, so it is cleared before a later resize could call into a destroyed object.
    if (m_view)
        m_view->onResized = {};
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
    // A repeated setup replaces the view, and its FollowHost goes with it; on the first call the
    // pointer is null and the delete does nothing.
    delete m_view.data();
    m_view = new VideoView(host);
    new FollowHost(host, m_view);
    m_view->onResized = [this](QSize size) { viewResized(size); };
    m_view->setGeometry(0, 0, host->width(), host->height());
    // Qt holds back the resize event of a widget not shown yet, so the size is recorded by hand
    // for frames that arrive before it.
    viewResized(m_view->size());
    m_view->show();
    // The interval set below stays at 1 or more: an fps of 0 counts as 1 and gives 60, while 90
    // gives 0, which is raised to 1.
    connectDisplayLink();
    // Every few refreshes at the engine's frame rate: 4 at 15 frames per second.
    setFrameIntervalOnDisplayLink(std::max(1, 60 / int(std::max(1u, fps()))));
    setPauseOnDisplayLink(true);
    return true;
}

void VideoFrameDisplay::viewResized(QSize size)
{
    m_viewWidth = size.width();
    m_viewHeight = size.height();
}

void VideoFrameDisplay::deliverFrame(const QByteArray& i420, int width, int height)
{
    const QSize source(width, height);
    // The buffer may be longer than the picture but not shorter: 640 x 480 needs 460800 bytes.
    if (i420.size() > kCapacity || width <= 0 || height <= 0 || VideoScaler::i420Bytes(source) > kCapacity
        || i420.size() < VideoScaler::i420Bytes(source))
        return;
    // Scaled here, on the media thread, to the size the view shows it at.
    const QSize view(m_viewWidth.load(), m_viewHeight.load());
    // A 1280 x 720 frame for a 400 x 600 view is scaled to 400 x 225; while the view has no area
    // the frame keeps its own size.
    const QSize shown = view.isEmpty() ? source : VideoView::fitted(source, view).size();
    QImage picture = m_scaler.toRgb(i420, source, shown);
    if (picture.isNull())
        return;
    // Scaling is finished by now, so onRender waits only while the image is replaced.
    std::lock_guard lock(m_frameLock);
    m_pending = std::move(picture);
    m_pendingSource = source;
}

void VideoFrameDisplay::onFrame(const stack::VideoFrame& frame)
{
    if (!frame.local)
        deliverFrame(frame.i420, frame.width, frame.height);
}

QImage VideoFrameDisplay::toImage(const QByteArray& i420, int width, int height)
{
    VideoScaler scaler;
    return scaler.toRgb(i420, QSize(width, height));
}

void VideoFrameDisplay::onRender()
{
    QImage picture;
    QSize source;
    {
        std::lock_guard lock(m_frameLock);
        if (m_pending.isNull() || !m_view)
            return;
        // The swap leaves m_pending null, so a tick without a new frame returns early.
        picture.swap(m_pending);
        source = m_pendingSource;
    }
    // Taken but not drawn while drawing is off: the next frame after is drawn normally.
    if (m_doNotRender || m_doNotRenderAppEvents)
        return;
    if (m_drawn == 0)
        LOGI("video: first remote picture shown, %dx%d at %dx%d", source.width(), source.height(), picture.width(),
             picture.height());
    m_view->setPicture(picture, source);
    ++m_drawn;
}

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    // Qt skips erasing the background on the promise that paintEvent covers every pixel, which its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Remote video"));
}

void VideoView::setPicture(const QImage& picture, QSize source)
{
    m_picture = picture;
    if (source.isEmpty())
        source = picture.size();
    if (source != m_source) {
        m_source = source;
        setAccessibleDescription(QStringLiteral("%1 x %2").arg(source.width()).arg(source.height()));
    }
    update();
}

QRect VideoView::fitted(const QSize& picture, const QSize& view)
{
    if (picture.width() < 1 || picture.height() < 1 || view.width() < 1 || view.height() < 1)
        return {};
    // Integer arithmetic: whichever side limits the picture spans the view.
    QSize size;
    // The cross products compare aspect ratios without division, in 64 bits against overflow. For
    // 640 x 480 in 1000 x 600, 480000 exceeds 384000, so the height limits: 800 x 600, placed at x
    // 100.
    if (qint64(view.width()) * picture.height() <= qint64(view.height()) * picture.width())
        size = QSize(view.width(), int(qint64(view.width()) * picture.height() / picture.width()));
    else
        size = QSize(int(qint64(view.height()) * picture.width() / picture.height()), view.height());
    // An extreme ratio can round a side to 0, as 4000 x 1 does in 100 x 100.
    size = size.expandedTo(QSize(1, 1));
    return {QPoint((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size};
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // A picture scaled for this view already spans one side, so fitting it again returns the same
    // size and it is drawn unscaled.
    const QRect target = fitted(m_picture.size(), size());
    // Already scaled to fit off this thread; a picture from before a resize is scaled here once.
    if (target.size() == m_picture.size())
        painter.drawImage(target.topLeft(), m_picture);
    else
        painter.drawImage(target, m_picture);
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (onResized)
        onResized(event->size());
}

QWidget* makeRenderHostView(QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setProperty("tag", kRenderHostTag);
    // The black Window colour shows only with this on, because a plain child widget does not fill
    // its background by itself.
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::black);
    host->setPalette(palette);
    if (parent)
        host->setGeometry(parent->rect());
    return host;
}

} // namespace media::ui
