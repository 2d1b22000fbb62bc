#include "media/VideoDisplay.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace media {

namespace {
// The link lives on the display's own thread, the main one. Asked of the display itself, not of
// the application: while the application goes, it is no longer there, and a display freed with the
// events left over (a frame's hand-over) would post to the queue that is being emptied, whose lock
// the freeing thread holds.
bool onOwnThread(const QObject* display) { return QThread::currentThread() == display->thread(); }
} // namespace

VideoDisplay::VideoDisplay()
{
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

VideoDisplay::~VideoDisplay() { delete m_link; }

void VideoDisplay::connectDisplayLink()
{
    if (!onOwnThread(this)) {
        QMetaObject::invokeMethod(
            this, [this] { connectNow(); }, Qt::QueuedConnection);
        return;
    }
    connectNow();
}

void VideoDisplay::disconnectDisplayLink()
{
    if (!onOwnThread(this)) {
        QMetaObject::invokeMethod(
            this, [this] { disconnectNow(); }, Qt::QueuedConnection);
        return;
    }
    disconnectNow();
}

void VideoDisplay::connectNow()
{
    LOGV("connectDisplayLink");
    disconnectNow();
    m_link = new QTimer;
    m_link->setInterval(kRefreshMs);
    QObject::connect(m_link, &QTimer::timeout, this, [this] { onTick(); });
    m_interval = 1;
    m_paused = false;
    m_ticks = 0;
    m_linked = true;
    m_link->start();
}

void VideoDisplay::disconnectNow()
{
    LOGV("disconnectDisplayLink");
    if (!m_link)
        return;
    m_link->stop();
    delete m_link;
    m_link = nullptr;
    m_linked = false;
}

void VideoDisplay::setPauseOnDisplayLink(bool paused)
{
    LOGV("setPauseOnDisplayLink");
    if (m_linked)
        m_paused = paused;
}

void VideoDisplay::setFrameIntervalOnDisplayLink(int interval)
{
    LOGV("setFrameIntervalOnDisplayLink");
    if (m_linked && interval >= 1)
        m_interval = interval;
}

bool VideoDisplay::hasDisplayLink() const { return m_linked; }
bool VideoDisplay::displayLinkPaused() const { return m_paused; }
int VideoDisplay::displayLinkInterval() const { return m_interval; }

void VideoDisplay::onTick()
{
    if (m_paused)
        return;
    if (++m_ticks % std::max(1, m_interval.load()) != 0)
        return;
    onRender();
}

} // namespace media
