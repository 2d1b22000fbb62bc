/*
 * Checks the audio bridge by mixing frames by hand and measuring the tones that come out. Sources
 * such as tones, WAV players, call links and the sound port are connected to sinks, mixFrame
 * carries 10 ms across, and toneAmplitude then looks for given frequencies in the drained link or
 * the written WAV file. The fixture stops the bridge's own thread, so its audio time advances only
 * with mixFrame, and callbacks are collected through processEvents. One test leaves the thread
 * running to compare it with the clock. The last suite uses the engine alone and counts how often
 * a mediastreamer2 ticker wakes its thread.
 */
#include "common/AudioProbe.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/PortLink.h"
#include "stack/TonePlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

using namespace stack;
using namespace stack_test;

namespace {

constexpr int kRate = 8000;
// Samples in one 10 ms frame: 80 at 8000 Hz.
constexpr int kFrame = kRate / 100;

// A bridge whose mixing thread is stopped, so that each test mixes frames itself.
class AudioBridgeTest : public testing::Test {
protected:
    // One engine serves a whole suite. TickerPaceTest inherits this pair of functions, so
    // GoogleTest builds a second engine for it after the first has been deleted.
    static void SetUpTestSuite() { s_engine = new MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete s_engine;
        s_engine = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        bridge = std::make_unique<AudioBridge>(*s_engine, kRate);
        // From here on a frame is mixed only when the test calls mixFrame, which makes the sample
        // counts exact.
        bridge->stop();
    }
    // A port standing for a call, read back through its link.
    AudioBridge::PortId addProbe(std::shared_ptr<PortLink>* link)
    {
        *link = std::make_shared<PortLink>(kRate, 2000);
        return bridge->addLinkPort(*link, "probe");
    }
    // Takes out everything the bridge has put into the link so far, so the next drain returns
    // later frames only.
    static std::vector<int16_t> drain(PortLink& link)
    {
        std::vector<int16_t> out(static_cast<size_t>(link.availableFromBridge()));
        link.popFromBridge(out.data(), static_cast<int>(out.size()));
        return out;
    }
    // Advances the audio by frames * 10 ms: mix(50) is half a second, or 4000 samples at kRate.
    void mix(int frames)
    {
        for (int i = 0; i < frames; ++i)
            bridge->mixFrame();
    }
    QString path(const char* name) const { return m_dir.path() + "/" + name; }

    static MediaEngine* s_engine;
    QTemporaryDir m_dir;
    // Declared after m_dir and therefore destroyed before it, so the bridge is gone when the
    // directory with its files is removed.
    std::unique_ptr<AudioBridge> bridge;
};

MediaEngine* AudioBridgeTest::s_engine = nullptr;

} // namespace

TEST_F(AudioBridgeTest, ConnectionsAreOneWayAndMix)
{
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    // On for 1000 ms with no pause and repeated, so the tone sounds through the whole test.
    const auto low = bridge->addTone(TonePlayer({{500, 0, 1000, 0}}, true));
    const auto high = bridge->addTone(TonePlayer({{1500, 0, 1000, 0}}, true));
    ASSERT_TRUE(bridge->connect(low, probe));
    ASSERT_TRUE(bridge->connect(high, probe));
    EXPECT_TRUE(bridge->isConnected(low, probe));
    // Connecting low to probe does not create the opposite direction.
    EXPECT_FALSE(bridge->isConnected(probe, low));
    mix(50);
    auto heard = drain(*call);
    ASSERT_EQ(heard.size(), static_cast<size_t>(50 * kFrame));
    EXPECT_GT(toneAmplitude(heard, kRate, 500), 6000.0);
    EXPECT_GT(toneAmplitude(heard, kRate, 1500), 6000.0);

    ASSERT_TRUE(bridge->disconnect(high, probe));
    // The second call returns false because the connection is already gone.
    EXPECT_FALSE(bridge->disconnect(high, probe));
    mix(50);
    // The link was emptied before, so this holds only frames mixed after the disconnect: the low
    // tone goes on and the high one has vanished.
    heard = drain(*call);
    EXPECT_GT(toneAmplitude(heard, kRate, 500), 6000.0);
    EXPECT_LT(toneAmplitude(heard, kRate, 1500), 10.0);
}

