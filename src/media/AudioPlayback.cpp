/*
 * Plays a sound from memory through a private mediastreamer2 graph. initAndStartAudioGraph() links
 * the source filter to the card's writer, through a resampler where formats differ, and attaches a
 * ticker; each tick runs sourceProcess(), which turns elapsed time into a frame count and has
 * render() copy that many frames. lock guards building and teardown, selfLock the self reference,
 * and render() takes neither. Engine and card are one choice shared by the players.
 */
#include "media/AudioPlayback.h"

#include "core/Log.h"
#include "platform/AudioSession.h"
#include "sip/BackgroundServiceAndAudioHelper.h"
#include "stack/MediaEngine.h"

#include <QThreadPool>

#include <algorithm>
#include <thread>
#include <utility>

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

namespace media {

namespace {

struct Output {
    std::mutex mutex;
    std::shared_ptr<stack::MediaEngine> engine;
    QString card;
};

Output& output()
{
    static Output o;
    return o;
}

// What the source filter keeps between ticks. produced counts frames, not bytes, since startMs.
struct SourceState {
    AudioPlayback* player = nullptr;
    int rate = 0;
    uint32_t frameBytes = 0;
    uint64_t startMs = 0;
    int64_t produced = 0;
    bool started = false;
};

void sourceProcess(MSFilter* f);

MSFilterDesc sourceDesc = [] {
    MSFilterDesc d{};
    d.id = MS_FILTER_PLUGIN_ID;
    d.name = "InMemorySoundSource";
    d.text = "A sound held in memory";
    d.category = MS_FILTER_OTHER;
    d.noutputs = 1;
    d.process = sourceProcess;
    return d;
}();

// output chooses the side that is set: true for a resampler's outgoing format, false for the
// format coming into a filter.
void setRateAndChannels(MSFilter* f, int rate, int channels, bool output)
{
    ms_filter_call_method(f, output ? MS_FILTER_SET_OUTPUT_SAMPLE_RATE : MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(f, output ? MS_FILTER_SET_OUTPUT_NCHANNELS : MS_FILTER_SET_NCHANNELS, &channels);
}

} // namespace

void AudioPlayback::setOutput(std::shared_ptr<stack::MediaEngine> engine, const QString& cardId)
{
    std::lock_guard guard(output().mutex);
    output().engine = std::move(engine);
    output().card = cardId;
}

AudioPlayback::AudioPlayback() = default;

AudioPlayback::~AudioPlayback() { cleanUp(); }

void AudioPlayback::setInMemoryAudioFile(std::unique_ptr<InMemoryAudioFile> next)
{
    // Set the file before the graph starts: render() reads it without this lock.
    std::lock_guard guard(lock);
    file = std::move(next);
}

void AudioPlayback::setupAudioSession()
{
    auto& session = platform::AudioSession::shared();
    // Every category the session can have lets a sound play; none is changed.
    LOGI("AudioPlayback: session category %@", session.categoryName());
    const unsigned calls = liveCalls ? liveCalls() : 0;
    // With the earpiece selected and no call up, the sound is sent to the loudspeaker. During a
    // call the route is left as it is.
    if (sip::BackgroundServiceAndAudioHelper::getAudioOutput() == QLatin1String("Receiver") && calls == 0)
        session.overrideOutputRoute(platform::AudioRouteOverride::Speaker);
    QString error;
    // A failed activation is only logged; the caller still goes on to build the graph.
    if (!session.setActive(true, &error))
        LOGE("AudioPlayback: the audio session did not activate: %@", error);
}

bool AudioPlayback::initAndStartAudioGraph()
{
    setupAudioSession();
    std::lock_guard guard(lock);
    // Starting again removes the earlier graph first, so the filter pointers are null until their
    // step below succeeds.
    tearDownLocked();
    QString card;
    {
        std::lock_guard out(output().mutex);
        if (!output().engine)
            output().engine = std::make_shared<stack::MediaEngine>();
        // The player holds its own reference, so setOutput() can change the engine while this
        // graph still uses filters from the old one's factory.
        engine = output().engine;
        card = output().card;
    }
    // Failed steps return through here, so a half-built graph is taken down while the lock is
    // already held.
    const auto fail = [this](const char* message) {
        LOGE("%@", QString::fromLatin1(message));
        tearDownLocked();
        return false;
    };
    MSFactory* factory = engine->factory();
    if (!factory || !file)
        return fail("Error creating graph.");
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(factory);
    MSSndCard* sndCard = card.isEmpty() ? ms_snd_card_manager_get_default_playback_card(cards)
                                        : ms_snd_card_manager_get_card(cards, card.toUtf8().constData());
    if (!sndCard)
        return fail("Error creating output node.");
    writer = ms_snd_card_create_writer(sndCard);
    if (!writer)
        return fail("Error getting AudioUnit.");
    source = ms_factory_create_filter_from_desc(factory, &sourceDesc);
    if (!source)
        return fail("Error setting effects callback.");
    const AudioStreamDescription& f = file->asbd();
    // The samples must be packed 16-bit PCM: 2 bytes a frame in mono, 4 in stereo.
    if (f.formatId != AudioStreamDescription::kLinearPcm || f.bitsPerChannel != 16 || f.channelsPerFrame == 0
        || f.bytesPerFrame != 2 * f.channelsPerFrame)
        return fail("Error setting RIO input property.");
    const int rate = int(f.sampleRate);
    const int channels = int(f.channelsPerFrame);
    source->data = new SourceState{this, rate, f.bytesPerFrame};
    setRateAndChannels(writer, rate, channels, false);
    // The writer was asked for the file's format; what it reports back decides whether a resampler
    // is needed. Starting from the file's values means a writer that does not answer counts as a
    // match.
    int cardRate = rate, cardChannels = channels;
    ms_filter_call_method(writer, MS_FILTER_GET_SAMPLE_RATE, &cardRate);
    ms_filter_call_method(writer, MS_FILTER_GET_NCHANNELS, &cardChannels);
    if (cardRate != rate || cardChannels != channels) {
        resampler = ms_factory_create_filter(factory, MS_RESAMPLE_ID);
        if (!resampler)
            return fail("Error setting RIO input property.");
        setRateAndChannels(resampler, rate, channels, false);
        setRateAndChannels(resampler, cardRate, cardChannels, true);
        setRateAndChannels(writer, cardRate, cardChannels, false);
        ms_filter_link(source, 0, resampler, 0);
        ms_filter_link(resampler, 0, writer, 0);
    } else {
        ms_filter_link(source, 0, writer, 0);
    }
    MSTickerParams params{MS_TICKER_PRIO_NORMAL, "AudioPlayback"};
    ticker = ms_ticker_new_with_params(&params);
    if (!ticker)
        return fail("Error initializing graph.");
    // From here on sourceProcess() can run on the ticker's thread, so the state and the links must
    // be complete.
    if (ms_ticker_attach(ticker, source) != 0)
        return fail("Error starting graph.");
    return true;
}

namespace {

void sourceProcess(MSFilter* f)
{
    auto* s = static_cast<SourceState*>(f->data);
    if (!s || !f->ticker)
        return;
    // Frames by the ticker's clock, so a late tick catches up; the first tick counts in full.
    if (!s->started) {
        // The start is set one interval back: a first tick at 500 ms with a 10 ms interval starts
        // at 490, so 10 ms are due at once. The min keeps the unsigned subtraction from wrapping
        // near time 0.
        s->startMs = f->ticker->time - std::min<uint64_t>(f->ticker->time, uint64_t(f->ticker->interval));
        s->started = true;
    }
    // Computed from the total time, so fractions are not lost: at 11025 Hz the totals after 10,
    // 20, 30 and 40 ms are 110, 220, 330 and 441, which makes ticks of 110, 110, 110 and 111
    // frames.
    const int64_t due = int64_t((f->ticker->time - s->startMs) * uint64_t(s->rate) / 1000);
    const auto frames = int(due - std::exchange(s->produced, due));
    if (frames <= 0)
        return;
    const uint32_t bytes = uint32_t(frames) * s->frameBytes;
    mblk_t* m = allocb(bytes, 0);
    s->player->render(m->b_wptr, bytes, uint32_t(frames));
    m->b_wptr += bytes;
    ms_queue_put(f->outputs[0], m);
}

} // namespace

void AudioPlayback::render(void* out, uint32_t bytes, uint32_t frames)
{
    // The graph runs only while the file is set: the lock would wait for this very tick.
    (void)file->feedBuffer(out, bytes, frames);
}

void AudioPlayback::keepUntilFinished()
{
    std::lock_guard guard(selfLock);
    self = shared_from_this();
}

void AudioPlayback::forgetSelf()
{
    // Declared before the guard so that it is destroyed after it: dropping the last reference
    // destroys selfLock, which must be unlocked by then.
    std::shared_ptr<AudioPlayback> last;
    std::lock_guard guard(selfLock);
    last = std::move(self);
}

void AudioPlayback::filePlayFinished()
{
    if (file)
        file->togglePlay();
    std::shared_ptr<AudioPlayback> last;
    {
        std::lock_guard guard(selfLock);
        last = std::move(self);
    }
    if (!last)
        return;
    // Tearing the graph down waits for the ticker: never from its own thread. A sound that ends
    // while the program exits finds the shared pool gone already: a thread of its own then.
    auto release = [last = std::move(last)]() mutable { last.reset(); };
    // The reference is moved into the task, not copied. One left in this frame could be the last
    // and run the destructor on the audio thread.
    if (QThreadPool* pool = QThreadPool::globalInstance())
        pool->start(std::move(release), QThread::HighPriority);
    else
        std::thread(std::move(release)).detach();
}

void AudioPlayback::cleanUp()
{
    std::lock_guard guard(lock);
    // The graph goes before the file, since the source filter reads the file until it is detached.
    tearDownLocked();
    file.reset();
}

void AudioPlayback::tearDownLocked()
{
    // Detaching comes first: after it no tick can touch the state and filters freed below.
    if (ticker && source)
        ms_ticker_detach(ticker, source);
    // A resampler exists only with both its links made, as no step between can fail. Without one,
    // outputs[0] shows whether the direct link was made.
    if (source && resampler) {
        ms_filter_unlink(source, 0, resampler, 0);
        ms_filter_unlink(resampler, 0, writer, 0);
    } else if (source && writer && source->outputs[0]) {
        ms_filter_unlink(source, 0, writer, 0);
    }
    if (source) {
        delete static_cast<SourceState*>(source->data);
        source->data = nullptr;
    }
    for (MSFilter** f : {&source, &resampler, &writer})
        if (*f) {
            ms_filter_destroy(*f);
            *f = nullptr;
        }
    if (ticker) {
        ms_ticker_destroy(ticker);
        ticker = nullptr;
    }
}

} // namespace media
