#include "stack/PortLink.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>

#include <algorithm>

namespace stack {

PortLink::PortLink(int rate, int capacityMs)
    : m_rate(rate)
    , m_capacity(static_cast<size_t>(rate) * capacityMs / 1000)
{
}

void PortLink::push(std::deque<int16_t>& q, const int16_t* samples, int count, size_t capacity)
{
    q.insert(q.end(), samples, samples + count);
    if (q.size() > capacity)
        q.erase(q.begin(), q.begin() + static_cast<long>(q.size() - capacity));
}

void PortLink::pushToBridge(const int16_t* samples, int count)
{
    std::lock_guard lock(m_mutex);
    if (m_accepting)
        push(m_toBridge, samples, count, m_capacity);
}

int PortLink::popFromBridge(int16_t* out, int max)
{
    std::lock_guard lock(m_mutex);
    const int n = static_cast<int>(std::min<size_t>(m_fromBridge.size(), static_cast<size_t>(max)));
    std::copy(m_fromBridge.begin(), m_fromBridge.begin() + n, out);
    m_fromBridge.erase(m_fromBridge.begin(), m_fromBridge.begin() + n);
    return n;
}

int PortLink::availableFromBridge()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_fromBridge.size());
}

bool PortLink::popToBridge(int16_t* out, int count)
{
    std::lock_guard lock(m_mutex);
    const int n = static_cast<int>(std::min<size_t>(m_toBridge.size(), static_cast<size_t>(count)));
    std::copy(m_toBridge.begin(), m_toBridge.begin() + n, out);
    std::fill(out + n, out + count, 0);
    m_toBridge.erase(m_toBridge.begin(), m_toBridge.begin() + n);
    return n > 0;
}

void PortLink::pushFromBridge(const int16_t* samples, int count)
{
    std::lock_guard lock(m_mutex);
    push(m_fromBridge, samples, count, m_capacity);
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

PortLink* linkOf(MSFilter* f)
{
    auto* holder = static_cast<LinkPtr*>(f->data);
    return holder ? holder->get() : nullptr;
}

void filterInit(MSFilter* f) { f->data = nullptr; }

void filterUninit(MSFilter* f)
{
    delete static_cast<LinkPtr*>(f->data);
    f->data = nullptr;
}

void sourceProcess(MSFilter* f)
{
    PortLink* link = linkOf(f);
    if (!link)
        return;
    const int n = link->availableFromBridge();
    if (n <= 0)
        return;
    mblk_t* m = allocb(static_cast<size_t>(n) * 2, 0);
    const int got = link->popFromBridge(reinterpret_cast<int16_t*>(m->b_wptr), n);
    m->b_wptr += got * 2;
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
    return (link && *static_cast<int*>(arg) == link->rate()) ? 0 : -1;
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
        f->data = new LinkPtr(link);
    return f;
}

struct CardData {
    MSFactory* factory;
    LinkPtr link;
};

MSFilter* cardReader(MSSndCard* card)
{
    auto* d = static_cast<CardData*>(card->data);
    return create(d->factory, &sourceDesc, d->link);
}

MSFilter* cardWriter(MSSndCard* card)
{
    auto* d = static_cast<CardData*>(card->data);
    return create(d->factory, &sinkDesc, d->link);
}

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

} // namespace stack