TEST_F(AudioBridgeTest, LevelsAndMuteScaleWhatPassesThrough)
{
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    const auto tone = bridge->addTone(TonePlayer({{1000, 0, 1000, 0}}, true, 8000));
    ASSERT_TRUE(bridge->connect(tone, probe));
    struct Case {
        float input;
        float output;
        bool muted;
        double expected;
    };
    // The expected amplitude is 8000 * input * output, or 0 when muted. Case four doubles and then
    // halves the tone, 8000 * 2.0 * 0.5 = 8000, so the doubled signal must not be lost in between.
    for (const Case& c : {Case{1.0f, 1.0f, false, 8000}, Case{0.5f, 1.0f, false, 4000}, Case{1.0f, 0.25f, false, 2000},
                          Case{2.0f, 0.5f, false, 8000}, Case{1.0f, 1.0f, true, 0}}) {
        ASSERT_TRUE(bridge->setInputLevel(tone, c.input));
        ASSERT_TRUE(bridge->setOutputLevel(probe, c.output));
        ASSERT_TRUE(bridge->setMuted(tone, c.muted));
        // Starts the case with an empty link, so the amplitude is measured on 20 frames at the new
        // levels.
        drain(*call);
        mix(20);
        EXPECT_NEAR(toneAmplitude(drain(*call), kRate, 1000), c.expected, 150.0)
            << c.input << " " << c.output << " " << c.muted;
    }
    // These values are left over from the last case: muted, with an output level of 1.0.
    EXPECT_TRUE(bridge->isMuted(tone));
    EXPECT_FLOAT_EQ(bridge->outputLevel(probe), 1.0f);
    EXPECT_FALSE(bridge->setInputLevel(tone, -1.0f));
}

TEST_F(AudioBridgeTest, BadPortsAndDirectionsAreRefused)
{
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    const auto tone = bridge->addTone(TonePlayer::ringback());
    const auto recorder = bridge->addWavRecorder(path("r.wav"));
    // 99 is no port of this bridge, and the next line tries to connect a port to itself.
    EXPECT_FALSE(bridge->connect(probe, 99));
    EXPECT_FALSE(bridge->connect(probe, probe));
    EXPECT_FALSE(bridge->connect(probe, tone)); // a tone takes nothing
    EXPECT_FALSE(bridge->connect(recorder, probe)); // a recorder gives nothing
    EXPECT_FALSE(bridge->removePort(AudioBridge::SoundPort));
    // A file that cannot be opened is reported as NoPort when the port is added, not later while
    // mixing.
    EXPECT_EQ(bridge->addWavPlayer(path("missing.wav"), false), AudioBridge::NoPort);
    EXPECT_EQ(bridge->addWavRecorder(m_dir.path() + "/no/such/dir/r.wav"), AudioBridge::NoPort);
    // This 8000 Hz bridge refuses a 48000 Hz link, while the 16000 Hz bridges further down accept
    // 8000 Hz ones.
    EXPECT_EQ(bridge->addLinkPort(std::make_shared<PortLink>(48000), "wrong rate"), AudioBridge::NoPort);
    ASSERT_TRUE(bridge->connect(tone, probe));
    // Removing a port takes its connections with it, without a disconnect first.
    ASSERT_TRUE(bridge->removePort(tone));
    EXPECT_FALSE(bridge->isConnected(tone, probe));
    EXPECT_FALSE(bridge->hasPort(tone));
    // The refused additions left no port behind, and the removed tone is gone from the list.
    EXPECT_EQ(bridge->ports(), QList<AudioBridge::PortId>({AudioBridge::SoundPort, probe, recorder}));
}

