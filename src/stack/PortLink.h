#pragma once
// Internal: the hand-over between the bridge's mixing thread and a mediastreamer2 graph. A link
// holds two sample queues at its own rate (a call's codec rate, up to the bridge's); a source
// filter feeds a graph from the bridge, a sink filter feeds the bridge from a graph. A virtual
// sound card made of the two lets an AudioStream use a bridge port as its microphone and speaker.
//
// The two sides of a queue run on different clocks (the bridge on its own, a stream on its
// ticker, a sound card on its crystal) and deliver in lumps of their own size (a card in bursts
// of up to seconds). So each queue's reader
// - learns how fast the writer really runs, in the reader's samples, by a least-squares fit of
//   all it was given against all it took, and resamples by that ratio: a writer 0.4 % fast
//   plays 0.4 % faster, at its true pitch, never in steps;
// - takes a drift within twice the fit's error for none, so that two threads on one clock pass
//   the samples exactly as given;
// - believes a call's stream far off its clock only from a settled fit, as a stream's jitter
//   buffer moves its frames by a tick now and then (see PortLink::WriterClock);
// - keeps the lowest fill it sees (just before the writer's next lump) a little above empty,
//   trimming the ratio by at most 0.01 % so that its delay stays small without a pitch change
//   anyone hears;
// - conceals what has not come (the last sound faded out, then silence) and, after such a gap,
//   waits until it holds the writer's largest lump before it plays again, so that a bursty
//   writer gaps once and then plays on;
// - leaves out what a late thread owes for time already gone (see dropLate and skipLate), so a
//   stall of the whole program costs what it lasted, and neither a gap after it nor more delay.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _MSFactory;
struct _MSFilter;
struct _MSSndCard;
struct _MSTicker;

namespace stack {

// A least-squares line through points of (x, y), all weighted alike until there are `window`
// of them, then forgetting the oldest by that time constant. Its sums stay relative to the
// latest point, so they keep their precision however far x and y go.
class RateFit {
public:
    void add(double x, double y, double window);
    long points() const { return m_points; }
    // The slope and its standard error; false while the points cannot give one.
    bool slope(double* slope, double* error) const;

private:
    long m_points = 0;
    double m_x = 0, m_y = 0;
    double m_s0 = 0, m_sx = 0, m_sy = 0, m_sxx = 0, m_sxy = 0, m_syy = 0;
};

// One direction of a link: a bounded queue whose reader follows the writer's clock.
class DriftQueue {
public:
    // Ticks later than this are ones a ticker missed and now runs back to back: what they carry
    // could only be heard late.
    static constexpr int kLateMs = 100;
    // A writer's clock further off than this is no clock.
    static constexpr double kLargestDrift = 0.02;
    // A fit of the writer's lumps spanning this much of the reader's time is settled.
    static constexpr double kSettledFitSeconds = 8;
    // youngDrift: how far off the writer's clock is believed to run while its fit is not
    // settled (see PortLink::WriterClock); a settled fit is believed up to kLargestDrift.
    DriftQueue(int rate, size_t capacity, double youngDrift = kLargestDrift);
    void push(const int16_t* samples, int count);
    // Exactly count samples, resampled to the writer's clock, the gaps concealed; returns how
    // many came from the queue.
    int pull(int16_t* out, int count);
    // Up to max samples as they are (no drift correction).
    int take(int16_t* out, int max);
    // For a thread that ran late (stopped by a loaded machine, then running its missed ticks
    // back to back): what it owes for time that has already gone by is neither queued nor
    // taken, as it could only be heard late, and from then on, later. The writer's count
    // samples are counted as given; the reader's time moves on by count samples, and what the
    // queue holds beyond its usual lowest fill goes. Neither is a lump or a gap of the writer.
    void dropLate(int count);
    void skipLate(int count);
    size_t size() const { return m_q.size(); }
    void clear();

    struct Health {
        double drift = 0; // how much faster the writer runs than the reader (0.004: 0.4 %)
        double ratio = 1; // samples taken per sample given out, now
        int delayMs = 0; // what the queue holds
        uint64_t gaps = 0; // times the reader found the queue empty
        uint64_t concealedMs = 0;
        uint64_t overflows
            = 0; // times the writer filled it, or gave far more than its time's worth, and the oldest went
        int sinceWriteMs = 0; // of the reader's time since the writer last gave
        bool written = false; // the writer has given something
    };
    Health health() const;

private:
    int resample(int16_t* out, int count);
    void conceal(int16_t* out, int from, int count);
    void noteArrival();
    void steer(int count, double level);
    void dropSurplus();
    void forget(long samples);

