#include "media/VideoDisplay.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace media {

namespace {
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

VideoDisplay::VideoDisplay()
{
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

VideoDisplay::~VideoDisplay() { delete m_link; }

void VideoDisplay::connectDisplayLink()
{
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { connectNow(); }, Qt::QueuedConnection);
        return;
    }
    connectNow();
}

void VideoDisplay::disconnectDisplayLink()
{
    if (!onMainThread()) {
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
