// The sound device path of the bridge: its clock against the calls' clocks, the echo canceller
// between a card's playback and capture, cards opened at need and switched, and their events.
#include "common/AudioProbe.h"
#include "common/StackFixture.h"
#include "common/TestSoundCard.h"

#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/PortLink.h"
#include "stack/TonePlayer.h"
#include "stack/WavFile.h"

#include <mediastreamer2/msticker.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace stack;
using namespace stack_test;

namespace {

class SoundDeviceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_engine = new MediaEngine(); }
    static void TearDownTestSuite()
    {
        delete s_engine;
        s_engine = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.path() + "/" + name; }
    static std::shared_ptr<TestSoundCard> card(const char* name, TestSoundCard::Options options = {})
    {
        return TestSoundCard::add(s_engine->factory(), QString::fromLatin1(name), options);
    }
    static std::vector<int16_t> drain(PortLink& link)
    {
        std::vector<int16_t> out(static_cast<size_t>(link.availableFromBridge()));
        link.popFromBridge(out.data(), static_cast<int>(out.size()));
        return out;
    }

    static MediaEngine* s_engine;
    QTemporaryDir m_dir;
};

MediaEngine* SoundDeviceTest::s_engine = nullptr;

// Records device events in order, from whatever thread delivers them.
struct EventLog {
    std::mutex mutex;
    std::vector<SoundDeviceEvent> events;
    void attach(AudioBridge& bridge)
    {
        bridge.onDeviceEvent = [this](SoundDeviceEvent e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
    std::vector<SoundDeviceEvent> take(AudioBridge& bridge)
    {
        bridge.processEvents();
        std::lock_guard lock(mutex);
        std::vector<SoundDeviceEvent> out;
        out.swap(events);
        return out;
    }
};

using E = SoundDeviceEvent;

struct DriftCase {
    const char* name;
    double bridgeSpeed; // the device's clock against the call's
};
std::ostream& operator<<(std::ostream& out, const DriftCase& c) { return out << c.name; }

class SoundDeviceDriftTest : public SoundDeviceTest, public testing::WithParamInterface<DriftCase> {};

} // namespace

// Ten minutes of a call whose far end sends back what it gets, simulated frame by frame: the
// device's clock runs off the call's, and the delay from the microphone to the speaker stays
// where it started.
TEST_P(SoundDeviceDriftTest, DelayStaysBoundedOverTenMinutes)
{
    constexpr int kRate = 8000;
    constexpr int kFrame = kRate / 100;
    constexpr int kSeconds = 600;
    {
        // One click a second, looping.
        std::vector<int16_t> mic(kRate, 0);
        std::fill(mic.begin(), mic.begin() + 10, int16_t(20000));
        stack::WavWriter writer;
        ASSERT_TRUE(writer.open(path("clicks.wav"), kRate));
        writer.write(mic.data(), kRate);
        writer.close();
    }
    AudioBridge bridge(*s_engine, kRate);
    bridge.stop();
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::wavPair(path("clicks.wav"), path("speaker.wav"))));
    auto link = std::make_shared<PortLink>(kRate);
    const auto call = bridge.addLinkPort(link, "call");
    ASSERT_TRUE(bridge.connect(AudioBridge::SoundPort, call));
    ASSERT_TRUE(bridge.connect(call, AudioBridge::SoundPort));

    const double bridgePeriod = 1.0 / (100.0 * GetParam().bridgeSpeed);
    const double streamPeriod = 0.01;
    double nextBridge = 0.0;
    double nextStream = streamPeriod / 2;
    std::vector<int16_t> frame(kFrame);
    while (nextStream < kSeconds) {
        if (nextBridge <= nextStream) {
            bridge.mixFrame();
            nextBridge += bridgePeriod;
        } else {
            // The stream's ticker: encoder input out, decoder output (the echo) in.
            link->pullFromBridge(frame.data(), kFrame);
            link->pushToBridge(frame.data(), kFrame);
            nextStream += streamPeriod;
        }
    }
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::none()));

    int rate = 0;
    const auto heard = readWav(path("speaker.wav"), &rate);
    std::vector<int> delays; // in samples, of each click after the first two seconds
    for (size_t i = 1; i < heard.size(); ++i)
        if (heard[i] > 10000 && heard[i - 1] <= 10000 && i > size_t(2 * kRate))
            delays.push_back(int(i % kRate));
    ASSERT_GE(delays.size(), size_t(kSeconds * 0.99 - 3)) << GetParam().name;
    const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_LE(*high - *low, 60 * kRate / 1000) << GetParam().name << ": from " << *low << " to " << *high;
    EXPECT_LE(delays.back() - delays.front(), 60 * kRate / 1000) << GetParam().name;
    EXPECT_LT(*high, 100 * kRate / 1000) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, SoundDeviceDriftTest,
    testing::Values(DriftCase{"device faster", 1.005}, DriftCase{"device slower", 0.995}, DriftCase{"same clock", 1.0}),
    [](const auto& info) {
        return std::string(info.param.bridgeSpeed > 1.0 ? "Faster" : info.param.bridgeSpeed < 1.0 ? "Slower" : "Same");
    });

