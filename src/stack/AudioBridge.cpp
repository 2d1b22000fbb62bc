#include "stack/AudioBridge.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"
#include "stack/PortLink.h"
#include "stack/Resampler.h"
#include "stack/WavFeed.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvolume.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace stack {

namespace {

// Frames mixed per wake-up of the bridge's own clock.
constexpr int kOwnClockFrames = 2;
// What a card's queues can hold: a capture that delivers in bursts of more than a second (a
// sound server under load, a Bluetooth headset) still loses nothing.
constexpr int kCardQueueMs = 4000;
// A capture silent this long is reported (once, and again when it delivers again); a bursty
// one comes back within less.
constexpr int kCaptureStallMs = 3000;
// How often the card's health goes to the log while something changed.
constexpr int kHealthReportFrames = 500;

MSFilter* resampler(MSFactory* f, int from, int to)
{
    MSFilter* r = ms_factory_create_filter(f, MS_RESAMPLE_ID);
    ms_filter_call_method(r, MS_FILTER_SET_SAMPLE_RATE, &from);
    ms_filter_call_method(r, MS_FILTER_SET_OUTPUT_SAMPLE_RATE, &to);
    return r;
}

// mediastreamer2's WebRTC echo canceller where a plugin brings it, else its Speex one.
MSFilterDesc* echoCancellerDesc(MSFactory* f)
{
    for (const char* name : {"MSWebRTCAEC", "MSSpeexEC"}) {
        MSFilterDesc* desc = ms_factory_lookup_filter_by_name(f, name);
        if (desc && ms_factory_filter_from_name_enabled(f, name))
            return desc;
    }
    return nullptr;
}

MSFilter* echoCancellerFilter(MSFactory* f)
{
    MSFilterDesc* desc = echoCancellerDesc(f);
    return desc ? ms_factory_create_filter_from_desc(f, desc) : nullptr;
}

MSSndCard* cardById(MSFactory* f, const QString& id)
{
    MSSndCardManager* manager = ms_factory_get_snd_card_manager(f);
    const QByteArray utf8 = id.toUtf8();
    return utf8.isEmpty() ? ms_snd_card_manager_get_default_card(manager)
                          : ms_snd_card_manager_get_card(manager, utf8.constData());
}

// A tone follows the mix, which needs no more than twice its highest frequency, with a margin.
int toneRate(const TonePlayer& tone)
{
    int highest = 0;
    for (const Tone& t : tone.tones())
        highest = std::max({highest, t.frequency1, t.frequency2});
    const int needed = highest * 22 / 10;
    return std::max(8000, (needed + 7999) / 8000 * 8000);
}

} // namespace

// A real sound card (or a capture card and a playback card) in its own small graph, joined to
// the bridge by a link:
//   capture:  reader -> [resampler] -> [echo canceller, near end] -> [gain control] -> bridge
//   playback: bridge -> [echo canceller, far end] -> [resampler] -> writer
// The echo canceller sits at the bridge rate, where both directions meet.
struct AudioBridge::Device {
    struct Node {
        MSFilter* filter;
        int in;
        int out;
    };
    std::shared_ptr<PortLink> link;
    std::vector<Node> capture;
    std::vector<Node> playback;
    std::vector<MSFilter*> filters; // each once
    MSTicker* ticker = nullptr;
    // Without an echo canceller the playback runs on the bridge's playback ticker, which the
    // calls' streams share.
    std::shared_ptr<MSTicker> playbackTicker;
    QString echoCanceller;

    MSFilter* own(MSFilter* f)
    {
        if (f)
            filters.push_back(f);
        return f;
    }

