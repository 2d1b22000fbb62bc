// The movie screen's controls over a movie player the test moves along.
#include "FakeAudioDevices.h"

#include "widgets/media/VideoViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

using widgets::VideoViewController;

// The fixture swaps in fake audio devices around each test. A test opens a screen with shown(),
// then moves the fake player by setting its fields and calls the screen's handlers directly, so
// nothing waits for real playback or timers.
class VideoPlayerTest : public testing::Test {
protected:
    void SetUp() override { widgets::AudioDevices::setCurrent(devices); }
    void TearDown() override { widgets::AudioDevices::setCurrent(nullptr); }
    // A shown screen over a movie of that length, playing from the start.
    std::unique_ptr<VideoViewController> shown(double length)
    {
        auto screen = std::make_unique<VideoViewController>(QUrl::fromLocalFile(QStringLiteral("/tmp/movie.mp4")));
        screen->show();
        movie = devices->lastMovie;
        // This is EXPECT because the fatal ASSERT macros cannot be used in a function that returns
        // a value. The null check that follows keeps announce() off a missing player.
        EXPECT_TRUE(movie);
        if (movie)
            movie->announce(length);
        return screen;
    }
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    // Follows the player of the screen opened last, and becomes null by itself once that player is
    // destroyed.
    QPointer<FakeMoviePlayer> movie;
};

TEST_F(VideoPlayerTest, TheLengthIsShownAsAnElapsedInterval)
{
    // Minutes are padded only when there are hours: 3725 is 3600 + 2 * 60 + 5, giving "1:02:05",
    // while 75 gives "1:15".
    const std::pair<double, const char*> cases[] = {{0, "0:00"}, {75, "1:15"}, {83, "1:23"}, {3725, "1:02:05"}};
    for (const auto& [length, text] : cases) {
        auto screen = shown(length);
        EXPECT_EQ(screen->wholeTimeLabel->text(), QString::fromLatin1(text)) << length;
        EXPECT_EQ(screen->timeSlider->maximum(), int(length));
    }
}

TEST_F(VideoPlayerTest, TheFirstAppearanceStartsPlaybackOnce)
{
    auto screen = shown(75);
    EXPECT_EQ(movie->url.toLocalFile(), "/tmp/movie.mp4");
    EXPECT_TRUE(movie->playing);
    EXPECT_TRUE(screen->refreshRunning());
    EXPECT_EQ(screen->stopButtonImage(), "pause_icon_active");
    // Only the first appearance may start playback, so hiding and showing again must leave the
    // play count at 1.
    screen->hide();
    screen->show();
    EXPECT_EQ(movie->plays, 1);
}

TEST_F(VideoPlayerTest, PlayPausePausesAndResumes)
{
    auto screen = shown(75);
    screen->playStopVideo();
    EXPECT_FALSE(movie->playing);
    EXPECT_FALSE(screen->wasPlaying());
    EXPECT_FALSE(screen->refreshRunning());
    EXPECT_EQ(screen->stopButtonImage(), "pause_icon");
    // Moved while paused, when no refresh is running, so the label and slider can be right
    // afterwards only if resuming updates them at once.
    movie->at = 12;
    screen->playStopVideo();
    EXPECT_TRUE(movie->playing);
    EXPECT_TRUE(screen->refreshRunning());
    EXPECT_EQ(screen->currentTimeLabel->text(), "0:12");
    EXPECT_EQ(screen->timeSlider->value(), 12);
    EXPECT_EQ(screen->stopButtonImage(), "pause_icon_active");
}

TEST_F(VideoPlayerTest, GrabbingTheSliderWhilePausedSeeksWithoutPlaying)
{
    auto screen = shown(75);
    screen->playStopVideo();
    // A drag is always grab, change, release. The release resumes only what was playing at the
    // grab, so here it seeks to 40 and stays paused.
    screen->touchDownTimeSlider();
    screen->timeSliderValueChanged(40);
    screen->touchUpTimeSlider();
    EXPECT_DOUBLE_EQ(movie->at, 40);
    EXPECT_EQ(screen->currentTimeLabel->text(), "0:40");
    EXPECT_FALSE(movie->playing);
    EXPECT_FALSE(screen->refreshRunning());
}

TEST_F(VideoPlayerTest, GrabbingTheSliderWhilePlayingResumesOnRelease)
{
    auto screen = shown(75);
    screen->touchDownTimeSlider();
    // The grab pauses the movie and suspends the hiding of the panels. Both come back on release.
    EXPECT_FALSE(movie->playing);
    EXPECT_FALSE(screen->autoHideRunning());
    screen->timeSliderValueChanged(70);
    screen->touchUpTimeSlider();
    EXPECT_TRUE(movie->playing);
    EXPECT_TRUE(screen->refreshRunning());
    EXPECT_TRUE(screen->autoHideRunning());
}

TEST_F(VideoPlayerTest, TheEndReturnsToTheStartAndPlayStartsAgain)
{
    auto screen = shown(75);
    // Puts the player in the state of a finished movie, at its full length and no longer playing.
    // The refresh is then called by hand to notice it.
    movie->at = 75;
    movie->playing = false;
    screen->updateTimeSlider();
    EXPECT_EQ(screen->timeSlider->value(), 0);
    EXPECT_EQ(screen->currentTimeLabel->text(), "0:00");
    EXPECT_DOUBLE_EQ(movie->at, 0);
    EXPECT_EQ(screen->stopButtonImage(), "pause_icon");
    EXPECT_FALSE(screen->refreshRunning());
    screen->playStopVideo();
    EXPECT_TRUE(movie->playing);
    EXPECT_DOUBLE_EQ(movie->at, 0);
}

TEST_F(VideoPlayerTest, PanelsHideAndShowOnTapsButNotDuringAChange)
{
    auto screen = shown(75);
    EXPECT_TRUE(screen->autoHideRunning());
    screen->showOrHideControlView();
    EXPECT_TRUE(screen->bottomView->isHidden());
    EXPECT_FALSE(screen->showing());
    // While a change is in progress a tap is ignored, so the hidden panel stays hidden.
    screen->setChanging(true);
    screen->showOrHideControlView();
    EXPECT_TRUE(screen->bottomView->isHidden());
    screen->setChanging(false);
    screen->showOrHideControlView();
    EXPECT_FALSE(screen->bottomView->isHidden());
    EXPECT_TRUE(screen->autoHideRunning());
    screen->hideControlView();
    // Moving the sound slider brings hidden panels back and sets the volume as a fraction of 100,
    // so 30 becomes 0.3.
    screen->soundSlider->setValue(30);
    EXPECT_FALSE(screen->bottomView->isHidden());
    EXPECT_DOUBLE_EQ(movie->level, 0.3);
}

TEST_F(VideoPlayerTest, WithoutAFileThereIsNoPlayerAndPlayDoesNothing)
{
    VideoViewController screen;
    screen.show();
    EXPECT_EQ(screen.moviePlayer(), nullptr);
    EXPECT_FALSE(screen.bottomView->isHidden());
    screen.playStopVideo();
    // The button keeps the image it started with, since without a player there is nothing to
    // toggle.
    EXPECT_EQ(screen.stopButtonImage(), "pause_icon_active");
    EXPECT_TRUE(devices->lastMovie.isNull());
}

TEST_F(VideoPlayerTest, StopVideoStopsPlayback)
{
    auto screen = shown(75);
    screen->stopVideo();
    EXPECT_TRUE(movie->stopped);
    EXPECT_FALSE(screen->wasPlaying());
    EXPECT_EQ(screen->stopButtonImage(), "pause_icon");
}

} // namespace
