#pragma once
// Internal: the hand-over between the bridge's mixing thread and a mediastreamer2 graph. A link
// holds two sample queues at its own rate (a call's codec rate, up to the bridge's); a source
// filter feeds a graph from the bridge, a sink filter feeds the bridge from a graph. A virtual
// sound card made of the two lets an AudioStream use a bridge port as its microphone and speaker.
//
// The two sides run on different clocks (the bridge on the sound card's or its own, a stream on
// its ticker), so each queue's reader keeps the queue's fill within a small band: when it stays
// above the band the reader takes one sample more per frame, when it stays below one sample less,
// stretching the frame it hands out. The delay through a link therefore stays bounded whatever
// the drift between the clocks (up to about 1 %).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct _MSFactory;
struct _MSFilter;
struct _MSSndCard;

namespace stack {

// One direction of a link: a bounded queue whose reader absorbs the writer's drift.
class DriftQueue {
public:
    explicit DriftQueue(size_t capacity)
        : m_capacity(capacity)
    {
    }
    void push(const int16_t* samples, int count);
    // Exactly count samples, padded with silence; returns how many came from the queue.
    int pull(int16_t* out, int count);
    // Up to max samples as they are (no drift correction).
    int take(int16_t* out, int max);
    size_t size() const { return m_q.size(); }
    void clear();

private:
    void endWindow(int count);

    std::deque<int16_t> m_q;
    size_t m_capacity;
    // The fill before each pull over a window of pulls: its lowest point is the delay the queue
    // adds beyond the frame being read.
    size_t m_windowMin = SIZE_MAX;
    size_t m_previousMin = SIZE_MAX;
    int m_pulls = 0;
    bool m_pushed = false;
    int m_adjust = 0; // +n: take n extra samples over the next pulls; -n: n fewer
    int m_spread = 1; // pulls from one correction to the next
    int m_outside = 0; // windows in a row the fill stayed out of its band
    int m_lastSide = 0;
};

class PortLink {
public:
    explicit PortLink(int rate, int capacityMs = 200);

    int rate() const { return m_rate; }
    // Graph side.
    void pushToBridge(const int16_t* samples, int count);
    int popFromBridge(int16_t* out, int max);
    // Exactly count samples from the bridge, drift absorbed, silence when none came.
    void pullFromBridge(int16_t* out, int count);
    int availableFromBridge();
    // Bridge side: pops exactly count samples, padding with silence; false when nothing came.
    bool popToBridge(int16_t* out, int count);
    void pushFromBridge(const int16_t* samples, int count);
    int availableToBridge();
    void clear();
    // While false, what the graph gives is dropped (a call that does not receive).
    void setAccepting(bool accepting);
    // Runs on the graph's thread after each push from the graph (the sound card's capture clocks
    // the bridge through it). Set before the graph starts.
    void setOnGraphPush(std::function<void()> fn) { m_onGraphPush = std::move(fn); }

private:
    std::mutex m_mutex;
    int m_rate;
    DriftQueue m_toBridge;
    DriftQueue m_fromBridge;
    bool m_accepting = true;
    std::function<void()> m_onGraphPush;
};

_MSFilter* createPortSource(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
_MSFilter* createPortSink(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
// A sound card whose capture is the bridge's output for the port and whose playback goes into
// the bridge. Release with ms_snd_card_unref.
_MSSndCard* createPortCard(_MSFactory* factory, const std::shared_ptr<PortLink>& link, const char* name);
// Whether a graph using the card asked for another rate than its link's, and so converts.
bool portCardConverted(_MSSndCard* card);

} // namespace stack