    static void linkChain(const std::vector<Node>& chain, bool doLink)
    {
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            if (doLink)
                ms_filter_link(chain[i].filter, chain[i].out, chain[i + 1].filter, chain[i + 1].in);
            else
                ms_filter_unlink(chain[i].filter, chain[i].out, chain[i + 1].filter, chain[i + 1].in);
        }
    }

    bool open(MSFactory* f, MSSndCard* in, MSSndCard* out, int rate, const SoundProcessing& processing)
    {
        link = std::make_shared<PortLink>(rate, kCardQueueMs, PortLink::WriterClock::Card);
        MSFilter* reader = own(ms_snd_card_create_reader(in));
        MSFilter* writer = own(ms_snd_card_create_writer(out));
        if (!reader || !writer)
            return false;
        int channels = 1;
        int inRate = rate;
        ms_filter_call_method(reader, MS_FILTER_SET_SAMPLE_RATE, &inRate);
        ms_filter_call_method(reader, MS_FILTER_GET_SAMPLE_RATE, &inRate);
        ms_filter_call_method(reader, MS_FILTER_SET_NCHANNELS, &channels);
        int outRate = rate;
        ms_filter_call_method(writer, MS_FILTER_SET_SAMPLE_RATE, &outRate);
        ms_filter_call_method(writer, MS_FILTER_GET_SAMPLE_RATE, &outRate);
        ms_filter_call_method(writer, MS_FILTER_SET_NCHANNELS, &channels);
        MSFilter* ec = nullptr;
        if (processing.echo == EchoMode::Software) {
            ec = own(echoCancellerFilter(f));
            if (ec) {
                int ecRate = rate;
                int tail = processing.echoTailMs > 0 ? processing.echoTailMs : 200;
                ms_filter_call_method(ec, MS_FILTER_SET_SAMPLE_RATE, &ecRate);
                ms_filter_call_method(ec, MS_ECHO_CANCELLER_SET_TAIL_LENGTH, &tail);
                echoCanceller = QString::fromUtf8(ec->desc->name);
            } else {
                LOGW("No echo canceller filter in this mediastreamer2; the capture goes unfiltered");
            }
        }
        capture = {{reader, 0, 0}};
        if (inRate != rate)
            capture.push_back({own(resampler(f, inRate, rate)), 0, 0});
        if (ec)
            capture.push_back({ec, 1, 1});
        if (processing.txNoiseReduction) {
            MSFilter* volume = own(ms_factory_create_filter(f, MS_VOLUME_ID));
            int on = 1;
            ms_filter_call_method(volume, MS_FILTER_SET_SAMPLE_RATE, &rate);
            ms_filter_call_method(volume, MS_VOLUME_ENABLE_AGC, &on);
            ms_filter_call_method(volume, MS_VOLUME_ENABLE_NOISE_GATE, &on);
            capture.push_back({volume, 0, 0});
        } else {
            LOGI("Disabled TX noise reduction");
        }
        capture.push_back({own(createPortSink(f, link)), 0, 0});
        playback = {{own(createPortSource(f, link)), 0, 0}};
        if (ec)
            playback.push_back({ec, 0, 0});
        if (outRate != rate)
            playback.push_back({own(resampler(f, rate, outRate)), 0, 0});
        playback.push_back({writer, 0, 0});
        linkChain(capture, true);
        linkChain(playback, true);
        return true;
    }

    // The playback on a ticker of its own unless an echo canceller joins the two directions: a
    // capture whose reads block (a sound server that delivers a second at a time) would stall
    // the playback, which clocks the bridge. Both at the priority mediastreamer2 gives its own
    // audio tickers, so that a busy machine delays the card no more than the calls' streams.
    void start(const std::function<std::shared_ptr<MSTicker>()>& sharedPlayback)
    {
        const MSTickerParams device{MS_TICKER_PRIO_HIGH, "sound device"};
        ticker = ms_ticker_new_with_params(&device);
        if (echoCanceller.isEmpty()) {
            // Without the echo canceller (which works on 10 ms frames) each ticker moves two
            // frames a wake-up, as the bridge's own clock does: the card's wake-ups, not its
            // samples, are most of what the sound path costs.
            setTickMs(ticker, 10 * kOwnClockFrames);
            playbackTicker = sharedPlayback();
            ms_ticker_attach(playbackTicker.get(), playback.front().filter);
            ms_ticker_attach(ticker, capture.front().filter);
        } else {
            ms_ticker_attach_multiple(ticker, capture.front().filter, playback.front().filter, nullptr);
        }
    }

    ~Device()
    {
        if (playbackTicker) {
            ms_ticker_detach(playbackTicker.get(), playback.front().filter);
            playbackTicker.reset(); // the calls on it keep it going
        }
        if (ticker) {
            ms_ticker_detach(ticker, capture.front().filter);
            if (!playbackTicker)
                ms_ticker_detach(ticker, playback.front().filter);
            ms_ticker_destroy(ticker);
        }
        if (!capture.empty() && !playback.empty()) {
            linkChain(capture, false);
            linkChain(playback, false);
        }
        for (MSFilter* f : filters)
            ms_filter_destroy(f);
    }
};

struct AudioBridge::Port {
    PortId id = NoPort;
    PortKind kind = PortKind::Call;
    QString name;
    float inputLevel = 1.0f;
    float outputLevel = 1.0f;
    bool muted = false;
    std::shared_ptr<PortLink> link; // calls
    TonePlayer tone; // tones
    std::shared_ptr<WavFeed> player;
    bool ended = false;
    std::function<void(PortId)> onEnd;
    std::shared_ptr<WavFeed> recorder;
    std::vector<int16_t> frame; // what the port gave this tick, at the mixing rate
    // A port at another rate than the mix is converted once each way at its boundary.
    std::vector<int16_t> native;
    Resampler fromPort;
    Resampler toPort;
    bool feeds = false; // this tick: a source of some connection
    bool fed = false; // this tick: the sink of some connection
    uint64_t reportedGaps = 0; // a call's: what the log last said of its queue to the mix
    uint64_t reportedOverflows = 0;
};

struct AudioBridge::State {
    mutable std::mutex mutex; // the mixing lock: ports, connections, what the device gives and takes
    std::map<PortId, std::unique_ptr<Port>> ports;
    std::set<std::pair<PortId, PortId>> connections;
    PortId nextId = 1;
    SoundDevice device;
    bool deviceOpen = false;
    std::shared_ptr<WavFeed> micFeed;
    std::shared_ptr<WavFeed> speakerFeed;
    std::unique_ptr<Device> card;
    std::atomic<int> mixRate{0};
    std::vector<int32_t> sum;
    std::vector<int16_t> out;

    // Opening and closing the device, outside the mixing lock: the card's ticker mixes under it.
    mutable std::mutex deviceMutex;
    SoundProcessing processing;
    bool loudspeaker = false;

    std::mutex eventMutex;
    std::vector<std::function<void()>> events;
    std::function<bool(std::function<void()>)> dispatch;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::mutex tickerMutex;
    std::weak_ptr<MSTicker> playbackTicker; // held by the open card and the streams on it

    WavFeeder feeder;
    bool manual = false; // stopped: frames are mixed by hand and the files served inline

    std::mutex clockMutex;
    std::condition_variable clockWake;
    bool ownClock = false;
    std::atomic<bool> running{false};
    std::thread thread;