// A tone played out and heard back in the capture at -6 dB: what the far end gets, with each echo
// mode (the three bridges run side by side); then, the tone over, a voice of the near end gets
// through.
TEST_F(SoundDeviceTest, EchoCancellerRemovesThePlayedToneFromTheCapture)
{
    struct Case {
        EchoMode mode;
        double maxRatio; // of the echo the far end hears to the echo on the card
        double minRatio;
    };
    const std::vector<Case> cases
        = {{EchoMode::Off, 1.2, 0.8}, {EchoMode::Software, 0.1, 0.0}, {EchoMode::Hardware, 1.2, 0.8}};
    struct Rig {
        std::shared_ptr<TestSoundCard> loop;
        std::unique_ptr<AudioBridge> bridge;
        std::shared_ptr<PortLink> farEnd;
        AudioBridge::PortId tone;
    };
    std::vector<Rig> rigs;
    for (const Case& c : cases) {
        Rig rig;
        rig.loop = card(("echo " + std::to_string(rigs.size())).c_str(), {16000, 1.0, 0.5f, 20});
        rig.bridge = std::make_unique<AudioBridge>(*s_engine, 16000);
        rig.bridge->setProcessing({c.mode, 200, false});
        ASSERT_TRUE(rig.bridge->setSoundDevice(SoundDevice::soundCard(rig.loop->id())));
        rig.farEnd = std::make_shared<PortLink>(16000, 10000);
        const auto call = rig.bridge->addLinkPort(rig.farEnd, "far end");
        rig.tone = rig.bridge->addTone(TonePlayer({{1000, 0, 1000, 0}}, true, 8000));
        ASSERT_TRUE(rig.bridge->connect(rig.tone, AudioBridge::SoundPort));
        ASSERT_TRUE(rig.bridge->connect(AudioBridge::SoundPort, call));
        EXPECT_EQ(rig.bridge->echoCanceller().isEmpty(), c.mode != EchoMode::Software);
        rigs.push_back(std::move(rig));
    }
    waitUntil([] { return false; }, 2500);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto heard = drain(*rigs[i].farEnd);
        const auto played = rigs[i].loop->takePlayed();
        ASSERT_GT(heard.size(), size_t(16000));
        ASSERT_GT(played.size(), size_t(16000));
        const double echoOnCard = 0.5 * toneAmplitude(played, 16000, 1000, played.size() - 8000);
        const double echo = toneAmplitude(heard, 16000, 1000, heard.size() - 8000);
        EXPECT_GT(echoOnCard, 3000.0);
        // A block of silence in either window (a tick that came too late carries none) lowers
        // that window's level: said with a failure, so that one under load tells its cause.
        const auto silentBlocks = [](const std::vector<int16_t>& samples) {
            int silent = 0;
            for (size_t at = samples.size() - 8000; at + 160 <= samples.size(); at += 160)
                silent += std::all_of(samples.begin() + long(at), samples.begin() + long(at + 160),
                                      [](int16_t v) { return v == 0; });
            return silent;
        };
        const auto said = [&] {
            return "mode " + std::to_string(int(cases[i].mode)) + ", silent 10 ms blocks heard "
                + std::to_string(silentBlocks(heard)) + ", played " + std::to_string(silentBlocks(played));
        };
        EXPECT_LE(echo, cases[i].maxRatio * echoOnCard) << said();
        EXPECT_GE(echo, cases[i].minRatio * echoOnCard) << said();
        ASSERT_TRUE(rigs[i].bridge->setMuted(rigs[i].tone, true));
        rigs[i].loop->setVoice(1700, 4000);
    }
    waitUntil([] { return false; }, 1000);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto heard = drain(*rigs[i].farEnd);
        ASSERT_GT(heard.size(), size_t(8000));
        // Not muted: the canceller's noise suppression takes some of a tone this steady, far less
        // than it takes of the echo.
        const std::vector<int16_t> last(heard.end() - 8000, heard.end());
        EXPECT_GT(peakToneAmplitude(last, 16000, 1700, 100), cases[i].mode == EchoMode::Software ? 800.0 : 3600.0)
            << int(cases[i].mode);
        rigs[i].bridge->disconnectAll(AudioBridge::SoundPort);
    }
}

