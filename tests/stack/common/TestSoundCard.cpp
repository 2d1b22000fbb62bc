/*
 * Provides a mediastreamer2 sound card that lives in memory. add() registers it with the factory's
 * card manager, and the card descriptor then creates reader and writer filters on request. The
 * reader asks capture() for samples at the ticker's pace; the writer passes what it receives to
 * play(), which keeps it for the test and queues a scaled copy as echo for capture(). A mutex
 * guards the state shared by filters and test, and shared pointers keep the card alive while
 * either still uses it.
 */
#include "common/TestSoundCard.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cmath>

namespace stack_test {

namespace {

using CardPtr = std::shared_ptr<TestSoundCard>;

// produced counts the samples due since startMs, on the ticker's clock, so each tick delivers just
// the difference.
struct ReaderState {
    CardPtr card;
    uint64_t startMs = 0;
    int64_t produced = 0;
    bool started = false;
};

void readerProcess(MSFilter* f)
{
    auto* s = static_cast<ReaderState*>(f->data);
    if (!s || !f->ticker)
        return;
    const uint64_t now = f->ticker->time;
    if (!s->started) {
        s->started = true;
        // Starting one interval back lets the first tick deliver audio: 80 samples for 10 ms at
        // 8000 Hz. The comparison prevents unsigned wrap-around near time 0.
        s->startMs = now > uint64_t(f->ticker->interval) ? now - f->ticker->interval : 0;
    }
    const auto& options = s->card->options();
    uint64_t until = now - s->startMs;
    // Rounds down to whole bursts: with 60 ms bursts, 130 ms counts as 120, so nothing comes until
    // 180 ms and then 60 ms at once.
    if (options.burstMs > 0)
        until -= until % uint64_t(options.burstMs);
    // Computed from the total time so that fractions are not lost: at 11025 Hz, speed 1 and 10 ms
    // ticks, the blocks are 110, 110, 110 and 111 samples.
    const auto due = int64_t(double(until) * options.rate * options.speed / 1000.0);
    const int n = int(due - s->produced);
    s->produced = due;
    if (n <= 0)
        return;
    mblk_t* m = allocb(size_t(n) * 2, 0);
    s->card->capture(reinterpret_cast<int16_t*>(m->b_wptr), n);
    // The write pointer counts bytes, two per sample; without this step the block would pass as
    // empty.
    m->b_wptr += n * 2;
    ms_queue_put(f->outputs[0], m);
}

void writerProcess(MSFilter* f)
{
    auto* card = static_cast<CardPtr*>(f->data);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        // One message may be a chain of blocks, so every part is played before freemsg releases
        // the whole chain.
        for (mblk_t* part = m; part; part = part->b_cont)
            (*card)->play(reinterpret_cast<const int16_t*>(part->b_rptr), int((part->b_wptr - part->b_rptr) / 2));
        freemsg(m);
    }
}

void readerUninit(MSFilter* f) { delete static_cast<ReaderState*>(f->data); }
void writerUninit(MSFilter* f) { delete static_cast<CardPtr*>(f->data); }

TestSoundCard* cardOf(MSFilter* f)
{
    // The two filters keep different types in data; only the reader has an output, which tells
    // which cast is valid.
    if (f->desc->noutputs > 0)
        return static_cast<ReaderState*>(f->data)->card.get();
    return static_cast<CardPtr*>(f->data)->get();
}

// Accepts only the card's own rate, since nothing here resamples; setChannels likewise accepts
// only mono.
int setRate(MSFilter* f, void* arg) { return *static_cast<int*>(arg) == cardOf(f)->options().rate ? 0 : -1; }
int getRate(MSFilter* f, void* arg)
{
    *static_cast<int*>(arg) = cardOf(f)->options().rate;
    return 0;
}
int setChannels(MSFilter*, void* arg) { return *static_cast<int*>(arg) == 1 ? 0 : -1; }
int getChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

MSFilterMethod methods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {0, nullptr},
};

// There is no init callback: createReader and createWriter set data right after creating the
// filter, and the uninit callbacks delete it.
MSFilterDesc readerDesc
    = {MS_FILTER_PLUGIN_ID, "TestCardReader", "Test card capture", MS_FILTER_OTHER, nullptr, 0, 1, nullptr, nullptr,
       readerProcess,       nullptr,          readerUninit,        methods,         0};
MSFilterDesc writerDesc
    = {MS_FILTER_PLUGIN_ID, "TestCardWriter", "Test card playback", MS_FILTER_OTHER, nullptr, 1, 0, nullptr, nullptr,
       writerProcess,       nullptr,          writerUninit,         methods,         0};

struct CardData {
    MSFactory* factory;
    CardPtr card;
};