    // What was last said in the log about the open card, so that only changes are logged.
    struct CardReport {
        QString name;
        bool heard = false;
        bool stalled = false;
        uint64_t captureGaps = 0;
        uint64_t playbackGaps = 0;
        uint64_t overflows = 0;
        int frames = 0; // since the last look at the counts
        int64_t age = 0; // frames since the card opened
    } report;
};

QList<SoundCardInfo> AudioBridge::soundCards(MediaEngine& engine)
{
    QList<SoundCardInfo> cards;
    MSSndCardManager* manager = ms_factory_get_snd_card_manager(engine.factory());
    for (const bctbx_list_t* it = manager ? ms_snd_card_manager_get_list(manager) : nullptr; it; it = it->next) {
        const auto* card = static_cast<const MSSndCard*>(it->data);
        const unsigned caps = ms_snd_card_get_capabilities(card);
        SoundCardInfo info;
        info.id = QString::fromUtf8(ms_snd_card_get_string_id(card));
        info.name = QString::fromUtf8(ms_snd_card_get_name(card));
        info.inputChannels = (caps & MS_SND_CARD_CAP_CAPTURE) ? 1 : 0;
        info.outputChannels = (caps & MS_SND_CARD_CAP_PLAYBACK) ? 1 : 0;
        info.defaultClockRate = ms_snd_card_get_preferred_sample_rate(card);
        cards.append(info);
    }
    return cards;
}

AudioBridge::AudioBridge(MediaEngine& engine, int clockRate)
    : m_engine(engine)
    , m_clockRate(clockRate == 8000 || clockRate == 16000 || clockRate == 32000 || clockRate == 48000 ? clockRate
                                                                                                      : 48000)
    , d(std::make_unique<State>())
{
    auto sound = std::make_unique<Port>();
    sound->id = SoundPort;
    sound->kind = PortKind::SoundDevice;
    sound->name = QStringLiteral("sound device");
    d->ports[SoundPort] = std::move(sound);
    d->running = true;
    d->thread = std::thread([this] { run(); });
}

AudioBridge::~AudioBridge()
{
    stop();
    {
        std::lock_guard device(d->deviceMutex);
        closeCard();
        closeWavPair();
    }
    std::vector<std::shared_ptr<WavFeed>> feeds;
    {
        std::lock_guard lock(d->mutex);
        for (auto& [id, port] : d->ports)
            if (port->recorder)
                feeds.push_back(port->recorder);
    }
    for (auto& feed : feeds)
        feed->finish();
}

void AudioBridge::stop()
{
    {
        std::lock_guard lock(d->clockMutex);
        d->manual = true;
        d->running = false;
    }
    d->clockWake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
    d->feeder.stop();
}

void AudioBridge::run()
{
    using clock = std::chrono::steady_clock;
    pthread_setname_np(pthread_self(), "AudioMixer");
    std::unique_lock lock(d->clockMutex);
    auto next = clock::now();
    while (d->running) {
        if (!d->ownClock) {
            // Parked: nothing to mix, or the sound card's playback sets the pace.
            d->clockWake.wait(lock, [this] { return !d->running || d->ownClock; });
            next = clock::now();
            continue;
        }
        lock.unlock();
        // Two frames a wake-up: nobody hears the added 10 ms, and the wake-up, not the mixing,
        // is most of what this thread costs.
        for (int i = 0; i < kOwnClockFrames; ++i) {
            {
                std::lock_guard mix(d->mutex);
                mixLocked();
            }
            // No card waits on this thread: it serves the files itself, outside the mixing lock.
            d->feeder.serveOnCaller();
        }
        lock.lock();
        next += std::chrono::milliseconds(10 * kOwnClockFrames);
        const auto now = clock::now();
        // After a stall, start afresh rather than mixing a burst of frames.
        if (now - next > std::chrono::milliseconds(100))
            next = now;
        d->clockWake.wait_until(lock, next, [this] { return !d->running; });
    }
}

bool AudioBridge::ownClockRunning() const
{
    std::lock_guard lock(d->clockMutex);
    return d->running && d->ownClock;
}

bool AudioBridge::soundCardOpen() const
{
    std::lock_guard lock(d->mutex);
    return d->card != nullptr;
}

void AudioBridge::refreshClock()
{
    bool needCard = false;
    {
        std::lock_guard lock(d->mutex);
        if (d->device.kind == SoundDevice::Kind::Card)
            needCard = std::any_of(d->connections.begin(), d->connections.end(),
                                   [](const auto& c) { return c.first == SoundPort || c.second == SoundPort; });
    }
    {
        std::lock_guard device(d->deviceMutex);
        bool open = false;
        {
            std::lock_guard lock(d->mutex);
            open = d->card != nullptr;
        }
        if (needCard && !open)
            (void)openCard(d->device);
        else if (!needCard && open)
            closeCard();
    }
    // With a card, its playback asks for each frame as it plays it (on its ticker, which
    // mediastreamer2 keeps on time); its capture is only taken from its queue, so a capture that
    // comes late or in bursts never holds up the speaker or the calls.
    bool own = false;
    {
        std::lock_guard lock(d->mutex);
        own = !d->connections.empty() && !d->card;
    }
    {
        std::lock_guard lock(d->clockMutex);
        d->ownClock = own;
    }
    d->clockWake.notify_all();
}