// The card opens when the first port joins port 0 and closes after the last leaves; its playback
// then clocks the bridge, which otherwise ticks only while something is connected.
TEST_F(SoundDeviceTest, CardOpensAtNeedAndClocksTheBridge)
{
    const auto a = card("need", {8000});
    AudioBridge bridge(*s_engine, 8000);
    EventLog log;
    log.attach(bridge);
    EXPECT_FALSE(bridge.ownClockRunning());
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::soundCard(a->id())));
    EXPECT_FALSE(bridge.soundCardOpen());
    EXPECT_EQ(a->opened(), 0);
    auto probe = std::make_shared<PortLink>(8000, 5000);
    const auto call = bridge.addLinkPort(probe, "call");
    const auto tone = bridge.addTone(TonePlayer({{700, 0, 1000, 0}}, true));
    ASSERT_TRUE(bridge.connect(tone, call));
    EXPECT_TRUE(bridge.ownClockRunning());
    EXPECT_FALSE(bridge.soundCardOpen());

    ASSERT_TRUE(bridge.connect(call, AudioBridge::SoundPort));
    EXPECT_TRUE(bridge.soundCardOpen());
    EXPECT_FALSE(bridge.ownClockRunning());
    drain(*probe);
    waitUntil([] { return false; }, 500);
    // Mixed on the card's ticker: about 50 frames in 500 ms.
    const auto heard = drain(*probe);
    EXPECT_GE(heard.size(), size_t(25 * 80));
    EXPECT_LE(heard.size(), size_t(75 * 80));
    EXPECT_GT(toneAmplitude(heard, 8000, 700), 6000);

    ASSERT_TRUE(bridge.disconnect(call, AudioBridge::SoundPort));
    EXPECT_FALSE(bridge.soundCardOpen());
    EXPECT_TRUE(bridge.ownClockRunning());
    bridge.disconnectAll(call);
    EXPECT_FALSE(bridge.ownClockRunning());
    EXPECT_EQ(log.take(bridge), (std::vector<E>{E::WillOpen, E::Opened, E::WillClose, E::Closed}));
}

