#include "stack/PortLink.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cmath>

namespace stack {

namespace {
constexpr int kWindow = 50; // pulls per look at a queue's fill
} // namespace

void DriftQueue::push(const int16_t* samples, int count)
{
    m_q.insert(m_q.end(), samples, samples + count);
    if (m_q.size() > m_capacity)
        m_q.erase(m_q.begin(), m_q.begin() + static_cast<long>(m_q.size() - m_capacity));
    m_pushed = true;
}

int DriftQueue::take(int16_t* out, int max)
{
    const int n = static_cast<int>(std::min<size_t>(m_q.size(), static_cast<size_t>(std::max(max, 0))));
    std::copy(m_q.begin(), m_q.begin() + n, out);
    m_q.erase(m_q.begin(), m_q.begin() + n);
    return n;
}

int DriftQueue::pull(int16_t* out, int count)
{
    if (count <= 0)
        return 0;
    const size_t level = m_q.size();
    m_windowMin = std::min(m_windowMin, level);
    // Corrections spread evenly over the window: the pitch moves as little as the drift allows.
    int want = count;
    if (m_adjust != 0 && m_pulls % m_spread == 0) {
        const int step = std::min(std::abs(m_adjust), std::max(1, count / 80));
        if (m_adjust > 0 && level >= static_cast<size_t>(count + step)) {
            want = count + step;
            m_adjust -= step;
        } else if (m_adjust < 0 && count > 2 * step && level >= static_cast<size_t>(count - step)) {
            want = count - step;
            m_adjust += step;
        }
    }
    int got = 0;
    if (want == count) {
        got = take(out, count);
        std::fill(out + got, out + count, 0);
    } else {
        // want samples spread over count by linear interpolation: a pitch change of one sample
        // per frame, too small to hear.
        const auto at = [this](size_t i) { return static_cast<float>(m_q[i]); };
        const float step = static_cast<float>(want - 1) / static_cast<float>(count - 1);
        for (int i = 0; i < count; ++i) {
            const float pos = step * static_cast<float>(i);
            const auto k = static_cast<size_t>(pos);
            const float frac = pos - static_cast<float>(k);
            const float v = k + 1 < static_cast<size_t>(want) ? at(k) + (at(k + 1) - at(k)) * frac : at(k);
            out[i] = static_cast<int16_t>(std::lround(v));
        }
        m_q.erase(m_q.begin(), m_q.begin() + want);
        got = count;
    }
    if (++m_pulls >= kWindow)
        endWindow(count);
    return got;
}

void DriftQueue::endWindow(int count)
{
    const size_t frame = static_cast<size_t>(count);
    const size_t low = frame;
    const size_t high = 5 * frame;
    const size_t middle = 2 * frame;
    const bool first = m_previousMin == SIZE_MAX;
    // Only a lasting excess or shortage is drift (two windows in a row, and not already easing
    // on its own): jitter alone leaves the samples untouched.
    const bool over = !first && m_windowMin > high && m_windowMin + frame / 2 >= m_previousMin;
    const bool under = m_pushed && m_windowMin < low && (first || m_windowMin <= m_previousMin + frame / 2);
    const int side = over ? 1 : under ? -1 : 0;
    m_outside = side != 0 && side == m_lastSide ? m_outside + 1 : (side != 0 ? 1 : 0);
    m_lastSide = side;
    // At most about 1 % of the samples over a window.
    const size_t most = static_cast<size_t>(kWindow) * std::max<size_t>(1, frame / 80);
    if (m_outside >= 2 && over)
        m_adjust = static_cast<int>(std::min(m_windowMin - middle, most));
    else if (m_outside >= 2 && under)
        m_adjust = -static_cast<int>(std::min(middle - m_windowMin, most));
    else
        m_adjust = 0;
    m_spread = m_adjust == 0 ? 1 : std::max(1, kWindow / std::abs(m_adjust));
    m_previousMin = m_windowMin;
    m_windowMin = SIZE_MAX;
    m_pulls = 0;
    m_pushed = false;
}

void DriftQueue::clear()
{
    m_q.clear();
    m_windowMin = SIZE_MAX;
    m_previousMin = SIZE_MAX;
    m_pulls = 0;
    m_pushed = false;
    m_adjust = 0;
    m_spread = 1;
    m_outside = 0;
    m_lastSide = 0;
}

PortLink::PortLink(int rate, int capacityMs)
    : m_rate(rate)
    , m_toBridge(static_cast<size_t>(rate) * capacityMs / 1000)
    , m_fromBridge(static_cast<size_t>(rate) * capacityMs / 1000)
{
}

void PortLink::pushToBridge(const int16_t* samples, int count)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_accepting)
            m_toBridge.push(samples, count);
    }
    if (m_onGraphPush)
        m_onGraphPush();
}