// Under deviceMutex.
bool AudioBridge::openCard(const SoundDevice& device)
{
    MSFactory* f = m_engine.factory();
    bool loudspeaker = d->loudspeaker;
    MSSndCard* in = cardById(f, device.captureId());
    MSSndCard* out = cardById(f, device.playbackId(loudspeaker));
    postDeviceEvent(SoundDeviceEvent::WillOpen);
    auto graph = std::make_unique<Device>();
    if (!in || !out || !graph->open(f, in, out, m_clockRate, d->processing)) {
        const QString name = cardName(device, loudspeaker);
        LOGE("Cannot open the sound card %@: the calls go on without it", name);
        graph.reset();
        postDeviceEvent(SoundDeviceEvent::Closed);
        postDeviceError({SoundDeviceError::Kind::OpenFailed, name});
        return false;
    }
    const PortLink* link = graph->link.get();
    graph->link->setDemand([this, link](int count) { mixForCard(link, count); });
    graph->link->setSkip([this, link](int count) { skipForCard(link, count); });
    graph->start([this] { return playbackTicker(); });
    LOGI("Sound card open: capture %@, playback %@%@", device.captureId(), device.playbackId(loudspeaker),
         graph->echoCanceller.isEmpty() ? QString() : QStringLiteral(", echo canceller ") + graph->echoCanceller);
    {
        std::lock_guard lock(d->mutex);
        d->card = std::move(graph);
        d->report = {};
        d->report.name = cardName(device, loudspeaker);
    }
    postDeviceEvent(SoundDeviceEvent::Opened);
    return true;
}

QString AudioBridge::cardName(const SoundDevice& device, bool loudspeaker)
{
    const auto named = [](const QString& id) { return id.isEmpty() ? QStringLiteral("(default)") : id; };
    const QString capture = named(device.captureId());
    const QString playback = named(device.playbackId(loudspeaker));
    return capture == playback ? capture : capture + QStringLiteral(" / ") + playback;
}

// On the card's ticker, before its playback takes count samples: the frames that makes up.
void AudioBridge::mixForCard(const PortLink* link, int count)
{
    int mixed = 0;
    {
        std::lock_guard lock(d->mutex);
        if (!d->card || d->card->link.get() != link)
            return;
        // A ticker catching up after a stall asks for at most 200 ms at once.
        while (d->card->link->availableFromBridge() < count && mixed < 20) {
            mixLocked();
            ++mixed;
        }
    }
    if (mixed == 0)
        return;
    // The files are served on their own thread: the card's ticker waits on no disk.
    d->feeder.wake();
    reportCard(mixed);
}

// On the card's ticker, late: the time it missed goes by for every port that follows the
// bridge's clock, so that the calls and the microphone neither queue it nor run dry for it.
void AudioBridge::skipForCard(const PortLink* link, int count)
{
    std::lock_guard lock(d->mutex);
    if (!d->card || d->card->link.get() != link)
        return;
    const int cardRate = link->rate();
    const auto at
        = [cardRate, count](int rate) { return static_cast<int>(static_cast<int64_t>(count) * rate / cardRate); };
    d->card->link->bridgeLate(count);
    for (auto& [id, port] : d->ports)
        if (port->kind == PortKind::Call && port->link)
            port->link->bridgeLate(at(port->link->rate()));
}

// On the card's ticker, outside the mixing lock: how the open card keeps up, in the log when
// it changes; a capture that stops is reported to the owner too.
void AudioBridge::reportCard(int frames)
{
    DriftQueue::Health capture;
    DriftQueue::Health playback;
    State::CardReport before;
    // The calls whose audio into the mix ran dry or overflowed since the last report.
    std::vector<std::pair<QString, DriftQueue::Health>> calls;
    {
        std::lock_guard lock(d->mutex);
        if (!d->card)
            return;
        capture = d->card->link->toBridgeHealth();
        playback = d->card->link->fromBridgeHealth();
        before = d->report;
        d->report.frames += frames;
        d->report.age += frames;
        d->report.heard = before.heard || capture.written;
        d->report.stalled = capture.written && capture.sinceWriteMs >= kCaptureStallMs;
        if (d->report.frames >= kHealthReportFrames) {
            d->report.frames = 0;
            d->report.captureGaps = capture.gaps;
            d->report.playbackGaps = playback.gaps;
            d->report.overflows = capture.overflows;
            for (auto& [id, port] : d->ports) {
                if (port->kind != PortKind::Call || !port->link)
                    continue;
                const DriftQueue::Health health = port->link->toBridgeHealth();
                if (health.gaps == port->reportedGaps && health.overflows == port->reportedOverflows)
                    continue;
                port->reportedGaps = health.gaps;
                port->reportedOverflows = health.overflows;
                calls.emplace_back(QStringLiteral("%1 %2").arg(port->name).arg(id), health);
            }
        }
    }
    for (const auto& [name, health] : calls)
        LOGW("Audio from %@ into the mix: %d gaps (%d ms concealed), %d overflows in all; %d ms queued", name,
             int(health.gaps), int(health.concealedMs), int(health.overflows), health.delayMs);
    const QString& name = before.name;
    if (capture.written && !before.heard)
        LOGI("Sound capture from %@: audio after %d ms", name, int((before.age + frames) * 10) - capture.sinceWriteMs);
    if (capture.written && capture.sinceWriteMs >= kCaptureStallMs && !before.stalled) {
        LOGW("Sound capture from %@: nothing for %d ms; the calls hear silence meanwhile", name, capture.sinceWriteMs);
        postDeviceError({SoundDeviceError::Kind::CaptureStopped, name});
    } else if (before.stalled && capture.sinceWriteMs < kCaptureStallMs) {
        LOGI("Sound capture from %@: audio again", name);
    }
    if (before.frames + frames < kHealthReportFrames)
        return;
    if (capture.gaps != before.captureGaps || capture.overflows != before.overflows)
        LOGW("Sound capture from %@: %d gaps (%d ms concealed), %d overflows in all; %d ms queued, its clock "
             "%+.3f %% off ours",
             name, int(capture.gaps), int(capture.concealedMs), int(capture.overflows), capture.delayMs,
             capture.drift * 100);
    if (playback.gaps != before.playbackGaps)
        LOGW("Sound playback to %@: %d gaps (%d ms concealed) in all, %d ms queued", name, int(playback.gaps),
             int(playback.concealedMs), playback.delayMs);
}