// Cards whose capture runs 0.4 % fast, or delivers a second at a time, each with a call on the
// bridge: the call hears the card's 1 kHz tone without gaps once the first burst is in, and the
// card plays the bridge's tone all along, at its pitch (the two run side by side, in real
// time). The capture's pitch is proven to 0.1 % in simulated time (DriftQueueTest): here the
// card's two tickers jitter as the machine's load has them, and the fit takes seconds longer.
TEST_F(SoundDeviceTest, ALateOrBurstyCaptureNeitherStarvesTheCallNorThePlayback)
{
    struct Case {
        const char* name;
        TestSoundCard::Options options;
        double heardFromS; // start-up: what the call hears is judged from then on
    };
    const Case cases[] = {
        {"fast", {16000, 1.004, 0.0f, 0, 0, 1000}, 1.0},
        {"bursty", {16000, 1.0, 0.0f, 0, 1000, 1000}, 3.5},
    };
    struct Rig {
        std::shared_ptr<TestSoundCard> card;
        std::unique_ptr<AudioBridge> bridge;
        std::shared_ptr<PortLink> call;
    };
    std::vector<Rig> rigs;
    for (const Case& c : cases) {
        Rig rig;
        rig.card = card((std::string("clock ") + c.name).c_str(), c.options);
        rig.bridge = std::make_unique<AudioBridge>(*s_engine, 16000);
        ASSERT_TRUE(rig.bridge->setSoundDevice(SoundDevice::soundCard(rig.card->id())));
        rig.call = std::make_shared<PortLink>(16000, 10000);
        const auto call = rig.bridge->addLinkPort(rig.call, "call");
        ASSERT_TRUE(rig.bridge->connect(AudioBridge::SoundPort, call));
        ASSERT_TRUE(rig.bridge->connect(rig.bridge->addTone(TonePlayer({{700, 0, 1000, 0}}, true, 8000)),
                                        AudioBridge::SoundPort));
        rigs.push_back(std::move(rig));
    }
    waitUntil([] { return false; }, 6000);
    for (size_t i = 0; i < rigs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        rigs[i].bridge->disconnectAll(AudioBridge::SoundPort);
        const auto heard = drain(*rigs[i].call);
        const auto played = rigs[i].card->takePlayed();
        ASSERT_GT(heard.size(), size_t(16000 * 5));
        ASSERT_GT(played.size(), size_t(16000 * 5));
        const PitchBlocks call = judgePitch(heard, 16000, 1000, 8000, 0.001, size_t(16000 * cases[i].heardFromS));
        EXPECT_EQ(call.silent, 0);
        EXPECT_GE(call.nearest, call.blocks * 9 / 10) << "worst " << call.worst * 100 << " %";
        const PitchBlocks playback = judgePitch(played, 16000, 700, 8000, 0.001, 16000 / 2);
        EXPECT_EQ(playback.silent, 0);
        EXPECT_EQ(playback.within, playback.blocks);
        std::cout << "[ card     ] " << cases[i].name << ": the call heard " << call.blocks << " blocks, "
                  << 100.0 * call.within / std::max(1, call.blocks) << " % within 0.1 %, worst " << call.worst * 100
                  << " %; the card played " << playback.blocks << " blocks, " << playback.silent << " silent\n";
    }
}

// A card that cannot be opened is reported, and the bridge's clock keeps the call going.
TEST_F(SoundDeviceTest, ACardThatCannotOpenIsReportedWhileTheCallGoesOn)
{
    TestSoundCard::Options broken;
    broken.failsToOpen = true;
    const auto a = card("broken", broken);
    AudioBridge bridge(*s_engine, 8000);
    EventLog log;
    log.attach(bridge);
    std::mutex mutex;
    std::vector<SoundDeviceError> errors;
    bridge.onDeviceError = [&](const SoundDeviceError& e) {
        std::lock_guard lock(mutex);
        errors.push_back(e);
    };
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::soundCard(a->id())));
    auto probe = std::make_shared<PortLink>(8000, 5000);
    const auto call = bridge.addLinkPort(probe, "call");
    ASSERT_TRUE(bridge.connect(bridge.addTone(TonePlayer({{700, 0, 1000, 0}}, true)), call));
    ASSERT_TRUE(bridge.connect(call, AudioBridge::SoundPort));
    ASSERT_TRUE(bridge.connect(AudioBridge::SoundPort, call));
    EXPECT_FALSE(bridge.soundCardOpen());
    EXPECT_TRUE(bridge.ownClockRunning());
    EXPECT_TRUE(waitUntil([&] { return probe->availableFromBridge() >= 30 * 80; }, 3000));
    EXPECT_GT(toneAmplitude(drain(*probe), 8000, 700), 6000);
    EXPECT_EQ(log.take(bridge), (std::vector<E>{E::WillOpen, E::Closed, E::WillOpen, E::Closed}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 2u); // one for each connection that wanted the card
    EXPECT_EQ(errors.front().kind, SoundDeviceError::Kind::OpenFailed);
    EXPECT_EQ(errors.front().card, a->id());
}

