// Ringback, the ringing flag and one-shot WAV playback on the engine's bridge.
#include "EngineCalls.h"
#include "platform/Bundle.h"

#include <QSemaphore>

namespace sip_test {
namespace {

// These tests drive the engine's ringback, ring flag and WAV playback and check the outcome on its
// audio bridge, in the log and in the recorded local output. The engine has to be started first,
// since the ringback slot and the bridge are taken from it. Ringback is one tone port that start
// and stop connect to and disconnect from the sound port. A WAV file gets a player port of its own
// instead, which goes away once the core thread has handled the file's end.
class SipSounds : public EngineCalls {
protected:
    // The list is a snapshot of the bridge's ports, so a test waiting for a player to go must call
    // this again.
    QList<int> players() const
    {
        QList<int> found;
        auto* bridge = boot->sipManager()->audioBridge();
        for (const int port : bridge->ports())
            if (bridge->kind(port) == stack::AudioBridge::PortKind::WavPlayer)
                found << port;
        return found;
    }
};

TEST_F(SipSounds, TwoRingbackStartsConnectTheToneOnce)
{
    startEngine();
    sip::SIP& sip = engine();
    auto* bridge = sip.audioBridge();
    // Kept in a local because the slot reads -1 after sip_ring_deinit, while the last check still
    // needs the old port number.
    const int tone = sip.ringbackSlot();
    ASSERT_GE(tone, 0);
    sip.sip_ring_stop();
    EXPECT_FALSE(sip.ringbackOn());
    sip.sip_ringback_start();
    // The second start must not stack on the first: the single sip_ring_stop below has to clear
    // the flag and break the connection.
    sip.sip_ringback_start();
    EXPECT_TRUE(log.contains("sip_ringback_start -> ringback_on==YES"));
    EXPECT_TRUE(sip.ringbackOn());
    EXPECT_TRUE(bridge->isConnected(tone, stack::AudioBridge::SoundPort));
    sip.sip_ring_stop();
    EXPECT_FALSE(sip.ringbackOn());
    EXPECT_FALSE(bridge->isConnected(tone, stack::AudioBridge::SoundPort));

    sip.sip_ring_start();
    sip.sip_ring_start(true);
    EXPECT_TRUE(log.contains("sip_ring_start->ringON==YES"));
    EXPECT_TRUE(sip.ringOn());
    sip.sip_ring_stop();
    EXPECT_FALSE(sip.ringOn());

    sip.sip_ring_deinit();
    EXPECT_EQ(sip.ringbackSlot(), -1);
    EXPECT_FALSE(bridge->hasPort(tone));
}

TEST_F(SipSounds, ARestartedStackRingsBackAgain)
{
    startEngine();
    engine().sip_ringback_start();
    engine().stop();
    EXPECT_FALSE(engine().ringbackOn());
    ASSERT_TRUE(engine().start());
    // The slot is read afresh after the restart, as the number from before the stop need not hold.
    ASSERT_GE(engine().ringbackSlot(), 0);
    engine().sip_ringback_start();
    EXPECT_TRUE(engine().audioBridge()->isConnected(engine().ringbackSlot(), stack::AudioBridge::SoundPort));
    engine().sip_ring_stop();
}

TEST_F(SipSounds, RingbackCadenceIsHeardOnTheLocalOutput)
{
    startWithAccount();
    engine().sip_ringback_start();
    // One cycle is 400 ms on, 200 off, 400 on and 2000 off, 3000 ms in all, so 3600 ms takes in
    // both gaps and reaches the next burst.
    stack_test::runFor(3600, {});
    engine().sip_ring_stop();
    int rate = 0;
    const auto heard = engineHeard(&rate);
    ASSERT_GT(rate, 0);
    // 20 ms windows: on where both frequencies are there, then the lengths of the on and off runs.
    const size_t window = size_t(rate) / 50;
    std::vector<bool> on;
    for (size_t from = 0; from + window <= heard.size(); from += window)
        on.push_back(stack_test::toneAmplitude(heard, rate, 400, from, window) > 1000
                     && stack_test::toneAmplitude(heard, rate, 450, from, window) > 1000);
    std::vector<std::pair<bool, int>> runs;
    for (const bool value : on) {
        if (runs.empty() || runs.back().first != value)
            runs.push_back({value, 0});
        // Each window adds its 20 ms to the current run, so 20 windows in a row with both tones
        // make a 400 ms burst.
        runs.back().second += 20;
    }
    // The first and last runs are cut by the start and the stop of the recording.
    ASSERT_GE(runs.size(), 5u);
    std::vector<int> onRuns, offRuns;
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        (runs[i].first ? onRuns : offRuns).push_back(runs[i].second);
    ASSERT_FALSE(onRuns.empty());
    for (const int ms : onRuns)
        EXPECT_NEAR(ms, 400, 60);
    const bool shortGap = std::any_of(offRuns.begin(), offRuns.end(), [](int ms) { return std::abs(ms - 200) <= 60; });
    const bool longGap = std::any_of(offRuns.begin(), offRuns.end(), [](int ms) { return std::abs(ms - 2000) <= 80; });
    EXPECT_TRUE(shortGap && longGap);
}

TEST_F(SipSounds, WavePlayEndsByDestroyingItsPlayerOnTheCoreThread)
{
    startEngine();
    const QString own = dir.filePath(QStringLiteral("own.wav"));
    ASSERT_TRUE(stack_test::writeToneWav(own, 8000, 700, 0.3));
    ASSERT_FALSE(sip::SIP::bundleSound(QStringLiteral("beepbeep1s")).isEmpty());

    // The core thread is kept busy until both files ended: their players must wait for it.
    QSemaphore release;
    // Queued, the call returns here at once, and the core thread then sits in acquire() until
    // release() below.
    QMetaObject::invokeMethod(
        engine().sipCoreThread()->context(), [&] { release.acquire(); }, Qt::QueuedConnection);
    engine().sip_wave_play(QStringLiteral("beepbeep1s"));
    engine().sip_wave_play(own);
    EXPECT_TRUE(log.contains(QStringLiteral("sip_wave_play no %1").arg(own)));
    const QList<int> playing = players();
    ASSERT_EQ(playing.size(), 2);
    for (const int port : playing)
        EXPECT_TRUE(engine().audioBridge()->isConnected(port, stack::AudioBridge::SoundPort));
    EXPECT_TRUE(stack_test::waitUntil([&] { return logged(QStringLiteral("SIP_wave_play_callback")) == 2; }, kWaitMs));
    EXPECT_EQ(players().size(), 2);
    release.release();
    EXPECT_TRUE(stack_test::waitUntil([&] { return players().isEmpty(); }, kWaitMs));
    EXPECT_EQ(logged(QStringLiteral("player destroyed OK")), 2);

    // A file that is not there must fail with a log line and leave no player port behind.
    engine().sip_wave_play(dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_GT(logged(QStringLiteral("falied to pjsua_player_create")), 0);
    EXPECT_TRUE(players().isEmpty());
}

} // namespace
} // namespace sip_test