// Under deviceMutex; the graph goes away outside the mixing lock, as its ticker may be waiting
// for that lock.
void AudioBridge::closeCard()
{
    std::unique_ptr<Device> graph;
    {
        std::lock_guard lock(d->mutex);
        graph = std::move(d->card);
    }
    if (!graph)
        return;
    postDeviceEvent(SoundDeviceEvent::WillClose);
    graph.reset();
    postDeviceEvent(SoundDeviceEvent::Closed);
}

// Under deviceMutex: an open card opened again with the settings of the moment.
void AudioBridge::reopenCard()
{
    bool open = false;
    {
        std::lock_guard lock(d->mutex);
        open = d->card != nullptr;
    }
    if (open) {
        closeCard();
        (void)openCard(d->device);
    }
}

std::shared_ptr<MSTicker> AudioBridge::playbackTicker()
{
    std::lock_guard lock(d->tickerMutex);
    if (auto shared = d->playbackTicker.lock())
        return shared;
    const MSTickerParams params{MS_TICKER_PRIO_HIGH, "sound playback"};
    // Destroyed by whoever lets go of it last: a stopping stream or a closing card, never its
    // own thread.
    std::shared_ptr<MSTicker> ticker(ms_ticker_new_with_params(&params), ms_ticker_destroy);
    setTickMs(ticker.get(), 10 * kOwnClockFrames);
    d->playbackTicker = ticker;
    return ticker;
}

std::shared_ptr<MSTicker> AudioBridge::streamTicker()
{
    {
        std::lock_guard guard(d->deviceMutex);
        MSFactory* f = m_engine.factory();
        const SoundDevice device = soundDevice();
        // A card that is not there leaves the pace to the bridge's own clock.
        if (device.kind != SoundDevice::Kind::Card || !cardById(f, device.captureId())
            || !cardById(f, device.playbackId(d->loudspeaker))
            || (d->processing.echo == EchoMode::Software && echoCancellerDesc(f)))
            return nullptr;
    }
    return playbackTicker();
}

// Under deviceMutex.
void AudioBridge::closeWavPair()
{
    std::shared_ptr<WavFeed> mic;
    std::shared_ptr<WavFeed> speaker;
    {
        std::lock_guard lock(d->mutex);
        mic = std::move(d->micFeed);
        speaker = std::move(d->speakerFeed);
    }
    for (auto* feed : {&mic, &speaker})
        if (*feed) {
            d->feeder.remove(*feed);
            (*feed)->finish();
        }
}

void AudioBridge::post(std::function<void()> event)
{
    std::weak_ptr<int> alive = d->alive;
    auto guarded = [alive, event = std::move(event)] {
        if (alive.lock())
            event();
    };
    std::lock_guard lock(d->eventMutex);
    if (!d->dispatch || !d->dispatch(guarded))
        d->events.push_back(std::move(guarded));
}

void AudioBridge::postDeviceEvent(SoundDeviceEvent event)
{
    post([this, event] {
        if (onDeviceEvent)
            onDeviceEvent(event);
        if (onSoundDeviceEvent && (event == SoundDeviceEvent::Opened || event == SoundDeviceEvent::Closed))
            onSoundDeviceEvent(event == SoundDeviceEvent::Opened);
    });
}

void AudioBridge::postDeviceError(const SoundDeviceError& error)
{
    post([this, error] {
        if (onDeviceError)
            onDeviceError(error);
    });
}

void AudioBridge::setEventDispatcher(std::function<bool(std::function<void()>)> dispatch)
{
    std::lock_guard lock(d->eventMutex);
    d->dispatch = std::move(dispatch);
    if (!d->dispatch)
        return;
    std::vector<std::function<void()>> queued;
    queued.swap(d->events);
    for (auto& e : queued)
        if (!d->dispatch(e))
            d->events.push_back(std::move(e));
}

void AudioBridge::processEvents()
{
    std::vector<std::function<void()>> events;
    {
        std::lock_guard lock(d->eventMutex);
        events.swap(d->events);
    }
    for (auto& e : events)
        e();
}

