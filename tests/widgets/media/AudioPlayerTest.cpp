// The track player over WAV files in the Documents folder, on sound devices the test drives.
#include "FakeAudioDevices.h"

#include "platform/Paths.h"
#include "support/TestPaths.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioPlayerViewController.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

using widgets::AudioPlayerViewController;

// An A-law WAV of that many seconds in the Documents folder.
QString track(const QString& name, int seconds)
{
    // mkpath also succeeds when the folder is already there, so a test can make several tracks in
    // a row.
    QDir().mkpath(platform::Paths::documents());
    // The checks in here are EXPECT and not ASSERT, because a gtest ASSERT returns without a value
    // and so does not compile in a function that returns the name.
    widgets::ALawWavWriter writer;
    EXPECT_TRUE(writer.open(QDir(platform::Paths::documents()).filePath(name)));
    // Two bytes for each 16-bit sample at 8000 samples a second: a track of 3 seconds takes 48000
    // bytes of PCM.
    EXPECT_TRUE(writer.write(QByteArray(seconds * 8000 * 2, '\x10')));
    EXPECT_TRUE(writer.close());
    return name;
}

// The fake devices are in place before a test body builds its first player, and are taken out
// again afterwards so that the next test does not meet them. The fixture keeps its own shared
// pointer to read the counters.
class AudioPlayerTest : public testing::Test {
protected:
    void SetUp() override { widgets::AudioDevices::setCurrent(devices); }
    void TearDown() override { widgets::AudioDevices::setCurrent(nullptr); }
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
};

TEST(AudioPlayerTime, TextsShowMinutesAndSecondsAndHoursWhenThereAreSome)
{
    // A started second counts as a whole one, so 0.2 shows as 00:01. From an hour on the hours
    // lead without a zero in front: 3725 is 3600 + 2 * 60 + 5, hence 1:02:05. A negative time
    // shows as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"}, {0.2, "00:01"}, {75, "01:15"}, {83, "01:23"}, {3599, "59:59"}, {3725, "1:02:05"}, {-3, "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AudioPlayerViewController::convertTimeIntervalToString(seconds), QString::fromLatin1(text))
            << seconds;
}

TEST_F(AudioPlayerTest, PreviousAndNextFollowThePlaceInTheList)
{
    // With a single track there is no neighbour on either side, so both buttons are off from the
    // start.
    AudioPlayerViewController one({track("a.wav", 1)});
    EXPECT_FALSE(one.buttonPrevious->isEnabled());
    EXPECT_FALSE(one.buttonNext->isEnabled());

    AudioPlayerViewController three({track("a.wav", 1), track("b.wav", 2), track("c.wav", 3)});
    EXPECT_FALSE(three.buttonPrevious->isEnabled());
    EXPECT_TRUE(three.buttonNext->isEnabled());
    // The length of the first track shows before anything plays.
    EXPECT_EQ(three.labelDuration->text(), "00:01");
    three.startPlaying();
    // Two steps lead from index 0 to index 2, the end of the list, where the buttons swap their
    // states.
    three.goToNextTrack();
    three.goToNextTrack();
    EXPECT_EQ(three.currentTrackIndex(), 2);
    EXPECT_TRUE(three.buttonPrevious->isEnabled());
    EXPECT_FALSE(three.buttonNext->isEnabled());
    three.goToNextTrack();
    EXPECT_EQ(three.currentTrackIndex(), 2) << "the last track stays";
    EXPECT_TRUE(three.isPlaying()) << "and keeps playing";
    EXPECT_EQ(three.labelDuration->text(), "00:03");
    EXPECT_EQ(three.tableViewTracks->currentRow(), 2);
}

// The slider is driven by calling the handlers in the order a drag causes them: pressed, value
// changed, released.
TEST_F(AudioPlayerTest, AFinishedTrackGoesBackToTheStartAndTheSliderSeeksOnRelease)
{
    AudioPlayerViewController player({track("long.wav", 10)});
    player.playOrPauseCurrentTrack();
    ASSERT_TRUE(devices->lastOutput);
    EXPECT_EQ(player.buttonPlay->property("imageName"), "pause_icon.png");
    EXPECT_TRUE(player.buttonStop->isEnabled());

    player.sliderPressed();
    // 500 stands for the middle of the 10 second track, which is why the label reads 00:05 while
    // the slider is still held.
    player.sliderProgress->setValue(500);
    player.sliderValueChanged(500);
    EXPECT_EQ(player.labelCurrentTime->text(), "00:05");
    // Letting go starts a new output from the chosen place, so the count is taken first and must
    // grow by exactly one.
    const int outputsBefore = devices->outputs;
    player.updateTime();
    EXPECT_EQ(player.sliderProgress->value(), 500) << "a held slider is not moved";
    player.sliderReleased();
    EXPECT_EQ(devices->outputs, outputsBefore + 1);
    // Positions count samples: 5 seconds * 8000 = 40000.
    EXPECT_EQ(devices->lastOutput->at, 40000) << "playback continues from the chosen place";

    devices->lastOutput->runToEnd();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.buttonPlay->property("imageName"), "play_icon.png");
    EXPECT_FALSE(player.buttonStop->isEnabled());
    EXPECT_EQ(player.labelCurrentTime->text(), "00:00");
    EXPECT_EQ(player.sliderProgress->value(), 0);
}

TEST_F(AudioPlayerTest, AMissingTrackHasNoDurationAndOnlyItsBaseNameIsOpened)
{
    // This file serves the second half of the test; the first player asks for another name and
    // must not find one.
    track("secret.wav", 1);
    AudioPlayerViewController player({QStringLiteral("../Documents/../../missing.wav")});
    EXPECT_EQ(player.labelDuration->text(), "00:00");
    EXPECT_FALSE(player.sliderProgress->isEnabled());
    player.startPlaying();
    EXPECT_FALSE(player.isPlaying());
    // No output was even asked for, so the refusal comes before the sound device is reached.
    EXPECT_EQ(devices->outputs, 0);
    // A path that leads out of the Documents folder is read there by its base name.
    AudioPlayerViewController escaped({QStringLiteral("/elsewhere/secret.wav")});
    // One second is the length of the track made above, which shows that the file in the Documents
    // folder was the one read.
    EXPECT_EQ(escaped.labelDuration->text(), "00:01");
    EXPECT_EQ(escaped.tableViewTracks->item(0)->text(), "secret.wav");
}

TEST_F(AudioPlayerTest, PicturedAsAudioPlayer)
{
    AudioPlayerViewController player({track("call-1.wav", 2), track("call-2.wav", 1)});
    player.resize(320, 300);
    player.startPlaying();
    // Saving a picture does not create missing folders, so the folder has to be there first.
    QDir().mkpath(testing_support::screenshotDir());
    const QString file = testing_support::screenshotDir() + QStringLiteral("/audio-player.png");
    // grab() renders the widget without showing it on a screen. Only the writing of the file is
    // checked, not how the picture looks.
    EXPECT_TRUE(player.grab().save(file));
}

} // namespace
