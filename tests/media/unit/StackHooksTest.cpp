// The hooks our media module sets on the stack: the capture path without noise reduction, and
// the thread the audio session starts on.
#include "common/AudioProbe.h"
#include "common/TestSoundCard.h"
#include "media/AudioSessionLoop.h"
#include "media/MediaBoot.h"
#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"
#include "stack/TonePlayer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

// The bool is the txNoiseReduction value under test, and the suite runs once with each value.
class NoiseReduction : public testing::TestWithParam<bool> {};

TEST_P(NoiseReduction, OffIsLoggedWhenTheCapturePathIsBuilt)
{
    stack::MediaEngine engine;
    const auto card = stack_test::TestSoundCard::add(engine.factory(), "noise reduction", {});
    // The capture starts before the bridge exists, so lines logged while the audio path is built
    // are in it.
    testing_support::LogCapture log;
    stack::AudioBridge bridge(engine, 16000);
    stack::SoundProcessing processing;
    processing.txNoiseReduction = GetParam();
    bridge.setProcessing(processing);
    ASSERT_TRUE(bridge.setSoundDevice(stack::SoundDevice::soundCard(card->id())));
    const auto tone = bridge.addTone(stack::TonePlayer({{1000, 0, 1000, 0}}, true, 8000));
    ASSERT_TRUE(bridge.connect(tone, stack::AudioBridge::SoundPort));
    // The log is read only once the card has been opened. Without this wait the On case could pass
    // merely because no capture path existed yet.
    EXPECT_TRUE(stack_test::waitUntil([&] { return card->opened() > 0; }, 5000));
    EXPECT_EQ(log.contains(QStringLiteral("Disabled TX noise reduction")), !GetParam());
}

INSTANTIATE_TEST_SUITE_P(Setting, NoiseReduction, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST(AudioSessionLoop, StartsOnTheGivenLoopElseWhereTheEngineStarts)
{
    media::MediaBoot::install();
    {
        // No run loop has been set at this point, so the session must start on the thread that
        // creates the engine.
        stack::MediaEngine engine;
        EXPECT_EQ(media::audioSessionThread(), QThread::currentThread());
    }
    QThread loop;
    loop.setObjectName("SoundThread");
    loop.start();
    // Only the thread this object lives in matters: after the move, the session is expected on
    // that thread.
    QObject context;
    context.moveToThread(&loop);
    media::setAudioSessionRunLoop(&context);
    {
        stack::MediaEngine engine;
        // The session starts on another thread, so the engine's constructor may return first;
        // hence the wait.
        EXPECT_TRUE(stack_test::waitUntil([&] { return media::audioSessionThread() == &loop; }, 5000));
    }
    media::setAudioSessionRunLoop(nullptr);
    context.moveToThread(QThread::currentThread());
    loop.quit();
    // A QThread must have finished before it is destroyed, so the test waits for the loop to end.
    loop.wait();
    media::MediaBoot::uninstall();
}

} // namespace