int PortLink::popFromBridge(int16_t* out, int max)
{
    std::lock_guard lock(m_mutex);
    return m_fromBridge.take(out, max);
}

void PortLink::pullFromBridge(int16_t* out, int count)
{
    std::lock_guard lock(m_mutex);
    m_fromBridge.pull(out, count);
}

int PortLink::availableFromBridge()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_fromBridge.size());
}

int PortLink::availableToBridge()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_toBridge.size());
}

bool PortLink::popToBridge(int16_t* out, int count)
{
    std::lock_guard lock(m_mutex);
    return m_toBridge.pull(out, count) > 0;
}

void PortLink::pushFromBridge(const int16_t* samples, int count)
{
    std::lock_guard lock(m_mutex);
    m_fromBridge.push(samples, count);
}

void PortLink::setAccepting(bool accepting)
{
    std::lock_guard lock(m_mutex);
    m_accepting = accepting;
    if (!accepting)
        m_toBridge.clear();
}

void PortLink::clear()
{
    std::lock_guard lock(m_mutex);
    m_toBridge.clear();
    m_fromBridge.clear();
}

namespace {

using LinkPtr = std::shared_ptr<PortLink>;

// What the graphs using a port card asked of its filters.
struct CardFilters {
    bool converted = false; // a rate other than the link's
};

// What a port filter keeps: its link, and for a source the samples it owes its ticker.
struct FilterState {
    LinkPtr link;
    std::shared_ptr<CardFilters> card;
    uint64_t startMs = 0;
    int64_t produced = 0;
    bool started = false;
};

FilterState* stateOf(MSFilter* f) { return static_cast<FilterState*>(f->data); }

PortLink* linkOf(MSFilter* f)
{
    FilterState* s = stateOf(f);
    return s ? s->link.get() : nullptr;
}

void filterInit(MSFilter* f) { f->data = nullptr; }

void filterUninit(MSFilter* f)
{
    delete stateOf(f);
    f->data = nullptr;
}

// Gives the graph exactly its ticker's worth of samples, so a stream runs on its own clock
// whatever the bridge's is; the link absorbs the difference.
void sourceProcess(MSFilter* f)
{
    FilterState* s = stateOf(f);
    if (!s || !f->ticker)
        return;
    const uint64_t now = f->ticker->time;
    if (!s->started) {
        s->started = true;
        s->startMs = now > static_cast<uint64_t>(f->ticker->interval) ? now - f->ticker->interval : 0;
    }
    const int64_t due = static_cast<int64_t>(now - s->startMs) * s->link->rate() / 1000;
    const int n = static_cast<int>(std::min<int64_t>(due - s->produced, s->link->rate() / 5));
    s->produced = due;
    if (n <= 0)
        return;
    mblk_t* m = allocb(static_cast<size_t>(n) * 2, 0);
    s->link->pullFromBridge(reinterpret_cast<int16_t*>(m->b_wptr), n);
    m->b_wptr += n * 2;
    ms_queue_put(f->outputs[0], m);
}

void sinkProcess(MSFilter* f)
{
    PortLink* link = linkOf(f);
    mblk_t* m = nullptr;
    while ((m = ms_queue_get(f->inputs[0])) != nullptr) {
        if (link) {
            for (mblk_t* part = m; part; part = part->b_cont)
                link->pushToBridge(reinterpret_cast<const int16_t*>(part->b_rptr),
                                   static_cast<int>((part->b_wptr - part->b_rptr) / 2));
        }
        freemsg(m);
    }
}

int setRate(MSFilter* f, void* arg)
{
    PortLink* link = linkOf(f);
    const bool same = link && *static_cast<int*>(arg) == link->rate();
    // Refused: the graph converts to the link's rate itself.
    if (FilterState* s = stateOf(f); !same && s && s->card)
        s->card->converted = true;
    return same ? 0 : -1;
}

int getRate(MSFilter* f, void* arg)
{
    PortLink* link = linkOf(f);
    *static_cast<int*>(arg) = link ? link->rate() : 8000;
    return 0;
}

int setChannels(MSFilter*, void* arg) { return *static_cast<int*>(arg) == 1 ? 0 : -1; }

int getChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

MSFilterMethod portMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {0, nullptr},
};