TEST_F(AudioBridgeTest, RingbackReachesTheSoundDeviceAndNotTheCall)
{
    // A WAV file stands in for the speaker, so what would have been played can be read back.
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::wavPair(QString(), path("speaker.wav"))));
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    // The call listens to the sound port while ringback is played into it. This would carry the
    // ringback to the peer if playback leaked into capture.
    ASSERT_TRUE(bridge->connect(AudioBridge::SoundPort, probe));
    const auto ringback = bridge->addTone(TonePlayer::ringback(), "ringback");
    ASSERT_TRUE(bridge->connect(ringback, AudioBridge::SoundPort));
    mix(300); // 3 s: both tones of the cadence and the start of the next one
    // The device is closed before its file is read, so the recording is finished.
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::none()));

    int rate = 0;
    const auto heard = readWav(path("speaker.wav"), &rate);
    ASSERT_EQ(heard.size(), static_cast<size_t>(300 * kFrame));
    // 0-400 ms on, 400-600 off, 600-1000 on, 1000-3000 off.
    auto at = [&](int fromMs, int toMs, double f) {
        // Milliseconds become a start sample and a length: at(20, 380, f) starts at sample 160 and
        // covers 2880.
        return toneAmplitude(heard, rate, f, static_cast<size_t>(fromMs * kRate / 1000),
                             static_cast<size_t>((toMs - fromMs) * kRate / 1000));
    };
    // Both frequencies of the ringback must be there in the two bursts and missing in the pauses.
    // The windows stay 20 ms away from each change, so the edges do not blur the measure.
    for (double f : {400.0, 450.0}) {
        EXPECT_GT(at(20, 380, f), 3000.0);
        EXPECT_LT(at(420, 580, f), 10.0);
        EXPECT_GT(at(620, 980, f), 3000.0);
        EXPECT_LT(at(1020, 2980, f), 10.0);
    }
    EXPECT_LT(toneAmplitude(drain(*call), kRate, 400), 10.0);
}

TEST_F(AudioBridgeTest, ToneRewindStartsTheCadenceAgain)
{
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    // 100 ms of tone and 100 ms of pause, played once, so the cadence is over after 20 frames.
    const auto tone = bridge->addTone(TonePlayer({{700, 0, 100, 100}}, false));
    ASSERT_TRUE(bridge->connect(tone, probe));
    mix(30); // 300 ms: the one tone is over
    drain(*call);
    // Shows that the tone stays silent on its own; sound after the next step must come from the
    // rewind.
    mix(10);
    EXPECT_LT(toneAmplitude(drain(*call), kRate, 700), 10.0);
    ASSERT_TRUE(bridge->rewindTone(tone));
    mix(10);
    EXPECT_GT(toneAmplitude(drain(*call), kRate, 700), 6000.0);
}

TEST_F(AudioBridgeTest, WavPlayerCallsBackOnceAtTheEnd)
{
    // 0.3 s of tone at 16000 Hz, which the player has to convert to the bridge's 8000.
    ASSERT_TRUE(writeToneWav(path("beep.wav"), 16000, 800, 0.3)); // another rate than the bridge's
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    QList<AudioBridge::PortId> ended;
    const auto player = bridge->addWavPlayer(path("beep.wav"), false, [&](AudioBridge::PortId p) { ended << p; });
    ASSERT_NE(player, AudioBridge::NoPort);
    ASSERT_TRUE(bridge->connect(player, probe));
    // 200 ms of a 300 ms file, so no end may be reported yet.
    mix(20);
    bridge->processEvents();
    EXPECT_TRUE(ended.isEmpty());
    // 600 ms in total, well past the end of the file.
    mix(40);
    bridge->processEvents();
    // A second round of events must not report the same end again.
    bridge->processEvents();
    EXPECT_EQ(ended, QList<AudioBridge::PortId>({player}));
    const auto heard = drain(*call);
    // The tone fills the first 2400 samples, which are 300 ms at 8000 Hz. The silence is measured
    // from sample 2800, or 350 ms, leaving a margin around the end.
    EXPECT_GT(toneAmplitude(heard, kRate, 800, 0, kRate * 3 / 10), 6000.0);
    EXPECT_LT(toneAmplitude(heard, kRate, 800, kRate * 35 / 100), 10.0);
}

