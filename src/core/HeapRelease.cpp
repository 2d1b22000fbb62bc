#include "core/HeapRelease.h"

#include "core/Log.h"

#include <QTimer>

#include <malloc.h>

namespace core {

HeapRelease::Allocator HeapRelease::system()
{
    return {[] {
                const struct mallinfo2 info = mallinfo2();
                return Usage{info.uordblks + info.hblkhd, info.fordblks};
            },
            [] { malloc_trim(0); }};
}

HeapRelease::HeapRelease(Allocator allocator, std::size_t threshold, QObject* parent)
    : QObject(parent)
    , m_allocator(std::move(allocator))
    , m_threshold(threshold)
{
}

bool HeapRelease::check()
{
    // Freed blocks are not told apart from released ones, so what counts is movement: blocks
    // taken and freed since the last release left resident pages behind them.
    const Usage now = m_allocator.usage();
    const auto distance = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
    const std::size_t step = distance(now.inUse, m_last.inUse) + distance(now.free, m_last.free);
    m_last = now;
    m_changed += step;
    const bool busy = step >= m_threshold / 16;
    if (m_changed < m_threshold || busy) {
        // Soon again while something is going on, so that its end is met within a moment.
        pace(busy || m_changed >= m_threshold ? m_fast : m_slow);
        return false;
    }
    pace(m_slow);
    m_allocator.release();
    m_changed = 0;
    ++m_releases;
    LOGV("Heap: released at rest, %d kB in use, %d kB free", static_cast<int>(now.inUse / 1024),
         static_cast<int>(now.free / 1024));
    return true;
}

void HeapRelease::start(std::chrono::milliseconds fast, std::chrono::milliseconds slow)
{
    m_fast = fast;
    m_slow = slow;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::CoarseTimer);
        connect(m_timer, &QTimer::timeout, this, [this] { check(); });
    }
    m_timer->start(m_fast);
}

void HeapRelease::pace(std::chrono::milliseconds interval)
{
    if (m_timer && m_timer->isActive() && m_timer->intervalAsDuration() != interval)
        m_timer->setInterval(interval);
}

} // namespace core
