#include "stack/AudioBridge.h"

#include "core/Log.h"
#include "stack/MediaEngine.h"
#include "stack/PortLink.h"
#include "stack/WavFile.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace stack {

// A real sound card in its own small graph, joined to the bridge by a link.
struct AudioBridge::Device {
    std::shared_ptr<PortLink> link;
    std::vector<MSFilter*> capture; // card reader -> [resampler] -> bridge
    std::vector<MSFilter*> playback; // bridge -> [resampler] -> card writer
    MSTicker* ticker = nullptr;

    static MSFilter* resampler(MSFactory* f, int from, int to)
    {
        MSFilter* r = ms_factory_create_filter(f, MS_RESAMPLE_ID);
        ms_filter_call_method(r, MS_FILTER_SET_SAMPLE_RATE, &from);
        ms_filter_call_method(r, MS_FILTER_SET_OUTPUT_SAMPLE_RATE, &to);
        return r;
    }

    static void linkChain(const std::vector<MSFilter*>& chain)
    {
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            ms_filter_link(chain[i], 0, chain[i + 1], 0);
    }

    bool open(MSFactory* f, MSSndCard* card, int rate)
    {
        link = std::make_shared<PortLink>(rate);
        MSFilter* reader = ms_snd_card_create_reader(card);
        MSFilter* writer = ms_snd_card_create_writer(card);
        if (!reader || !writer) {
            if (reader)
                ms_filter_destroy(reader);
            if (writer)
                ms_filter_destroy(writer);
            return false;
        }
        int channels = 1;
        int inRate = rate;
        ms_filter_call_method(reader, MS_FILTER_SET_SAMPLE_RATE, &inRate);
        ms_filter_call_method(reader, MS_FILTER_GET_SAMPLE_RATE, &inRate);
        ms_filter_call_method(reader, MS_FILTER_SET_NCHANNELS, &channels);
        int outRate = rate;
        ms_filter_call_method(writer, MS_FILTER_SET_SAMPLE_RATE, &outRate);
        ms_filter_call_method(writer, MS_FILTER_GET_SAMPLE_RATE, &outRate);
        ms_filter_call_method(writer, MS_FILTER_SET_NCHANNELS, &channels);
        capture = {reader};
        if (inRate != rate)
            capture.push_back(resampler(f, inRate, rate));
        capture.push_back(createPortSink(f, link));
        playback = {createPortSource(f, link)};
        if (outRate != rate)
            playback.push_back(resampler(f, rate, outRate));
        playback.push_back(writer);
        linkChain(capture);
        linkChain(playback);
        ticker = ms_ticker_new();
        ms_ticker_set_name(ticker, "sound device");
        ms_ticker_attach_multiple(ticker, capture.front(), playback.front(), nullptr);
        return true;
    }

    ~Device()
    {
        if (ticker) {
            ms_ticker_detach(ticker, capture.front());
            ms_ticker_detach(ticker, playback.front());
            ms_ticker_destroy(ticker);
        }
        for (auto* chain : {&capture, &playback}) {
            for (size_t i = 0; i + 1 < chain->size(); ++i)
                ms_filter_unlink((*chain)[i], 0, (*chain)[i + 1], 0);
            for (MSFilter* f : *chain)
                ms_filter_destroy(f);
        }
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
    std::unique_ptr<WavReader> player;
    bool loop = false;
    bool ended = false;
    std::function<void(PortId)> onEnd;
    std::unique_ptr<WavWriter> recorder;
    std::vector<int16_t> frame; // what the port gave this tick
};

struct AudioBridge::State {
    mutable std::mutex mutex;
    std::map<PortId, std::unique_ptr<Port>> ports;
    std::set<std::pair<PortId, PortId>> connections;
    PortId nextId = 1;
    SoundDevice device;
    bool deviceOpen = false;
    std::unique_ptr<WavReader> micFile;
    std::unique_ptr<WavWriter> speakerFile;
    std::unique_ptr<Device> card;

