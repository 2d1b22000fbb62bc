#include "stack/PortLink.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace stack {

namespace {
constexpr double kMarginMs = 5; // the fill kept beyond the writer's jitter
constexpr double kFitSeconds = 20; // of the writer's lumps the drift is learnt over
constexpr long kFitMinPoints = 20;
// How far the drift may be believed from uncertain points: a fit less sure than this is shrunk
// towards no drift (which two threads on the system's clock have), so that a bursty or jittery
// writer's first lumps move the pitch little; a clear fit is taken as it is.
constexpr double kDriftPrior = 0.003;
constexpr double kGapMemorySeconds = 30;
constexpr double kTroughRisePerSecond = 0.005; // seconds of fill
constexpr double kTrimPerSecond = 0.005; // of ratio per second of excess fill
constexpr double kLargestTrim = 0.0001;
constexpr int kFade = 32; // samples of a fade in or out
} // namespace

void RateFit::add(double x, double y, double window)
{
    if (m_points > 0) {
        // The sums move to the new point as their origin.
        const double dx = x - m_x;
        const double dy = y - m_y;
        m_sxy += -dx * m_sy - dy * m_sx + dx * dy * m_s0;
        m_sxx += -2 * dx * m_sx + dx * dx * m_s0;
        m_syy += -2 * dy * m_sy + dy * dy * m_s0;
        m_sx -= dx * m_s0;
        m_sy -= dy * m_s0;
    }
    m_x = x;
    m_y = y;
    ++m_points;
    const double keep = m_s0 + 1 > window ? 1.0 - 1.0 / window : 1.0;
    m_s0 = m_s0 * keep + 1;
    m_sx *= keep;
    m_sy *= keep;
    m_sxx *= keep;
    m_sxy *= keep;
    m_syy *= keep;
}

bool RateFit::slope(double* slope, double* error) const
{
    if (m_points < 3)
        return false;
    const double vxx = m_sxx - m_sx * m_sx / m_s0;
    if (vxx <= 0)
        return false;
    const double vxy = m_sxy - m_sx * m_sy / m_s0;
    const double vyy = m_syy - m_sy * m_sy / m_s0;
    *slope = vxy / vxx;
    const double residual = std::max(0.0, vyy - *slope * vxy) / std::max(1.0, m_s0 - 2);
    // The textbook error assumes the points stray independently; a writer's jitter does not
    // (a late lump makes the next ones late too), so its error is at least what one typical
    // stray makes of the slope over the span of the points.
    const double independent = std::sqrt(residual / vxx);
    const double span = std::sqrt(12 * vxx / m_s0);
    *error = std::max(independent, std::sqrt(residual) / span);
    return true;
}

DriftQueue::DriftQueue(int rate, size_t capacity, double youngDrift)
    : m_rate(std::max(rate, 1))
    , m_capacity(std::max<size_t>(capacity, static_cast<size_t>(m_rate) / 50))
    , m_youngDrift(std::clamp(youngDrift, 0.0, kLargestDrift))
{
}

void DriftQueue::push(const int16_t* samples, int count)
{
    if (count <= 0)
        return;
    m_q.insert(m_q.end(), samples, samples + count);
    m_lumps.samples += count;
    if (m_q.size() > m_capacity) {
        const auto over = static_cast<long>(m_q.size() - m_capacity);
        m_q.erase(m_q.begin(), m_q.begin() + over);
        m_position = 0;
        forget(over);
    }
    noteArrival();
    dropSurplus();
}

// A writer that gives far more than its time's worth (a call's stream handing over at once what
// a stalled peer sent late, on top of what concealed the stall) would hold the reader that much
// later for good, and the fit would take the step for a faster clock and raise the pitch for
// seconds. What goes beyond the writer's usual lumps goes at once, the oldest first, as if it
// had never been given; a bursty writer's lumps, however large, stay within its allowance.
void DriftQueue::dropSurplus()
{
    if (!m_playing || m_lumps.count < 3)
        return;
    const double level = static_cast<double>(m_q.size()) - m_position;
    const double allowance
        = std::max(0.0, m_trough) + 2 * std::max<double>(m_lumps.largestGap, m_lastPull) + kLateMs * m_rate / 1000.0;
    const long drop = std::min(static_cast<long>(level - allowance), static_cast<long>(m_q.size()));
    if (drop <= 0)
        return;
    m_before = m_q[static_cast<size_t>(drop - 1)];
    m_q.erase(m_q.begin(), m_q.begin() + drop);
    forget(drop);
}

// Samples that went unheard count as never given, and the writer's clock is learnt afresh from
// here: the step they made says nothing of its rate.
void DriftQueue::forget(long samples)
{
    m_lumps.samples -= samples;
    m_fitting = false;
    ++m_overflows;
}