TEST_F(AudioBridgeTest, LoopingPlayerKeepsPlaying)
{
    ASSERT_TRUE(writeToneWav(path("loop.wav"), kRate, 600, 0.1));
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    bool ended = false;
    const auto player = bridge->addWavPlayer(path("loop.wav"), true, [&](AudioBridge::PortId) { ended = true; });
    ASSERT_TRUE(bridge->connect(player, probe));
    mix(50);
    bridge->processEvents();
    EXPECT_FALSE(ended);
    const auto heard = drain(*call);
    // Measures 400 samples from sample 3200, that is 400 to 450 ms. The file lasts 100 ms, so this
    // lies in its fifth pass.
    EXPECT_GT(toneAmplitude(heard, kRate, 600, kRate * 4 / 10, kRate / 20), 6000.0);
}

TEST_F(AudioBridgeTest, RecorderMixesItsSourcesIntoAValidWav)
{
    ASSERT_TRUE(writeToneWav(path("mic.wav"), kRate, 300, 1.0));
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::wavPair(path("mic.wav"), QString())));
    std::shared_ptr<PortLink> call;
    const auto probe = addProbe(&call);
    // One second of samples, as many as the 100 frames mixed below take from the link.
    std::vector<int16_t> remote(static_cast<size_t>(kRate));
    for (size_t i = 0; i < remote.size(); ++i)
        remote[i] = static_cast<int16_t>(5000 * std::sin(2 * M_PI * 1100 * i / kRate));
    call->pushToBridge(remote.data(), static_cast<int>(remote.size())); // what the peer "said"

    const auto recorder = bridge->addWavRecorder(path("rec.wav"));
    ASSERT_TRUE(bridge->connect(AudioBridge::SoundPort, recorder));
    ASSERT_TRUE(bridge->connect(probe, recorder));
    mix(100);
    // The recorder is removed before its file is opened, so the sizes in the header are final.
    bridge->removePort(recorder);

    QFile file(path("rec.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(44);
    EXPECT_TRUE(header.startsWith("RIFF"));
    EXPECT_EQ(header.mid(8, 8), QByteArray("WAVEfmt "));
    // The data size is 100 frames * 80 samples * 2 bytes = 16000. The RIFF size at offset 4 adds
    // the 36 header bytes that follow it, giving 16036.
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), static_cast<quint32>(100 * kFrame * 2));
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), static_cast<quint32>(36 + 100 * kFrame * 2));
    int rate = 0;
    const auto recorded = readWav(path("rec.wav"), &rate);
    EXPECT_EQ(rate, kRate);
    // The peer's second of tone waited in the link and was mixed from the first frame on.
    EXPECT_GT(toneAmplitude(recorded, rate, 300), 6000.0);
    EXPECT_GT(toneAmplitude(recorded, rate, 1100), 4000.0);
}

TEST_F(AudioBridgeTest, SoundDeviceEventsReportOpenAndClose)
{
    QList<bool> events;
    bridge->onSoundDeviceEvent = [&](bool opened) { events << opened; };
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::wavPair(QString(), path("a.wav"))));
    // Replacing an open device closes the old one first, which gives a false and then a true.
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::wavPair(QString(), path("b.wav"))));
    ASSERT_TRUE(bridge->setSoundDevice(SoundDevice::none()));
    EXPECT_FALSE(bridge->setSoundDevice(SoundDevice::wavPair(path("missing.wav"), QString())));
    EXPECT_FALSE(bridge->setSoundDevice(SoundDevice::soundCard("NoSuchDriver: no such card")));
    // After two failed attempts the bridge is still without a device, as before them.
    EXPECT_EQ(bridge->soundDevice().kind, SoundDevice::Kind::None);
    EXPECT_FALSE(bridge->soundDeviceOpen());
    // The expected list is a open, a closed, b open, b closed. The two failed openings add nothing
    // to it.
    bridge->processEvents();
    EXPECT_EQ(events, QList<bool>({true, false, true, false}));
}

