#pragma once
// Internal: the hand-over between the bridge's mixing thread and a mediastreamer2 graph. A link
// holds two sample queues at the bridge rate; a source filter feeds a graph from the bridge, a
// sink filter feeds the bridge from a graph. A virtual sound card made of the two lets an
// AudioStream use a bridge port as its microphone and speaker.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct _MSFactory;
struct _MSFilter;
struct _MSSndCard;

namespace stack {

class PortLink {
public:
    explicit PortLink(int rate, int capacityMs = 200);

    int rate() const { return m_rate; }
    // Graph side.
    void pushToBridge(const int16_t* samples, int count);
    int popFromBridge(int16_t* out, int max);
    int availableFromBridge();
    // Bridge side: pops exactly count samples, padding with silence; false when nothing came.
    bool popToBridge(int16_t* out, int count);
    void pushFromBridge(const int16_t* samples, int count);
    void clear();
    // While false, what the graph gives is dropped (a call that does not receive).
    void setAccepting(bool accepting);

private:
    static void push(std::deque<int16_t>& q, const int16_t* samples, int count, size_t capacity);

    std::mutex m_mutex;
    int m_rate;
    size_t m_capacity;
    std::deque<int16_t> m_toBridge;
    std::deque<int16_t> m_fromBridge;
    bool m_accepting = true;
};

_MSFilter* createPortSource(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
_MSFilter* createPortSink(_MSFactory* factory, const std::shared_ptr<PortLink>& link);
// A sound card whose capture is the bridge's output for the port and whose playback goes into
// the bridge. Release with ms_snd_card_unref.
_MSSndCard* createPortCard(_MSFactory* factory, const std::shared_ptr<PortLink>& link, const char* name);

} // namespace stack
