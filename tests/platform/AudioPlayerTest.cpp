// The timing-only audio player: a WAV file's length, passes and loops, stop and interruptions.
#include "platform/AudioPlayer.h"
#include "platform/Bundle.h"
#include "platform/PlatformApplication.h"
#include "support/LoopWaits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using platform::AudioPlayer;

namespace {

TEST(AudioPlayer, ReadsTheLengthOfTheShippedSilence)
{
    QString error;
    const auto player = AudioPlayer::create(platform::Bundle::resourcesPath() + "/sounds/silence30s.wav", &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_DOUBLE_EQ(player->duration(), 30.0);
    EXPECT_EQ(AudioPlayer::count(), 1);
}

TEST(AudioPlayer, RefusesWhatIsNoWavFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.wav");
    // The first sample has zero bytes inside, so its length of 16 is given; otherwise it would end
    // after the fifth byte. It stops right after the data tag, with no format chunk and no data
    // size.
    for (const QByteArray& bytes : {QByteArray("RIFF\x10\0\0\0WAVEdata", 16), QByteArray("hello"), QByteArray()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the bytes to disk before the player reads the file.
        file.close();
        QString error;
        EXPECT_FALSE(AudioPlayer::create(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(AudioPlayer::create(dir.filePath("missing.wav"), &error));
}

TEST(AudioPlayer, PlaysEveryLoopThenFinishesAndInterruptionsStopIt)
{
    // At 100 times the speed, the 30 s file passes in 0.3 s.
    AudioPlayer::setTimeScale(100);
    QString error;
    auto player = AudioPlayer::create(platform::Bundle::resourcesPath() + "/sounds/silence30s.wav", &error);
    ASSERT_TRUE(player);
    int finished = 0, began = 0, ended = 0;
    // Adds one only for a finish reported as successful; a false report leaves the count alone.
    player->onFinished = [&](bool ok) { finished += ok; };
    player->onBeginInterruption = [&] { ++began; };
    player->onEndInterruption = [&] { ++ended; };
    // Two loops are repeats after the first pass, so three passes take 0.9 s. The lower bound of
    // 800 ms below leaves room for a timer that fires early.
    player->setNumberOfLoops(2);
    ASSERT_TRUE(player->play());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 800) << "three passes of 0.3 s";
    ASSERT_TRUE(player->play());
    player->interrupt(true);
    EXPECT_FALSE(player->isPlaying());
    player->interrupt(false);
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
    // Past the stopped play's end: three passes of 0.3 s.
    ASSERT_TRUE(testing_support::waitPastTimer(900));
    // Still the one finish from the first play: the interrupted play reported no success, and
    // ending the interruption did not carry it through to one.
    EXPECT_EQ(finished, 1);
    // The setter takes the negative count; it is play() that refuses it.
    player->setNumberOfLoops(-1);
    EXPECT_FALSE(player->play()) << "no endless loop";
    // The scale is static and outlives this player, so it is put back for the tests that follow.
    AudioPlayer::setTimeScale(1);
}

TEST(PlatformApplicationBackground, TimeRemainingIsThatOfTheNewestTask)
{
    auto& app = platform::PlatformApplication::instance();
    app.setBackgroundTimeAllowed(60000);
    // With no task running, the whole allowance is reported, in seconds: 60000 ms gives 60.0.
    EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 60.0);
    const qint64 task = app.beginBackgroundTask("test", {});
    const double left = app.backgroundTimeRemaining();
    EXPECT_GT(left, 50.0);
    EXPECT_LT(left, 64.0) << "a coarse timer may run a little over";
    app.endBackgroundTask(task);
    // The application object is shared, so the short allowance must not stay behind; this leaves
    // 600 s.
    app.setBackgroundTimeAllowed(600 * 1000);
}

} // namespace