TEST_F(AudioBridgeTest, MixingThreadRunsInRealTime)
{
    // A bridge of its own, since the fixture's has its mixing thread stopped.
    auto live = std::make_unique<AudioBridge>(*s_engine, kRate);
    auto link = std::make_shared<PortLink>(kRate, 5000);
    const auto probe = live->addLinkPort(link, "probe");
    ASSERT_TRUE(live->connect(live->addTone(TonePlayer({{1000, 0, 1000, 0}}, true)), probe));
    // The condition is never true, so this simply waits 500 ms while the thread mixes.
    waitUntil([] { return false; }, 500);
    // Stopped before counting, so the number of frames no longer changes.
    live->stop();
    // About 50 frames in 500 ms; generous bounds for a loaded machine.
    const int frames = link->availableFromBridge() / kFrame;
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 75);
}

namespace {

// count samples of a sine at rate, from sample offset on.
std::vector<int16_t> sine(int rate, double frequency, int count, int offset)
{
    // The offset goes into the phase, so blocks made with offsets 0, 80, 160 join into one
    // unbroken sine.
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * (offset + i) / rate));
    return out;
}

} // namespace

// An 8 kHz microphone file and an 8 kHz call on a bridge that prefers 16 kHz: the mix runs at
// 8 kHz and the call hears the file sample for sample, with no resampler between them. The
// 16 kHz recording of the speaker is converted once, at its port.
TEST_F(AudioBridgeTest, NarrowbandPortsMixAtTheirOwnRate)
{
    AudioBridge wide(*s_engine, 16000);
    // This bridge is separate from the fixture's and has to be stopped as well.
    wide.stop();
    const QString mic = path("mic.wav");
    const QString speaker = path("speaker.wav");
    ASSERT_TRUE(writeToneWav(mic, 8000, 700, 1.0));
    ASSERT_TRUE(wide.setSoundDevice(SoundDevice::wavPair(mic, speaker)));
    auto call = std::make_shared<PortLink>(8000, 2000);
    const auto callPort = wide.addLinkPort(call, "call");
    const auto tone = wide.addTone(TonePlayer({{1800, 0, 1000, 0}}, true));
    ASSERT_TRUE(wide.connect(AudioBridge::SoundPort, callPort));
    ASSERT_TRUE(wide.connect(callPort, AudioBridge::SoundPort));
    // The speaker gets the call at 1100 Hz and this tone at 1800 Hz; the call gets the microphone
    // file alone.
    ASSERT_TRUE(wide.connect(tone, AudioBridge::SoundPort));
    constexpr int kFrames = 50;
    for (int i = 0; i < kFrames; ++i) {
        const auto frame = sine(8000, 1100, 80, i * 80);
        // 80 samples are 10 ms at 8000 Hz, pushed before each mix so that the link has a full
        // frame ready.
        call->pushToBridge(frame.data(), 80);
        wide.mixFrame();
    }
    EXPECT_EQ(wide.clockRate(), 16000);
    // clockRate is the rate the bridge was given, mixingRate the one in use for the ports now
    // connected.
    EXPECT_EQ(wide.mixingRate(), 8000);
    int fileRate = 0;
    const auto played = readWav(mic, &fileRate);
    const auto heard = drain(*call);
    ASSERT_EQ(heard.size(), static_cast<size_t>(kFrames * 80));
    // Exact equality, not a tone measure: a resampler or a change of level on the way would alter
    // some samples.
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), played.begin()));

    ASSERT_TRUE(wide.setSoundDevice(SoundDevice::none()));
    int rate = 0;
    const auto recorded = readWav(speaker, &rate);
    EXPECT_EQ(rate, 16000);
    // The same 50 frames at 16000 Hz, where 10 ms are 160 samples: 8000 in all.
    EXPECT_EQ(recorded.size(), static_cast<size_t>(kFrames * 160));
    // Measured from sample 1600, which is 100 ms in, to leave out the start of the conversion.
    EXPECT_GT(toneAmplitude(recorded, rate, 1100, 1600), 7000.0);
    EXPECT_GT(toneAmplitude(recorded, rate, 1800, 1600), 7000.0);
    // A clean conversion: nothing mirrored above the narrow band.
    EXPECT_LT(toneAmplitude(recorded, rate, 8000 - 1100, 1600), 100.0);
}