MSFilterDesc sourceDesc = {MS_FILTER_PLUGIN_ID,
                           "BridgePortSource",
                           "Audio from the softphone bridge",
                           MS_FILTER_OTHER,
                           nullptr,
                           0,
                           1,
                           filterInit,
                           nullptr,
                           sourceProcess,
                           nullptr,
                           filterUninit,
                           portMethods,
                           0};
MSFilterDesc sinkDesc = {MS_FILTER_PLUGIN_ID,
                         "BridgePortSink",
                         "Audio into the softphone bridge",
                         MS_FILTER_OTHER,
                         nullptr,
                         1,
                         0,
                         filterInit,
                         nullptr,
                         sinkProcess,
                         nullptr,
                         filterUninit,
                         portMethods,
                         0};

MSFilter* create(MSFactory* factory, MSFilterDesc* desc, const LinkPtr& link)
{
    MSFilter* f = ms_factory_create_filter_from_desc(factory, desc);
    if (f)
        f->data = new FilterState{link, nullptr};
    return f;
}

struct CardData {
    MSFactory* factory;
    LinkPtr link;
    std::shared_ptr<CardFilters> filters = std::make_shared<CardFilters>();
};

MSFilter* cardFilter(MSSndCard* card, MSFilterDesc* desc)
{
    auto* d = static_cast<CardData*>(card->data);
    MSFilter* f = create(d->factory, desc, d->link);
    if (f)
        stateOf(f)->card = d->filters;
    return f;
}

MSFilter* cardReader(MSSndCard* card) { return cardFilter(card, &sourceDesc); }

MSFilter* cardWriter(MSSndCard* card) { return cardFilter(card, &sinkDesc); }

void cardUninit(MSSndCard* card)
{
    delete static_cast<CardData*>(card->data);
    card->data = nullptr;
}

MSSndCardDesc cardDesc = [] {
    MSSndCardDesc d{};
    d.driver_type = "BridgePort";
    d.create_reader = cardReader;
    d.create_writer = cardWriter;
    d.uninit = cardUninit;
    return d;
}();

} // namespace

MSFilter* createPortSource(MSFactory* factory, const std::shared_ptr<PortLink>& link)
{
    return create(factory, &sourceDesc, link);
}

MSFilter* createPortSink(MSFactory* factory, const std::shared_ptr<PortLink>& link)
{
    return create(factory, &sinkDesc, link);
}

MSSndCard* createPortCard(MSFactory* factory, const std::shared_ptr<PortLink>& link, const char* name)
{
    MSSndCard* card = ms_snd_card_new_with_name(&cardDesc, name);
    card->data = new CardData{factory, link};
    card->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
    card->preferred_sample_rate = link->rate();
    ms_snd_card_set_manager(ms_factory_get_snd_card_manager(factory), card);
    // A new card has no reference yet; streams take and drop their own.
    return ms_snd_card_ref(card);
}

bool portCardConverted(MSSndCard* card)
{
    auto* d = card ? static_cast<CardData*>(card->data) : nullptr;
    return d && d->filters->converted;
}

} // namespace stack