bool AudioBridge::setSoundDevice(const SoundDevice& device)
{
    bool ok = true;
    {
        std::lock_guard guard(d->deviceMutex);
        bool wavOpen = false;
        {
            std::lock_guard lock(d->mutex);
            wavOpen = d->deviceOpen && d->device.kind == SoundDevice::Kind::WavPair;
        }
        closeCard();
        if (wavOpen) {
            postDeviceEvent(SoundDeviceEvent::WillClose);
            closeWavPair();
            postDeviceEvent(SoundDeviceEvent::Closed);
        }
        {
            std::lock_guard lock(d->mutex);
            d->device = SoundDevice::none();
            d->deviceOpen = false;
        }
        switch (device.kind) {
        case SoundDevice::Kind::None: break;
        case SoundDevice::Kind::WavPair: {
            std::shared_ptr<WavFeed> mic;
            std::shared_ptr<WavFeed> speaker;
            if (!device.playFile.isEmpty())
                mic = WavFeed::nativeReader(device.playFile, m_clockRate, true);
            if (!device.recordFile.isEmpty())
                speaker = WavFeed::writer(device.recordFile, m_clockRate);
            if ((!device.playFile.isEmpty() && !mic) || (!device.recordFile.isEmpty() && !speaker)) {
                LOGE("Cannot open the WAV sound device %@ / %@", device.playFile, device.recordFile);
                if (speaker)
                    speaker->finish();
                ok = false;
                break;
            }
            postDeviceEvent(SoundDeviceEvent::WillOpen);
            for (const auto& feed : {mic, speaker})
                if (feed)
                    d->feeder.add(feed);
            {
                std::lock_guard lock(d->mutex);
                d->micFeed = mic;
                d->speakerFeed = speaker;
                d->device = device;
                d->deviceOpen = true;
            }
            postDeviceEvent(SoundDeviceEvent::Opened);
            break;
        }
        case SoundDevice::Kind::Card: {
            MSFactory* f = m_engine.factory();
            if (!cardById(f, device.captureId()) || !cardById(f, device.playbackId())
                || (!device.loudspeakerCard.isEmpty() && !cardById(f, device.loudspeakerCard))) {
                LOGE("No such sound card: %@ / %@",
                     device.captureId().isEmpty() ? QStringLiteral("(default)") : device.captureId(),
                     device.playbackId().isEmpty() ? QStringLiteral("(default)") : device.playbackId());
                ok = false;
                break;
            }
            std::lock_guard lock(d->mutex);
            d->device = device;
            d->deviceOpen = true;
            break;
        }
        }
    }
    refreshClock();
    return ok;
}

void AudioBridge::setProcessing(const SoundProcessing& processing)
{
    {
        std::lock_guard guard(d->deviceMutex);
        d->processing = processing;
        reopenCard();
    }
    refreshClock();
}

SoundProcessing AudioBridge::processing() const
{
    std::lock_guard guard(d->deviceMutex);
    return d->processing;
}

QString AudioBridge::echoCanceller() const
{
    std::lock_guard lock(d->mutex);
    return d->card ? d->card->echoCanceller : QString();
}

void AudioBridge::setLoudspeaker(bool on)
{
    {
        std::lock_guard guard(d->deviceMutex);
        if (d->loudspeaker == on)
            return;
        const QString before = d->device.playbackId(d->loudspeaker);
        d->loudspeaker = on;
        if (d->device.playbackId(on) != before)
            reopenCard();
    }
    refreshClock();
}

bool AudioBridge::loudspeaker() const
{
    std::lock_guard guard(d->deviceMutex);
    return d->loudspeaker;
}

SoundDevice AudioBridge::soundDevice() const
{
    std::lock_guard lock(d->mutex);
    return d->device;
}

bool AudioBridge::soundDeviceOpen() const
{
    std::lock_guard lock(d->mutex);
    return d->deviceOpen;
}

AudioBridge::Port* AudioBridge::find(PortId port) const
{
    auto it = d->ports.find(port);
    return it == d->ports.end() ? nullptr : it->second.get();
}

AudioBridge::PortId AudioBridge::addTone(const TonePlayer& tone, const QString& name)
{
    auto port = std::make_unique<Port>();
    port->kind = PortKind::Tone;
    port->name = name;
    port->tone = tone;
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

bool AudioBridge::rewindTone(PortId id)
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port || port->kind != PortKind::Tone)
        return false;
    port->tone.rewind();
    return true;
}

bool AudioBridge::setTone(PortId id, const TonePlayer& tone)
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port || port->kind != PortKind::Tone)
        return false;
    port->tone = tone;
    return true;
}

AudioBridge::PortId AudioBridge::addWavPlayer(const QString& path, bool loop, std::function<void(PortId)> onEnd)
{
    auto feed = WavFeed::nativeReader(path, m_clockRate, loop);
    if (!feed)
        return NoPort;
    auto port = std::make_unique<Port>();
    port->kind = PortKind::WavPlayer;
    port->name = path;
    port->player = feed;
    port->onEnd = std::move(onEnd);
    d->feeder.add(feed);
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

AudioBridge::PortId AudioBridge::addWavRecorder(const QString& path)
{
    auto feed = WavFeed::writer(path, m_clockRate);
    if (!feed)
        return NoPort;
    auto port = std::make_unique<Port>();
    port->kind = PortKind::WavRecorder;
    port->name = path;
    port->recorder = feed;
    d->feeder.add(feed);
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

bool AudioBridge::validLink(const std::shared_ptr<PortLink>& link) const
{
    if (link && Resampler::validRate(link->rate()) && link->rate() <= m_clockRate)
        return true;
    LOGE("A port link needs a rate from 8 kHz to the bridge's %d Hz, in steps of 100 Hz", m_clockRate);
    return false;
}

AudioBridge::PortId AudioBridge::addLinkPort(const std::shared_ptr<PortLink>& link, const QString& name)
{
    if (!validLink(link))
        return NoPort;
    auto port = std::make_unique<Port>();
    port->kind = PortKind::Call;
    port->name = name;
    port->link = link;
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

bool AudioBridge::setPortLink(PortId id, const std::shared_ptr<PortLink>& link)
{
    if (!validLink(link))
        return false;
    std::shared_ptr<PortLink> old; // released outside the mixing lock
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port || port->kind != PortKind::Call)
        return false;
    old = std::exchange(port->link, link);
    return true;
}

bool AudioBridge::removePort(PortId id)
{
    if (id == SoundPort)
        return false;
    std::unique_ptr<Port> removed;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->ports.find(id);
        if (it == d->ports.end())
            return false;
        removed = std::move(it->second);
        d->ports.erase(it);
        for (auto c = d->connections.begin(); c != d->connections.end();) {
            if (c->first == id || c->second == id)
                c = d->connections.erase(c);
            else
                ++c;
        }
    }
    for (const auto& feed : {removed->player, removed->recorder})
        if (feed) {
            d->feeder.remove(feed);
            feed->finish();
        }
    refreshClock();
    return true;
}

bool AudioBridge::hasPort(PortId port) const
{
    std::lock_guard lock(d->mutex);
    return find(port) != nullptr;
}

AudioBridge::PortKind AudioBridge::kind(PortId id) const
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    return port ? port->kind : PortKind::SoundDevice;
}