// An 8 kHz call and a 16 kHz call with a 16 kHz player: the wideband connection sets the mix at
// 16 kHz, the narrowband call is converted at its port both ways and each side hears its tones.
TEST_F(AudioBridgeTest, MixedRatesCarryEveryTone)
{
    AudioBridge wide(*s_engine, 16000);
    wide.stop();
    ASSERT_TRUE(writeToneWav(path("music.wav"), 16000, 2500, 1.0));
    auto narrow = std::make_shared<PortLink>(8000, 2000);
    auto wideband = std::make_shared<PortLink>(16000, 2000);
    const auto narrowPort = wide.addLinkPort(narrow, "narrow");
    const auto widePort = wide.addLinkPort(wideband, "wide");
    const auto player = wide.addWavPlayer(path("music.wav"), true);
    ASSERT_NE(player, AudioBridge::NoPort);
    // The two calls hear each other, and the player goes to the wideband call alone.
    ASSERT_TRUE(wide.connect(narrowPort, widePort));
    ASSERT_TRUE(wide.connect(widePort, narrowPort));
    ASSERT_TRUE(wide.connect(player, widePort));
    constexpr int kFrames = 50;
    for (int i = 0; i < kFrames; ++i) {
        // Both blocks last 10 ms, 80 samples at 8000 Hz and 160 at 16000, so the two links keep in
        // step.
        const auto low = sine(8000, 600, 80, i * 80);
        const auto high = sine(16000, 1500, 160, i * 160);
        narrow->pushToBridge(low.data(), 80);
        wideband->pushToBridge(high.data(), 160);
        wide.mixFrame();
    }
    EXPECT_EQ(wide.mixingRate(), 16000);
    const auto atWide = drain(*wideband);
    const auto atNarrow = drain(*narrow);
    ASSERT_EQ(atWide.size(), static_cast<size_t>(kFrames * 160));
    ASSERT_EQ(atNarrow.size(), static_cast<size_t>(kFrames * 80));
    // Past the converters' first frame.
    EXPECT_GT(toneAmplitude(atWide, 16000, 600, 160), 7000.0);
    EXPECT_GT(toneAmplitude(atWide, 16000, 2500, 160), 7000.0);
    // 1500 Hz is what the wideband call sent itself, and it must not come back. The same holds for
    // 600 Hz on the narrowband side.
    EXPECT_LT(toneAmplitude(atWide, 16000, 1500, 160), 100.0);
    EXPECT_GT(toneAmplitude(atNarrow, 8000, 1500, 80), 7000.0);
    EXPECT_LT(toneAmplitude(atNarrow, 8000, 600, 80), 100.0);
}