    int m_rate;
    size_t m_capacity;
    double m_youngDrift;
    std::deque<int16_t> m_q;
    double m_position = 0; // of the next output sample, from m_q[0]
    float m_before = 0; // the sample just before m_q[0]
    bool m_playing = false;
    double m_ratio = 1.0;
    double m_drift = 0.0;
    double m_trough = 0.0; // the lowest fill lately, rising back slowly
    int64_t m_given = 0; // samples the reader handed out or skipped: its clock
    int64_t m_skipped = 0; // of m_given: skipped, when the writer's lumps are not timed
    bool m_writerLate = false; // the writer dropped late samples since the reader's last pull
    int m_lastPull = 0;
    // The writer's lumps, timed by the reader's clock.
    struct Lumps {
        int64_t samples = 0;
        int64_t count = 0;
        int64_t first = 0;
        int64_t last = 0;
        double largestGap = 0; // forgotten slowly
        bool sincePull = false;
        bool afterStall = false; // the writer dropped late samples since its last lump
    } m_lumps;
    RateFit m_fit;
    bool m_fitting = false;
    int64_t m_fitFrom = 0; // the reader's clock when the fit began
    int m_fadeIn = 0;
    std::vector<int16_t> m_tail; // the last sound given, faded out when the queue runs dry
    uint64_t m_gaps = 0;
    uint64_t m_concealed = 0;
    uint64_t m_overflows = 0;
};

class PortLink {
public:
    // Whose clock paces what the graph gives the bridge. A sound card's capture runs on the
    // card's crystal, which may be well off ours, and its lumps give its rate away at once. A
    // call's stream runs on our own clock and follows its peer's through its jitter buffer,
    // which, as it adapts (most of all on a loaded machine, in a call's first seconds), hands
    // the peer's frames over a tick or two earlier or later than before, and all the ones after
    // them too. In a fit of a few seconds such a step looks just like the first slip of a clock
    // half a percent off, and it raised or lowered a call's pitch that much for seconds. So a
    // stream's rate (and the bridge's, which a stream's graph reads) is believed no further off
    // than kYoungStreamDrift until its fit is settled, by when a step weighs little against what
    // a clock truly off has slipped.
    enum class WriterClock { Card, Stream };
    static constexpr double kYoungStreamDrift = 0.001;
    explicit PortLink(int rate, int capacityMs = 1000, WriterClock clock = WriterClock::Stream);

    int rate() const { return m_rate; }
    // Graph side.
    void pushToBridge(const int16_t* samples, int count);
    int popFromBridge(int16_t* out, int max);
    // Exactly count samples from the bridge, drift absorbed, silence when none came; on a link
    // whose graph clocks the bridge, what the bridge mixed for it just now.
    void pullFromBridge(int16_t* out, int count);
    int availableFromBridge();
    // Bridge side: pops exactly count samples, padding with silence; false when nothing came.
    bool popToBridge(int16_t* out, int count);
    void pushFromBridge(const int16_t* samples, int count);
    int availableToBridge();
    void clear();
    // While false, what the graph gives is dropped (a call that does not receive).
    void setAccepting(bool accepting);
    // Makes the graph's pulls clock the bridge: before each, demand(count) has the bridge mix
    // until the link holds count samples, which the graph then takes as they are. Set before the
    // graph starts.
    void setDemand(std::function<void(int count)> demand) { m_demand = std::move(demand); }
    // On such a link: what the graph's late ticks leave out (see lateFromBridge).
    void setSkip(std::function<void(int count)> skip) { m_skip = std::move(skip); }
    bool clocksBridge() const { return static_cast<bool>(m_demand); }
    // A late tick of the graph (its thread ran late, and its ticker runs what it missed back to
    // back): count samples it gives for time gone by are dropped, and count samples it would
    // take are skipped (on a link that clocks the bridge, the bridge skips them for every port).
    // See DriftQueue::dropLate and skipLate.
    void lateToBridge(int count);
    void lateFromBridge(int count);
    // The bridge's side of a skip: count samples of time gone by, each way.
    void bridgeLate(int count);
    // How each direction keeps up: what the graph gives the bridge, and what the bridge gives it.
    DriftQueue::Health toBridgeHealth();
    DriftQueue::Health fromBridgeHealth();

private:
    std::mutex m_mutex;
    int m_rate;
    DriftQueue m_toBridge;
    DriftQueue m_fromBridge;
    bool m_accepting = true;
    std::function<void(int count)> m_demand;
    std::function<void(int count)> m_skip;
};

_MSFilter* createPortSource(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
_MSFilter* createPortSink(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
// A sound card whose capture is the bridge's output for the port and whose playback goes into
// the bridge. Release with ms_snd_card_unref.
_MSSndCard* createPortCard(_MSFactory* factory, const std::shared_ptr<PortLink>& link, const char* name);
// Whether a graph using the card asked for another rate than its link's, and so converts.
bool portCardConverted(_MSSndCard* card);
// A ticker's period, also while it runs (it reads it under its lock, between two ticks), with one
// wake-up of its thread to a tick. The port filters give and take whatever a tick is worth.
void setTickMs(_MSTicker* ticker, int ms);

} // namespace stack