QList<AudioBridge::PortId> AudioBridge::ports() const
{
    std::lock_guard lock(d->mutex);
    QList<PortId> ids;
    for (const auto& [id, port] : d->ports)
        ids.append(id);
    return ids;
}

bool AudioBridge::connect(PortId source, PortId sink)
{
    std::unique_lock lock(d->mutex);
    Port* from = find(source);
    Port* to = find(sink);
    if (!from || !to || source == sink) {
        LOGW("Cannot connect port %d to port %d", source, sink);
        return false;
    }
    if (from->kind == PortKind::WavRecorder || to->kind == PortKind::Tone || to->kind == PortKind::WavPlayer) {
        LOGW("Port %d cannot feed port %d", source, sink);
        return false;
    }
    d->connections.insert({source, sink});
    lock.unlock();
    refreshClock();
    return true;
}

bool AudioBridge::disconnect(PortId source, PortId sink)
{
    bool erased = false;
    {
        std::lock_guard lock(d->mutex);
        erased = d->connections.erase({source, sink}) > 0;
    }
    if (erased)
        refreshClock();
    return erased;
}

bool AudioBridge::isConnected(PortId source, PortId sink) const
{
    std::lock_guard lock(d->mutex);
    return d->connections.count({source, sink}) > 0;
}

void AudioBridge::disconnectAll(PortId id)
{
    {
        std::lock_guard lock(d->mutex);
        for (auto c = d->connections.begin(); c != d->connections.end();) {
            if (c->first == id || c->second == id)
                c = d->connections.erase(c);
            else
                ++c;
        }
    }
    refreshClock();
}

bool AudioBridge::setInputLevel(PortId id, float level)
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port || level < 0.0f)
        return false;
    port->inputLevel = level;
    return true;
}

bool AudioBridge::setOutputLevel(PortId id, float level)
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port || level < 0.0f)
        return false;
    port->outputLevel = level;
    return true;
}

bool AudioBridge::setMuted(PortId id, bool muted)
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    if (!port)
        return false;
    port->muted = muted;
    return true;
}

float AudioBridge::inputLevel(PortId id) const
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    return port ? port->inputLevel : 0.0f;
}

float AudioBridge::outputLevel(PortId id) const
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    return port ? port->outputLevel : 0.0f;
}

bool AudioBridge::isMuted(PortId id) const
{
    std::lock_guard lock(d->mutex);
    Port* port = find(id);
    return port && port->muted;
}

void AudioBridge::mixFrame()
{
    bool manual = false;
    {
        std::lock_guard lock(d->clockMutex);
        manual = d->manual;
    }
    if (manual)
        d->feeder.serviceNow();
    {
        std::lock_guard lock(d->mutex);
        mixLocked();
    }
    if (manual)
        d->feeder.serviceNow();
    else
        d->feeder.wake();
}

int AudioBridge::mixingRate() const
{
    const int rate = d->mixRate.load(std::memory_order_relaxed);
    return rate > 0 ? rate : m_clockRate;
}

// Under the mixing lock. What the port gives the bridge (gives) or takes from it, at its own rate;
// 0 where it follows the mix (tones) or gives or takes nothing.
int AudioBridge::portRate(const Port& port, bool gives) const
{
    switch (port.kind) {
    case PortKind::SoundDevice:
        if (const auto& feed = gives ? d->micFeed : d->speakerFeed)
            return feed->rate();
        return d->card ? d->card->link->rate() : 0;
    case PortKind::Call: return port.link->rate();
    case PortKind::WavPlayer: return gives ? port.player->rate() : 0;
    case PortKind::WavRecorder: return gives ? 0 : port.recorder->rate();
    case PortKind::Tone: break;
    }
    return 0;
}

// Under the mixing lock: the narrowest rate that loses nothing any connection carries (a
// connection carries what the lower of its two ends has), up to the constructed rate. Ports
// that all run at 8 kHz mix at 8 kHz with nothing resampled. Also marks who feeds whom.
int AudioBridge::chooseMixRate()
{
    for (auto& [id, port] : d->ports)
        port->feeds = port->fed = false;
    int rate = 0;
    for (const auto& [source, sink] : d->connections) {
        Port* from = find(source);
        Port* to = find(sink);
        if (!from || !to)
            continue;
        from->feeds = to->fed = true;
        const int give = from->kind == PortKind::Tone ? toneRate(from->tone) : portRate(*from, true);
        const int take = portRate(*to, false);
        const int carried = give == 0 ? take : take == 0 ? give : std::min(give, take);
        rate = std::max(rate, carried);
    }
    return rate > 0 ? std::min(rate, m_clockRate) : m_clockRate;
}