namespace {

// The thread ids of this process.
std::set<QString> threadIds()
{
    // Linux keeps one directory per thread here, named after the thread's id.
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return {ids.begin(), ids.end()};
}

// How often a thread of this process gave up its processor, waiting or sleeping.
long voluntarySwitches(const QString& tid)
{
    // Returns -1 when the thread's file cannot be opened or lacks the counter, so a failure cannot
    // pass for a count of zero.
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Matched at the start of the line, because the file also has a nonvoluntary_ctxt_switches
        // line that contains the same words.
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return -1;
}

uint32_t ticksOf(MSTicker* ticker)
{
    // The ticker's own thread advances the count, so it is read under the ticker's lock.
    ms_mutex_lock(&ticker->lock);
    const uint32_t ticks = ticker->ticks;
    ms_mutex_unlock(&ticker->lock);
    return ticks;
}

} // namespace

// A ticker paced by setTickMs runs at its period and wakes its thread once a tick, not once
// every 10 ms: a call's audio threads cost mostly their wake-ups.
class TickerPaceTest : public AudioBridgeTest, public testing::WithParamInterface<int> {};

// Finds the thread the ticker started, lets it run for 40 ticks and compares how often it went to
// sleep with the ticks it made.
TEST_P(TickerPaceTest, ATickerWakesOnceATick)
{
    const int periodMs = GetParam();
    auto link = std::make_shared<PortLink>(kRate);
    MSFilter* source = createPortSource(s_engine->factory(), link);
    MSFilter* sink = createPortSink(s_engine->factory(), link);
    ASSERT_TRUE(source && sink);
    ms_filter_link(source, 0, sink, 0);
    // Taken just before the ticker is created, so the one id that is new afterwards belongs to its
    // thread. set_difference needs sorted input, which std::set provides.
    const std::set<QString> before = threadIds();
    const MSTickerParams params{MS_TICKER_PRIO_NORMAL, "pace test"};
    MSTicker* ticker = ms_ticker_new_with_params(&params);
    std::vector<QString> started;
    std::ranges::set_difference(threadIds(), before, std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u);
    // The period is set before the filters are attached, so the graph runs at it from its first
    // tick.
    setTickMs(ticker, periodMs);
    ms_ticker_attach(ticker, source);
    // Five ticks pass before anything is measured, which keeps the start out of the count.
    const uint32_t settled = ticksOf(ticker) + 5;
    ASSERT_TRUE(waitUntil([&] { return ticksOf(ticker) >= settled; }, 5000));

    const uint32_t ticks0 = ticksOf(ticker);
    const long switches0 = voluntarySwitches(started.front());
    // 40 ticks take about 400, 800 or 1600 ms for the three periods, well within the limit of 10
    // s.
    ASSERT_TRUE(waitUntil([&] { return ticksOf(ticker) >= ticks0 + 40; }, 10000));
    const long switches = voluntarySwitches(started.front()) - switches0;
    // Counted again because the polling may notice the 40th tick late; the limit below grows with
    // the real number.
    const uint32_t ticks = ticksOf(ticker) - ticks0;
    // Taken down in reverse order: the graph leaves the ticker first, then the ticker goes, and
    // the filters are unlinked before they are destroyed.
    ms_ticker_detach(ticker, source);
    ms_ticker_destroy(ticker);
    ms_filter_unlink(source, 0, sink, 0);
    ms_filter_destroy(source);
    ms_filter_destroy(sink);

    // The thread slept about once a tick (late ticks, run back to back, not at all): twice as
    // often is mediastreamer2's own wait, 10 ms at a time.
    EXPECT_GE(switches0, 0);
    // A quarter more than the ticks plus two: 40 ticks allow 40 * 5 / 4 + 2 = 52 sleeps. Waiting
    // 10 ms at a time would take about 80 at a period of 20 ms and 160 at 40 ms.
    EXPECT_LE(switches, static_cast<long>(ticks) * 5 / 4 + 2) << ticks << " ticks";
}

// 10 ms equals mediastreamer2's own wait; the two longer periods are the ones where extra wake-ups
// would show.
INSTANTIATE_TEST_SUITE_P(Periods, TickerPaceTest, testing::Values(10, 20, 40));
