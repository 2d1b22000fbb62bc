#pragma once
// Internal: a WAV file behind a ring of samples, so that the bridge's mixing step never touches
// the file. A feeder thread (or the caller of service()) keeps a reader's ring topped up and
// empties a writer's ring into its file; the mixer only copies samples in or out.
#include "stack/WavFile.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace stack {

class WavFeed {
public:
    // A reader playing the file at rate, once or looping; nothing when the file does not open.
    static std::shared_ptr<WavFeed> reader(const QString& path, int rate, bool loop);
    static std::shared_ptr<WavFeed> writer(const QString& path, int rate);
    // A reader at the file's own rate where the bridge can mix at it (up to maxRate), else at
    // maxRate: a file that matches its listeners is never resampled.
    static std::shared_ptr<WavFeed> nativeReader(const QString& path, int maxRate, bool loop);
    int rate() const { return m_rate; }

    // Mixer side. take() fills what the ring has (silence for the rest); true once a one-shot
    // file has been handed out to its end.
    bool take(int16_t* out, int count);
    void give(const int16_t* samples, int count);

    // File side: reads ahead or writes out; false once the feed is closed.
    bool service();
    // Writes what is left and closes the file; the feed takes nothing more.
    void finish();

private:
    WavFeed() = default;
    static std::shared_ptr<WavFeed> make(std::unique_ptr<WavReader> reader, int rate, bool loop);

    std::mutex m_fileMutex; // the file and its state
    std::unique_ptr<WavReader> m_reader;
    std::unique_ptr<WavWriter> m_writer;
    int m_rate = 0;
    bool m_loop = false;
    bool m_closed = false;
    size_t m_ahead = 0; // samples a reader keeps ready
    std::vector<int16_t> m_chunk;

    std::mutex m_ringMutex; // what the mixer touches
    std::deque<int16_t> m_ring;
    bool m_sourceDone = false; // a one-shot reader read its last sample into the ring
    bool m_ended = false;
};

// The thread that services the feeds; told by the mixer of each frame, it wakes every few.
class WavFeeder {
public:
    WavFeeder();
    ~WavFeeder();
    void add(const std::shared_ptr<WavFeed>& feed);
    void remove(const std::shared_ptr<WavFeed>& feed);
    // After each mixed frame.
    void wake();
    // After each frame mixed on a thread that may touch files (the bridge's own clock): serves
    // the feeds there once per chunk, sparing the feeder thread its wake-up.
    void serveOnCaller();
    // Services every feed on the calling thread (a mixer driven by hand).
    void serviceNow();
    void stop();

private:
    void run();
    std::vector<std::shared_ptr<WavFeed>> snapshot();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<WavFeed>> m_feeds;
    std::atomic<unsigned> m_frames{0};
    bool m_pending = false;
    bool m_running = true;
    std::thread m_thread;
};

} // namespace stack