void DriftQueue::dropLate(int count)
{
    if (count <= 0)
        return;
    m_lumps.samples += count;
    // The time since its last lump was a stall, not the writer's way of giving.
    m_lumps.afterStall = true;
    m_writerLate = true;
}

void DriftQueue::skipLate(int count)
{
    if (count <= 0)
        return;
    m_given += count;
    m_skipped += count;
    // A writer late too (the whole program stopped) gave nothing for the time skipped, and what
    // it gave on time is for the reader's ticks on time. Otherwise what it gave while the reader
    // was away waits no longer than the queue's usual lowest fill would have, beside what the
    // reader's ticks less than kLateMs late take at once.
    if (m_writerLate)
        return;
    const double keep = std::min(std::max(0.0, m_trough) + kLateMs * m_rate / 1000.0, static_cast<double>(m_capacity));
    const double level = static_cast<double>(m_q.size()) - m_position;
    const long drop = std::min(static_cast<long>(std::max(0.0, level - keep)), static_cast<long>(count));
    if (drop > 0) {
        m_before = m_q[static_cast<size_t>(drop - 1)];
        m_q.erase(m_q.begin(), m_q.begin() + drop);
    }
}

// Lumps given between two pulls count as one: the reader cannot tell them apart.
void DriftQueue::noteArrival()
{
    if (m_lumps.sincePull)
        return;
    m_lumps.sincePull = true;
    const int64_t now = m_given - m_skipped;
    if (m_lumps.count == 0)
        m_lumps.first = now;
    else if (!std::exchange(m_lumps.afterStall, false))
        m_lumps.largestGap = std::max(m_lumps.largestGap, static_cast<double>(now - m_lumps.last));
    ++m_lumps.count;
    m_lumps.last = now;
}

int DriftQueue::take(int16_t* out, int max)
{
    const int n = static_cast<int>(std::min<size_t>(m_q.size(), static_cast<size_t>(std::max(max, 0))));
    std::copy(m_q.begin(), m_q.begin() + n, out);
    m_q.erase(m_q.begin(), m_q.begin() + n);
    m_position = 0;
    return n;
}

// Before each pull: the writer's rate from the fit, and the trim that keeps the lowest fill at
// the margin the writer's jitter needs.
void DriftQueue::steer(int count, double level)
{
    const double seconds = static_cast<double>(count) / m_rate;
    m_lumps.largestGap *= std::max(0.0, 1.0 - seconds / kGapMemorySeconds);
    const double averageGap = m_lumps.count > 1
        ? static_cast<double>(m_lumps.last - m_lumps.first) / static_cast<double>(m_lumps.count - 1)
        : 0;
    const double quiet = static_cast<double>(m_given - m_skipped - m_lumps.last);
    // A writer that stopped (a held call, a prefilled queue) has no rate to learn; when it
    // starts again, its offset is new.
    const bool active
        = m_lumps.count >= 3 && quiet <= std::max(3.0 * std::max(m_lumps.largestGap, averageGap), 4.0 * count);
    if (!active) {
        m_fitting = false;
    } else if (m_lumps.sincePull) {
        if (!m_fitting) {
            m_fit = RateFit();
            m_fitFrom = m_given;
        }
        m_fitting = true;
        m_fit.add(static_cast<double>(m_given), static_cast<double>(m_lumps.samples),
                  kFitSeconds * m_rate / std::max<double>(averageGap, count));
        double slope = 1;
        double error = 0;
        if (m_fit.points() >= kFitMinPoints && m_fit.slope(&slope, &error)) {
            // A young fit cannot tell a step of the writer from the first slip of its clock.
            const bool settled = static_cast<double>(m_given - m_fitFrom) >= kSettledFitSeconds * m_rate;
            const double largest = settled ? kLargestDrift : m_youngDrift;
            const double drift = std::clamp(slope - 1.0, -largest, largest);
            // A drift within twice its error is none: the pitch stays exactly as given.
            m_drift = std::abs(drift) < 2 * error
                ? 0.0
                : drift * kDriftPrior * kDriftPrior / (kDriftPrior * kDriftPrior + error * error);
        }
    }
    if (level < m_trough)
        m_trough = level;
    else
        m_trough = std::min(level, m_trough + kTroughRisePerSecond * seconds * m_rate);
    double trim = 0;
    if (active) {
        const double margin = kMarginMs * m_rate / 1000 + std::max(0.0, m_lumps.largestGap - averageGap);
        const double excess = (m_trough - count - margin) / m_rate;
        trim = std::clamp(excess * kTrimPerSecond, -kLargestTrim, kLargestTrim);
    }
    m_ratio = 1.0 + m_drift + trim;
}