// A call's stream may share the card's playback ticker only where that ticker paces the bridge:
// a card that is there, without the echo canceller that puts capture and playback on one ticker.
// While held, it is one ticker, and the card's playback runs on it once the card opens.
TEST_F(SoundDeviceTest, CallsShareTheCardsPlaybackTickerOnlyWhereItPacesTheBridge)
{
    const auto a = card("shared", {8000});
    SoundProcessing echo;
    echo.echo = EchoMode::Software;
    const struct Case {
        const char* name;
        SoundDevice device;
        SoundProcessing processing;
        bool shared;
    } cases[] = {
        {"a card", SoundDevice::soundCard(a->id()), {}, true},
        {"no device", SoundDevice::none(), {}, false},
        {"a WAV pair", SoundDevice::wavPair(QString(), path("speaker.wav")), {}, false},
        {"a card that is not there", SoundDevice::soundCard("Test: gone"), {}, false},
        {"a card with the echo canceller", SoundDevice::soundCard(a->id()), echo, false},
    };
    for (const Case& c : cases) {
        AudioBridge bridge(*s_engine, 8000);
        bridge.setProcessing(c.processing);
        (void)bridge.setSoundDevice(c.device);
        const auto ticker = bridge.streamTicker();
        EXPECT_EQ(ticker != nullptr, c.shared) << c.name;
        if (!ticker)
            continue;
        EXPECT_EQ(bridge.streamTicker(), ticker) << c.name;
        EXPECT_EQ(ticker->interval, 20) << c.name;
        const auto call = bridge.addLinkPort(std::make_shared<PortLink>(8000, 5000), "call");
        ASSERT_TRUE(bridge.connect(call, AudioBridge::SoundPort));
        ASSERT_TRUE(bridge.soundCardOpen()) << c.name;
        EXPECT_EQ(bctbx_list_size(ticker->execution_list), size_t(1)) << c.name; // the card's playback
        bridge.disconnectAll(call);
        EXPECT_EQ(bctbx_list_size(ticker->execution_list), size_t(0)) << c.name;
    }
}

// Capture and playback on separate cards; the playback card switched, and the loudspeaker route
// taken, while the port stays joined: the audio goes on on the new card.
TEST_F(SoundDeviceTest, PlaybackSwitchesWhileInUse)
{
    const auto mic = card("mic", {});
    const auto earpiece = card("earpiece", {});
    const auto headset = card("headset", {});
    const auto speaker = card("speaker", {});
    AudioBridge bridge(*s_engine, 16000);
    EventLog log;
    log.attach(bridge);
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::soundCards(mic->id(), earpiece->id(), speaker->id())));
    const auto tone = bridge.addTone(TonePlayer({{900, 0, 1000, 0}}, true));
    ASSERT_TRUE(bridge.connect(tone, AudioBridge::SoundPort));
    const auto playsTone = [](const std::shared_ptr<TestSoundCard>& c) {
        return waitUntil([&] { return toneAmplitude(c->takePlayed(), 16000, 900) > 6000; }, 2000);
    };
    EXPECT_TRUE(playsTone(earpiece));
    EXPECT_EQ(mic->opened(), 1);

    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::soundCards(mic->id(), headset->id(), speaker->id())));
    EXPECT_TRUE(bridge.soundCardOpen());
    EXPECT_TRUE(bridge.isConnected(tone, AudioBridge::SoundPort));
    EXPECT_TRUE(playsTone(headset));
    earpiece->takePlayed();

    bridge.setLoudspeaker(true);
    EXPECT_TRUE(bridge.loudspeaker());
    EXPECT_TRUE(playsTone(speaker));
    headset->takePlayed();
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(headset->takePlayed().empty());
    EXPECT_TRUE(earpiece->takePlayed().empty());

    EXPECT_FALSE(bridge.setSoundDevice(SoundDevice::soundCards(mic->id(), "Test: no such card")));
    EXPECT_FALSE(bridge.soundCardOpen());
    EXPECT_EQ(log.take(bridge),
              (std::vector<E>{E::WillOpen, E::Opened, E::WillClose, E::Closed, E::WillOpen, E::Opened, E::WillClose,
                              E::Closed, E::WillOpen, E::Opened, E::WillClose, E::Closed}));
}