MSFilter* createReader(MSSndCard* sc)
{
    auto* data = static_cast<CardData*>(sc->data);
    // Acts as a device that cannot be opened; such attempts do not count in opened().
    if (data->card->options().failsToOpen)
        return nullptr;
    MSFilter* f = ms_factory_create_filter_from_desc(data->factory, &readerDesc);
    f->data = new ReaderState{data->card};
    data->card->noteOpened();
    return f;
}

MSFilter* createWriter(MSSndCard* sc)
{
    auto* data = static_cast<CardData*>(sc->data);
    if (data->card->options().failsToOpen)
        return nullptr;
    MSFilter* f = ms_factory_create_filter_from_desc(data->factory, &writerDesc);
    f->data = new CardPtr(data->card);
    data->card->noteOpened();
    return f;
}

void cardUninit(MSSndCard* sc)
{
    // Drops only the sound card's share of the TestSoundCard; filters and tests hold their own.
    delete static_cast<CardData*>(sc->data);
    sc->data = nullptr;
}

MSSndCardDesc cardDesc = [] {
    MSSndCardDesc d{};
    d.driver_type = "Test";
    d.create_reader = createReader;
    d.create_writer = createWriter;
    d.uninit = cardUninit;
    return d;
}();

} // namespace

// The echo queue starts with the delay as silence: 100 ms at 8000 Hz is 800 zeros, which capture()
// hands out before the first played sample.
TestSoundCard::TestSoundCard(QString id, const Options& options)
    : m_id(std::move(id))
    , m_options(options)
    , m_echo(size_t(options.rate) * size_t(options.echoDelayMs) / 1000, 0)
{
}

std::shared_ptr<TestSoundCard> TestSoundCard::add(MSFactory* factory, const QString& name, const Options& options)
{
    const QByteArray utf8 = name.toUtf8();
    // The id prefix has to agree with driver_type, as mediastreamer2 forms a card's id from driver
    // type and name.
    CardPtr card(new TestSoundCard(QStringLiteral("Test: ") + name, options));
    MSSndCard* sc = ms_snd_card_new_with_name(&cardDesc, utf8.constData());
    sc->data = new CardData{factory, card};
    sc->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
    sc->preferred_sample_rate = options.rate;
    ms_snd_card_manager_add_card(ms_factory_get_snd_card_manager(factory), sc);
    return card;
}

std::vector<int16_t> TestSoundCard::takePlayed()
{
    std::lock_guard lock(m_mutex);
    std::vector<int16_t> out;
    // The swap empties the store, so each call returns only what was played since the last one.
    out.swap(m_played);
    return out;
}

int TestSoundCard::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void TestSoundCard::setVoice(double frequency, int amplitude)
{
    std::lock_guard lock(m_mutex);
    m_voiceFrequency = frequency;
    m_voiceAmplitude = amplitude;
}

void TestSoundCard::noteOpened()
{
    std::lock_guard lock(m_mutex);
    ++m_opened;
}

void TestSoundCard::play(const int16_t* samples, int count)
{
    std::lock_guard lock(m_mutex);
    m_played.insert(m_played.end(), samples, samples + count);
    for (int i = 0; i < count; ++i)
        m_echo.push_back(int16_t(std::lround(samples[i] * m_options.echoGain)));
}

void TestSoundCard::capture(int16_t* out, int count)
{
    std::lock_guard lock(m_mutex);
    const int n = std::min(count, int(m_echo.size()));
    std::copy(m_echo.begin(), m_echo.begin() + n, out);
    // When the echo queue runs short the rest is silence, so the whole buffer is set before tone
    // and voice are mixed in.
    std::fill(out + n, out + count, 0);
    m_echo.erase(m_echo.begin(), m_echo.begin() + n);
    for (int i = 0; m_options.tone > 0 && i < count; ++i) {
        // Dividing by the speed as well keeps the tone's frequency true in ticker time: at speed
        // 1.01 and 8000 Hz, 8080 samples hold one second of it.
        const double at = double(m_captured + i) / (m_options.rate * m_options.speed);
        out[i] = int16_t(
            std::clamp<long>(out[i] + std::lround(8000 * std::sin(2 * M_PI * m_options.tone * at)), -32768, 32767));
    }
    // m_captured must advance once per sample: here without a voice, otherwise in the loop below.
    if (m_voiceFrequency <= 0)
        m_captured += count;
    // Syllables: 150 ms of tone, 150 ms of silence.
    const int64_t syllable = m_options.rate * 15 / 100;
    // At 8000 Hz a syllable is 1200 samples: 0 to 1199 sound, 1200 to 2399 are skipped. The count
    // advances in the loop header, so skipped samples still move time on.
    for (int i = 0; m_voiceFrequency > 0 && i < count; ++i, ++m_captured) {
        if ((m_captured / syllable) % 2 != 0)
            continue;
        const double v = m_voiceAmplitude * std::sin(2 * M_PI * m_voiceFrequency * double(m_captured) / m_options.rate);
        out[i] = int16_t(std::clamp<long>(out[i] + std::lround(v), -32768, 32767));
    }
}

} // namespace stack_test