    std::mutex eventMutex;
    std::vector<std::function<void()>> events;

    std::atomic<bool> running{false};
    std::thread thread;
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
    std::lock_guard lock(d->mutex);
    d->card.reset();
    d->micFile.reset();
    d->speakerFile.reset();
}

void AudioBridge::stop()
{
    if (d->running.exchange(false) && d->thread.joinable())
        d->thread.join();
}

void AudioBridge::run()
{
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (d->running) {
        mixFrame();
        next += std::chrono::milliseconds(10);
        const auto now = clock::now();
        // After a stall, start afresh rather than mixing a burst of frames.
        if (now - next > std::chrono::milliseconds(100))
            next = now;
        std::this_thread::sleep_until(next);
    }
}

void AudioBridge::post(std::function<void()> event)
{
    std::lock_guard lock(d->eventMutex);
    d->events.push_back(std::move(event));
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
    bool wasOpen = false;
    bool ok = true;
    {
        std::lock_guard lock(d->mutex);
        wasOpen = d->deviceOpen;
        d->card.reset();
        d->micFile.reset();
        d->speakerFile.reset();
        d->device = device;
        d->deviceOpen = false;
        switch (device.kind) {
        case SoundDevice::Kind::None: break;
        case SoundDevice::Kind::WavPair: {
            auto mic = std::make_unique<WavReader>();
            auto speaker = std::make_unique<WavWriter>();
            const bool micOk = device.playFile.isEmpty() || mic->open(device.playFile, m_clockRate);
            const bool speakerOk = device.recordFile.isEmpty() || speaker->open(device.recordFile, m_clockRate);
            if (!micOk || !speakerOk) {
                LOGE("Cannot open the WAV sound device %@ / %@", device.playFile, device.recordFile);
                ok = false;
                break;
            }
            if (mic->isOpen())
                d->micFile = std::move(mic);
            if (speaker->isOpen())
                d->speakerFile = std::move(speaker);
            d->deviceOpen = true;
            break;
        }
        case SoundDevice::Kind::Card: {
            MSSndCardManager* manager = ms_factory_get_snd_card_manager(m_engine.factory());
            const QByteArray id = device.card.toUtf8();
            MSSndCard* card = id.isEmpty() ? ms_snd_card_manager_get_default_card(manager)
                                           : ms_snd_card_manager_get_card(manager, id.constData());
            auto graph = std::make_unique<Device>();
            if (!card || !graph->open(m_engine.factory(), card, m_clockRate)) {
                LOGE("Cannot open the sound card %@",
                     device.card.isEmpty() ? QStringLiteral("(default)") : device.card);
                ok = false;
                break;
            }
            d->card = std::move(graph);
            d->deviceOpen = true;
            break;
        }
        }
        if (!ok)
            d->device = SoundDevice::none();
    }
    const bool nowOpen = soundDeviceOpen();
    if (wasOpen)
        post([this] {
            if (onSoundDeviceEvent)
                onSoundDeviceEvent(false);
        });
    if (nowOpen)
        post([this] {
            if (onSoundDeviceEvent)
                onSoundDeviceEvent(true);
        });
    return ok;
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
    auto reader = std::make_unique<WavReader>();
    if (!reader->open(path, m_clockRate))
        return NoPort;
    auto port = std::make_unique<Port>();
    port->kind = PortKind::WavPlayer;
    port->name = path;
    port->player = std::move(reader);
    port->loop = loop;
    port->onEnd = std::move(onEnd);
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

AudioBridge::PortId AudioBridge::addWavRecorder(const QString& path)
{
    auto writer = std::make_unique<WavWriter>();
    if (!writer->open(path, m_clockRate))
        return NoPort;
    auto port = std::make_unique<Port>();
    port->kind = PortKind::WavRecorder;
    port->name = path;
    port->recorder = std::move(writer);
    std::lock_guard lock(d->mutex);
    const PortId id = d->nextId++;
    port->id = id;
    d->ports[id] = std::move(port);
    return id;
}

AudioBridge::PortId AudioBridge::addLinkPort(const std::shared_ptr<PortLink>& link, const QString& name)
{
    if (!link || link->rate() != m_clockRate) {
        LOGE("A port link must run at the bridge rate %d", m_clockRate);
        return NoPort;
    }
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
    if (removed->recorder)
        removed->recorder->close();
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
    std::lock_guard lock(d->mutex);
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
    return true;
}

bool AudioBridge::disconnect(PortId source, PortId sink)
{
    std::lock_guard lock(d->mutex);
    return d->connections.erase({source, sink}) > 0;
}

bool AudioBridge::isConnected(PortId source, PortId sink) const
{
    std::lock_guard lock(d->mutex);
    return d->connections.count({source, sink}) > 0;
}

void AudioBridge::disconnectAll(PortId id)
{
    std::lock_guard lock(d->mutex);
    for (auto c = d->connections.begin(); c != d->connections.end();) {
        if (c->first == id || c->second == id)
            c = d->connections.erase(c);
        else
            ++c;
    }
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
    const int n = m_clockRate / 100;
    std::lock_guard lock(d->mutex);

    // What each port gives.
    for (auto& [id, port] : d->ports) {
        port->frame.assign(static_cast<size_t>(n), 0);
        int16_t* f = port->frame.data();
        switch (port->kind) {
        case PortKind::SoundDevice:
            if (d->micFile) {
                int got = d->micFile->read(f, n);
                if (got < n) {
                    d->micFile->rewind();
                    got += d->micFile->read(f + got, n - got);
                }
            } else if (d->card) {
                d->card->link->popToBridge(f, n);
            }
            break;
        case PortKind::Call: port->link->popToBridge(f, n); break;
        case PortKind::Tone: port->tone.generate(f, n, m_clockRate); break;
        case PortKind::WavPlayer:
            if (!port->ended) {
                int got = port->player->read(f, n);
                if (got < n) {
                    if (port->loop) {
                        port->player->rewind();
                        port->player->read(f + got, n - got);
                    } else {
                        port->ended = true;
                        if (port->onEnd) {
                            auto onEnd = port->onEnd;
                            const PortId pid = id;
                            post([onEnd, pid] { onEnd(pid); });
                        }
                    }
                }
            }
            break;
        case PortKind::WavRecorder: break;
        }
        const float level = port->muted ? 0.0f : port->inputLevel;
        if (level != 1.0f)
            for (int i = 0; i < n; ++i)
                f[i] = static_cast<int16_t>(std::clamp(f[i] * level, -32768.0f, 32767.0f));
    }

    // What each port gets.
    std::vector<int32_t> sum(static_cast<size_t>(n));
    std::vector<int16_t> out(static_cast<size_t>(n));
    for (auto& [id, port] : d->ports) {
        if (port->kind == PortKind::Tone || port->kind == PortKind::WavPlayer)
            continue;
        std::fill(sum.begin(), sum.end(), 0);
        for (const auto& [source, sink] : d->connections) {
            if (sink != id)
                continue;
            const Port* from = find(source);
            if (!from)
                continue;
            for (int i = 0; i < n; ++i)
                sum[i] += from->frame[i];
        }
        const float level = port->outputLevel;
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(std::clamp(sum[i] * level, -32768.0f, 32767.0f));
        switch (port->kind) {
        case PortKind::SoundDevice:
            if (d->speakerFile)
                d->speakerFile->write(out.data(), n);
            else if (d->card)
                d->card->link->pushFromBridge(out.data(), n);
            break;
        case PortKind::Call:
            // A call with nothing connected still gets silence, so its encoder keeps a steady clock.
            port->link->pushFromBridge(out.data(), n);
            break;
        case PortKind::WavRecorder: port->recorder->write(out.data(), n); break;
        default: break;
        }
    }
}

} // namespace stack