// Events go to the dispatcher as they happen (the endpoint posts them onto its thread); what
// came before it was set goes first.
TEST_F(SoundDeviceTest, EventsReachTheDispatcherInOrder)
{
    ASSERT_TRUE(writeToneWav(path("beep.wav"), 8000, 800, 0.1));
    AudioBridge bridge(*s_engine, 8000);
    EventLog log;
    log.attach(bridge);
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::wavPair(QString(), path("out.wav"))));
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    bridge.setEventDispatcher([&](std::function<void()> fn) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(fn));
        return true;
    });
    std::atomic<int> ended{0};
    const auto player = bridge.addWavPlayer(path("beep.wav"), false, [&](AudioBridge::PortId) { ++ended; });
    ASSERT_TRUE(bridge.connect(player, AudioBridge::SoundPort));
    const auto run = [&] {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(posted);
        }
        for (auto& fn : now)
            fn();
        return ended.load() > 0;
    };
    EXPECT_TRUE(waitUntil(run, 2000));
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::none()));
    run();
    EXPECT_EQ(ended.load(), 1);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.events, (std::vector<E>{E::WillOpen, E::Opened, E::WillClose, E::Closed}));
}

// Given to an endpoint, the bridge's events arrive on the stack's thread without anyone calling
// processEvents(): the device's and the end of a WAV.
TEST_F(SoundDeviceTest, EndpointDeliversTheBridgeEventsOnItsThread)
{
    ASSERT_TRUE(writeToneWav(path("beep.wav"), 8000, 800, 0.1));
    AudioBridge bridge(*s_engine, 8000); // outlives the endpoint
    stack::EndpointConfig config;
    config.echoMode = EchoMode::Software;
    config.echoTailMs = 120;
    auto endpoint = std::make_unique<stack::Endpoint>(config);
    ASSERT_EQ(endpoint->start(), stack::Status::Success);
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> seen; // what, on the stack thread
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        seen.emplace_back(what, endpoint->loop().isLoopThread());
    };
    bridge.onDeviceEvent = [&](SoundDeviceEvent e) { note(e == E::Opened ? "opened" : "other"); };
    endpoint->setAudioBridge(&bridge);
    EXPECT_EQ(bridge.processing().echo, EchoMode::Software);
    EXPECT_EQ(bridge.processing().echoTailMs, 120);
    ASSERT_TRUE(bridge.setSoundDevice(SoundDevice::wavPair(QString(), path("out.wav"))));
    const auto player = bridge.addWavPlayer(path("beep.wav"), false, [&](AudioBridge::PortId) { note("ended"); });
    ASSERT_TRUE(bridge.connect(player, AudioBridge::SoundPort));
    EXPECT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return seen.size() >= 3;
        },
        3000));
    endpoint->destroy(stack::DestroyMode::Offline);
    endpoint.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"other", true}, {"opened", true}, {"ended", true}}));
}