// Under the mixing lock: only sample arithmetic and queue copies, no file and no graph. Its steps
// below are inline: they run for each port every 10 ms, and cost no calls of their own.
void AudioBridge::mixLocked()
{
    const int mixRate = chooseMixRate();
    d->mixRate.store(mixRate, std::memory_order_relaxed);
    const int n = mixRate / 100;

    for (auto& [id, port] : d->ports)
        takeFromPort(id, *port, mixRate);

    d->sum.resize(static_cast<size_t>(n));
    d->out.resize(static_cast<size_t>(n));
    for (auto& [id, port] : d->ports)
        if (port->kind != PortKind::Tone && port->kind != PortKind::WavPlayer)
            giveToPort(id, *port, mixRate);
}

// What the port gives, into its frame at the mixing rate.
inline void AudioBridge::takeFromPort(PortId id, Port& port, int mixRate)
{
    const int n = mixRate / 100;
    port.frame.assign(static_cast<size_t>(n), 0);
    const int rate = portRate(port, true);
    const bool convert = rate > 0 && rate != mixRate;
    const int m = convert ? rate / 100 : n;
    if (convert)
        port.native.assign(static_cast<size_t>(m), 0);
    int16_t* f = convert ? port.native.data() : port.frame.data();
    readPort(id, port, f, m, mixRate);
    // What nobody listens to is read (queues and files keep their pace) but not converted.
    if (!port.feeds)
        return;
    if (convert) {
        if (!port.fromPort.matches(rate, mixRate))
            port.fromPort = Resampler(rate, mixRate);
        port.fromPort.process(f, port.frame.data());
    }
    f = port.frame.data();
    const float level = port.muted ? 0.0f : port.inputLevel;
    if (level != 1.0f)
        for (int i = 0; i < n; ++i)
            f[i] = static_cast<int16_t>(std::clamp(f[i] * level, -32768.0f, 32767.0f));
}

// The port's own frame of m samples (a tone's at the mixing rate) into f.
inline void AudioBridge::readPort(PortId id, Port& port, int16_t* f, int m, int mixRate)
{
    switch (port.kind) {
    case PortKind::SoundDevice:
        if (d->micFeed)
            d->micFeed->take(f, m);
        else if (d->card)
            d->card->link->popToBridge(f, m);
        break;
    case PortKind::Call: port.link->popToBridge(f, m); break;
    case PortKind::Tone: port.tone.generate(f, mixRate / 100, mixRate); break;
    case PortKind::WavPlayer:
        if (!port.ended && port.player->take(f, m)) {
            port.ended = true;
            if (port.onEnd) {
                auto onEnd = port.onEnd;
                post([onEnd, id] { onEnd(id); });
            }
        }
        break;
    case PortKind::WavRecorder: break;
    }
}

// What the port gets: the sum of its sources, or silence of its own frame size when none.
inline void AudioBridge::giveToPort(PortId id, Port& port, int mixRate)
{
    const int rate = portRate(port, false);
    const bool convert = rate > 0 && rate != mixRate;
    const int m = convert ? rate / 100 : mixRate / 100;
    int16_t* out = nullptr;
    if (!port.fed) {
        // Silence needs no mixing or converting, only the port's own frame size.
        port.native.assign(static_cast<size_t>(m), 0);
        out = port.native.data();
    } else {
        out = mixFor(id, port, mixRate, convert ? rate : 0);
    }
    writePort(port, out, m);
}

// The sum of what the sources of the port gave, at its output level, converted to `rate` when
// that is not 0; the samples stay in the bridge's buffer or the port's native one.
inline int16_t* AudioBridge::mixFor(PortId id, Port& port, int mixRate, int rate)
{
    const int n = mixRate / 100;
    int32_t* sum = d->sum.data();
    int16_t* out = d->out.data();
    std::fill(sum, sum + n, 0);
    for (const auto& [source, sink] : d->connections) {
        if (sink != id)
            continue;
        const Port* from = find(source);
        if (!from)
            continue;
        const int16_t* given = from->frame.data();
        for (int i = 0; i < n; ++i)
            sum[i] += given[i];
    }
    const float level = port.outputLevel;
    if (level == 1.0f)
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    else
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(std::clamp(sum[i] * level, -32768.0f, 32767.0f));
    if (rate == 0)
        return out;
    if (!port.toPort.matches(mixRate, rate))
        port.toPort = Resampler(mixRate, rate);
    port.native.resize(static_cast<size_t>(rate / 100));
    port.toPort.process(out, port.native.data());
    return port.native.data();
}

inline void AudioBridge::writePort(Port& port, const int16_t* out, int m)
{
    switch (port.kind) {
    case PortKind::SoundDevice:
        if (d->speakerFeed)
            d->speakerFeed->give(out, m);
        else if (d->card)
            d->card->link->pushFromBridge(out, m);
        break;
    case PortKind::Call:
        // A call with nothing connected still gets silence, so its encoder keeps a steady clock.
        port.link->pushFromBridge(out, m);
        break;
    case PortKind::WavRecorder: port.recorder->give(out, m); break;
    default: break;
    }
}

} // namespace stack
