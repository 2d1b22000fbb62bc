/*
 * Moves WAV samples between files and in-memory rings, so that the mixer's take() and give() wait
 * only for a short ring copy and not for the disk. A feed holds either a reader, whose ring
 * service() tops up, or a writer, whose ring service() empties into the file. m_fileMutex guards
 * the file side and m_ringMutex the ring; where both are needed the file's is taken first.
 * WavFeeder keeps the list of feeds and services them on its own thread after wake(), or on the
 * caller's thread.
 */
#include "stack/WavFeed.h"

#include "stack/Resampler.h"

#include <algorithm>
#include <pthread.h>

namespace stack {

namespace {
constexpr int kReadAheadMs = 200;
constexpr int kChunkMs = 40;
// 40 / 10 = 4: the feeds are served on every fourth counted frame.
constexpr unsigned kFramesPerWake = kChunkMs / 10;
} // namespace

std::shared_ptr<WavFeed> WavFeed::reader(const QString& path, int rate, bool loop)
{
    auto reader = std::make_unique<WavReader>();
    if (!reader->open(path, rate))
        return nullptr;
    return make(std::move(reader), rate, loop);
}

// Opening with rate 0 makes the reader put out the file's own rate. When that rate cannot be used,
// this reader is dropped and the file is opened afresh, resampled to maxRate.
std::shared_ptr<WavFeed> WavFeed::nativeReader(const QString& path, int maxRate, bool loop)
{
    auto reader = std::make_unique<WavReader>();
    if (!reader->open(path, 0))
        return nullptr;
    const int own = reader->fileRate();
    if (Resampler::validRate(own) && own <= maxRate)
        return make(std::move(reader), own, loop);
    return WavFeed::reader(path, maxRate, loop);
}

std::shared_ptr<WavFeed> WavFeed::make(std::unique_ptr<WavReader> reader, int rate, bool loop)
{
    std::shared_ptr<WavFeed> feed(new WavFeed);
    feed->m_reader = std::move(reader);
    feed->m_rate = rate;
    feed->m_loop = loop;
    // At 8000 Hz this keeps 1600 samples ready, read in chunks of 320.
    feed->m_ahead = static_cast<size_t>(rate) * kReadAheadMs / 1000;
    feed->m_chunk.resize(static_cast<size_t>(rate) * kChunkMs / 1000);
    (void)feed->service(); // playing starts with the first frame
    return feed;
}

std::shared_ptr<WavFeed> WavFeed::writer(const QString& path, int rate)
{
    auto writer = std::make_unique<WavWriter>();
    if (!writer->open(path, rate))
        return nullptr;
    std::shared_ptr<WavFeed> feed(new WavFeed);
    feed->m_writer = std::move(writer);
    feed->m_rate = rate;
    return feed;
}

// With 100 samples in the ring and a count of 160, 100 are copied and 60 zeros follow. The end is
// reported by the same call that hands out the last samples, and m_ended keeps later calls from
// reporting it again.
bool WavFeed::take(int16_t* out, int count)
{
    std::lock_guard lock(m_ringMutex);
    const int n = static_cast<int>(std::min<size_t>(m_ring.size(), static_cast<size_t>(count)));
    std::copy(m_ring.begin(), m_ring.begin() + n, out);
    std::fill(out + n, out + count, 0);
    m_ring.erase(m_ring.begin(), m_ring.begin() + n);
    if (m_sourceDone && m_ring.empty() && !m_ended) {
        m_ended = true;
        return true;
    }
    return false;
}

void WavFeed::give(const int16_t* samples, int count)
{
    std::lock_guard lock(m_ringMutex);
    if (!m_ended)
        m_ring.insert(m_ring.end(), samples, samples + count);
}

bool WavFeed::service()
{
    std::lock_guard file(m_fileMutex);
    if (m_closed)
        return false;
    if (m_writer) {
        std::deque<int16_t> out;
        {
            // Swapping the ring out keeps the lock short: the mixer can go on giving samples while
            // the file is written.
            std::lock_guard lock(m_ringMutex);
            out.swap(m_ring);
        }
        m_chunk.assign(out.begin(), out.end());
        if (!m_chunk.empty())
            m_writer->write(m_chunk.data(), static_cast<int>(m_chunk.size()));
        return true;
    }
    for (;;) {
        {
            std::lock_guard lock(m_ringMutex);
            if (m_sourceDone || m_ring.size() >= m_ahead)
                return true;
        }
        const int want = static_cast<int>(m_chunk.size());
        int got = m_reader->read(m_chunk.data(), want);
        bool done = false;
        if (got < want) {
            // A loop fills the rest of the chunk from the file's start, so there is no gap: 100 of
            // 320 samples read leaves 220 to take after the rewind. If both reads give nothing,
            // done must be set, or this loop would never end.
            if (m_loop) {
                m_reader->rewind();
                got += m_reader->read(m_chunk.data() + got, want - got);
                done = got == 0; // an empty file
            } else {
                done = true;
            }
        }
        // The last samples and m_sourceDone change under one lock; otherwise take() could find the
        // ring empty and report the end too early.
        std::lock_guard lock(m_ringMutex);
        m_ring.insert(m_ring.end(), m_chunk.begin(), m_chunk.begin() + got);
        m_sourceDone = done;
    }
}

// service() locks m_fileMutex itself, so it has to run before the lock here; the mutex is not
// recursive.
void WavFeed::finish()
{
    (void)service();
    std::lock_guard file(m_fileMutex);
    m_closed = true;
    if (m_writer)
        m_writer->close();
    if (m_reader)
        m_reader->close();
    std::lock_guard lock(m_ringMutex);
    m_ended = true;
    m_ring.clear();
}

// m_thread is declared last in the class, so the mutex, the condition and the flags exist before
// run() uses them.
WavFeeder::WavFeeder()
    : m_thread([this] { run(); })
{
}

WavFeeder::~WavFeeder() { stop(); }

void WavFeeder::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Changed under the mutex so that run() cannot miss it between testing its condition and
        // going to sleep.
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WavFeeder::add(const std::shared_ptr<WavFeed>& feed)
{
    std::lock_guard lock(m_mutex);
    m_feeds.push_back(feed);
}

void WavFeeder::remove(const std::shared_ptr<WavFeed>& feed)
{
    std::lock_guard lock(m_mutex);
    m_feeds.erase(std::remove(m_feeds.begin(), m_feeds.end(), feed), m_feeds.end());
}

// fetch_add returns the count before this frame, so 3, 7, 11 and so on pass the test. The counter
// guards no other data, hence the relaxed order.
void WavFeeder::wake()
{
    // Readers keep far more than this ahead, and writers lose nothing by waiting: one wake-up per
    // chunk instead of per frame saves the thread switches.
    if (m_frames.fetch_add(1, std::memory_order_relaxed) % kFramesPerWake != kFramesPerWake - 1)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_feeds.empty())
            return;
        m_pending = true;
    }
    m_wake.notify_one();
}

void WavFeeder::serveOnCaller()
{
    if (m_frames.fetch_add(1, std::memory_order_relaxed) % kFramesPerWake == kFramesPerWake - 1)
        serviceNow();
}

std::vector<std::shared_ptr<WavFeed>> WavFeeder::snapshot()
{
    std::lock_guard lock(m_mutex);
    return m_feeds;
}

// Works on a copy of the list, so add() and remove() need not wait for file access. A feed removed
// meanwhile may be serviced once more; the copy keeps it alive.
void WavFeeder::serviceNow()
{
    for (const auto& feed : snapshot())
        (void)feed->service();
}

void WavFeeder::run()
{
    pthread_setname_np(pthread_self(), "WavFeeder");
    std::unique_lock lock(m_mutex);
    while (m_running) {
        // Woken by the mixer after every few frames it mixed: with nothing mixing, nothing to do.
        m_wake.wait(lock, [this] { return m_pending || !m_running; });
        if (!m_running)
            break;
        // Cleared before the lock is released: a wake() arriving during the servicing sets it
        // again and causes another round.
        m_pending = false;
        const auto feeds = m_feeds;
        lock.unlock();
        for (const auto& feed : feeds)
            (void)feed->service();
        lock.lock();
    }
}

} // namespace stack