int DriftQueue::pull(int16_t* out, int count)
{
    if (count <= 0)
        return 0;
    m_lastPull = count;
    const double level = static_cast<double>(m_q.size()) - m_position;
    steer(count, level);
    int made = 0;
    if (!m_playing) {
        // A start, or a start again after a gap: enough for the writer's largest lump, so that
        // the next one comes before this one is gone; but never more than the queue can hold
        // (after a stall longer than the queue, waiting for more would wait until the stall
        // faded from memory, in silence).
        const double wanted = count + 2 + kMarginMs * m_rate / 1000 + std::max<double>(m_lumps.largestGap, count);
        const double start = std::min(wanted, std::max<double>(count, static_cast<double>(m_capacity) - count));
        if (level >= start) {
            m_playing = true;
            m_trough = level;
            m_fadeIn = 0;
        }
    }
    if (m_playing) {
        made = resample(out, count);
        if (made < count) {
            ++m_gaps;
            m_playing = false;
        }
    }
    if (made < count)
        conceal(out, made, count);
    m_given += count;
    m_lumps.sincePull = false;
    m_writerLate = false;
    return made;
}

// Cubic (Catmull-Rom) interpolation at steps of m_ratio: at a ratio of 1 the samples pass as
// they are.
int DriftQueue::resample(int16_t* out, int count)
{
    const auto at = [this](long i) { return i < 0 ? m_before : static_cast<float>(m_q[static_cast<size_t>(i)]); };
    const double available = static_cast<double>(m_q.size());
    int i = 0;
    for (; i < count; ++i) {
        const double p = m_position + i * m_ratio;
        const long k = static_cast<long>(p);
        if (static_cast<double>(k + 2) >= available)
            break;
        const float t = static_cast<float>(p - static_cast<double>(k));
        const float xm = at(k - 1);
        const float x0 = at(k);
        const float x1 = at(k + 1);
        const float x2 = at(k + 2);
        const float c1 = 0.5f * (x1 - xm);
        const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
        float v = ((c3 * t + c2) * t + c1) * t + x0;
        if (m_fadeIn < kFade)
            v *= static_cast<float>(++m_fadeIn) / kFade;
        out[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
    }
    const double end = m_position + i * m_ratio;
    const long used = std::min(static_cast<long>(end), static_cast<long>(m_q.size()));
    m_position = end - static_cast<double>(used);
    if (used > 0)
        m_before = m_q[static_cast<size_t>(used - 1)];
    m_q.erase(m_q.begin(), m_q.begin() + used);
    if (i > 0)
        m_tail.assign(out + std::max(0, i - kFade), out + i);
    return i;
}

// The last sound fades out, then silence.
void DriftQueue::conceal(int16_t* out, int from, int count)
{
    const int fade = static_cast<int>(m_tail.size());
    for (int i = from, k = 0; i < count; ++i, ++k)
        out[i] = k < fade ? static_cast<int16_t>(m_tail[static_cast<size_t>(k)] * (1.0f - float(k + 1) / float(fade)))
                          : int16_t(0);
    m_tail.clear();
    m_concealed += static_cast<uint64_t>(count - from);
}

DriftQueue::Health DriftQueue::health() const
{
    Health h;
    h.drift = m_drift;
    h.ratio = m_ratio;
    h.delayMs = static_cast<int>(static_cast<int64_t>(m_q.size()) * 1000 / m_rate);
    h.gaps = m_gaps;
    h.concealedMs = m_concealed * 1000 / static_cast<uint64_t>(m_rate);
    h.overflows = m_overflows;
    h.written = m_lumps.count > 0;
    h.sinceWriteMs = static_cast<int>((m_given - m_skipped - m_lumps.last) * 1000 / m_rate);
    return h;
}

void DriftQueue::clear()
{
    const Health kept = health();
    *this = DriftQueue(m_rate, m_capacity, m_youngDrift);
    // What went wrong before still counts in the reports.
    m_gaps = kept.gaps;
    m_concealed = kept.concealedMs * static_cast<uint64_t>(m_rate) / 1000;
    m_overflows = kept.overflows;
}

PortLink::PortLink(int rate, int capacityMs, WriterClock clock)
    : m_rate(rate)
    , m_toBridge(rate, static_cast<size_t>(rate) * capacityMs / 1000,
                 clock == WriterClock::Card ? DriftQueue::kLargestDrift : kYoungStreamDrift)
    , m_fromBridge(rate, static_cast<size_t>(rate) * capacityMs / 1000, kYoungStreamDrift)
{
}

void PortLink::pushToBridge(const int16_t* samples, int count)
{
    std::lock_guard lock(m_mutex);
    if (m_accepting)
        m_toBridge.push(samples, count);
}

int PortLink::popFromBridge(int16_t* out, int max)
{
    std::lock_guard lock(m_mutex);
    return m_fromBridge.take(out, max);
}

void PortLink::pullFromBridge(int16_t* out, int count)
{
    if (m_demand) {
        m_demand(count); // outside the link's lock: the bridge pushes under its own
        std::lock_guard lock(m_mutex);
        const int got = m_fromBridge.take(out, count);
        std::fill(out + got, out + count, 0);
        return;
    }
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

void PortLink::lateToBridge(int count)
{
    std::lock_guard lock(m_mutex);
    if (m_accepting)
        m_toBridge.dropLate(count);
}

void PortLink::lateFromBridge(int count)
{
    if (m_skip) {
        m_skip(count); // outside the link's lock, as a demand is
        return;
    }
    std::lock_guard lock(m_mutex);
    m_fromBridge.skipLate(count);
}

void PortLink::bridgeLate(int count)
{
    std::lock_guard lock(m_mutex);
    m_toBridge.skipLate(count);
    m_fromBridge.dropLate(count);
}

void PortLink::setAccepting(bool accepting)
{
    std::lock_guard lock(m_mutex);
    m_accepting = accepting;
    if (!accepting)
        m_toBridge.clear();
}

DriftQueue::Health PortLink::toBridgeHealth()
{
    std::lock_guard lock(m_mutex);
    return m_toBridge.health();
}

DriftQueue::Health PortLink::fromBridgeHealth()
{
    std::lock_guard lock(m_mutex);
    return m_fromBridge.health();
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

// A sound card's playback buffer holds more than DriftQueue::kLateMs, so a card that is this
// late has run dry already.
bool lateTick(const MSFilter* f) { return f->ticker && f->ticker->late_event.current_late_ms > DriftQueue::kLateMs; }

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
    const bool late = lateTick(f);
    if (late) {
        s->link->lateFromBridge(n);
        // A card gets nothing to play late; a stream's encoder still gets its samples, silent.
        if (s->link->clocksBridge())
            return;
    }
    mblk_t* m = allocb(static_cast<size_t>(n) * 2, 0);
    if (late)
        std::fill_n(reinterpret_cast<int16_t*>(m->b_wptr), n, int16_t(0));
    else
        s->link->pullFromBridge(reinterpret_cast<int16_t*>(m->b_wptr), n);
    m->b_wptr += n * 2;
    ms_queue_put(f->outputs[0], m);
}

// A sound card's capture is late whenever its reads wait for a sound server that delivers in
// bursts: what it gives is the microphone's, never dropped.
void sinkProcess(MSFilter* f)
{
    PortLink* link = linkOf(f);
    const bool late = link && !link->clocksBridge() && lateTick(f);
    mblk_t* m = nullptr;
    while ((m = ms_queue_get(f->inputs[0])) != nullptr) {
        if (link) {
            for (mblk_t* part = m; part; part = part->b_cont) {
                const auto* samples = reinterpret_cast<const int16_t*>(part->b_rptr);
                const int count = static_cast<int>((part->b_wptr - part->b_rptr) / 2);
                if (late)
                    link->lateToBridge(count);
                else
                    link->pushToBridge(samples, count);
            }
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

namespace {

// The longest sleep before a tick: longer than any period, short enough for a stop to be quick.
constexpr int64_t kLongestWaitMs = 50;

// Waits for the ticker's next tick in one sleep and answers how late it is, as mediastreamer2's
// own wait does on the same clock; that one sleeps at most 10 ms at a time, so a 20 ms tick woke
// its thread twice, and the wake-ups of the audio threads are most of what a call costs. The
// clock counts whole milliseconds and a sleep never ends early, so one sleep reaches the tick.
int waitForTick(void* data, uint64_t tickMs)
{
    auto* ticker = static_cast<MSTicker*>(data);
    for (;;) {
        ms_mutex_lock(&ticker->cur_time_lock);
        const uint64_t now = ticker->get_cur_time_ptr(ticker->get_cur_time_data) - ticker->orig;
        ms_mutex_unlock(&ticker->cur_time_lock);
        const auto ahead = static_cast<int64_t>(tickMs - now);
        if (ahead <= 0)
            return static_cast<int>(std::min<int64_t>(-ahead, std::numeric_limits<int>::max()));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ahead, kLongestWaitMs)));
    }
}

} // namespace

void setTickMs(MSTicker* ticker, int ms)
{
    ms_mutex_lock(&ticker->lock);
    ticker->interval = ms;
    ms_mutex_unlock(&ticker->lock);
    // Its data is the ticker, as the default wait's is: a tick that reads the two while they
    // change gets the ticker either way.
    ms_ticker_set_tick_func(ticker, waitForTick, ticker);
}

} // namespace stack
