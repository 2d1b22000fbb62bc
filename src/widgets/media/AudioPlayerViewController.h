#pragma once
// A small player over a list of sound files of the Documents folder (a call's recordings): the
// track list, play/pause, stop, previous, next and a position slider with the elapsed time and
// the duration. One track plays at a time. Main thread only.
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;

namespace widgets {

class PcmOutput;
struct PcmAudio;

class AudioPlayerViewController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList tracks READ tracks WRITE setTracks)
public:
    explicit AudioPlayerViewController(const QStringList& tracks = {}, QWidget* parent = nullptr);
    ~AudioPlayerViewController() override;

    static AudioPlayerViewController* audioPlayerWithTracks(const QStringList& tracks);
    // Makes the player available to other screens as "AudioPlayerViewController".
    static void registerScreen();

    QStringList tracks() const { return tracks_; }
    void setTracks(const QStringList& tracks);
    int currentTrackIndex() const { return currentTrackIndex_; }
    bool isPlaying() const;

    // Seconds as the labels show them: "00:00", "01:15", hours only when there are some.
    static QString convertTimeIntervalToString(double seconds);

    void playOrPauseCurrentTrack();
    void stopCurrentTrack() { stopPlaying(); }
    void goToNextTrack();
    void goToPreviousTrack();
    void sliderPressed();
    void sliderValueChanged(int value);
    void sliderReleased();
    void selectTrack(int row);

    void startPlaying();
    void pausePlaying();
    // The owner calls it before closing the screen.
    Q_INVOKABLE void stopPlaying();
    void updateCurrentTrack();
    void updateTime();

    // For tests and the screenshot: the views.
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonPlay = nullptr;
    QPushButton* buttonStop = nullptr;
    QPushButton* buttonNext = nullptr;
    QSlider* sliderProgress = nullptr;
    QLabel* labelCurrentTime = nullptr;
    QLabel* labelDuration = nullptr;
    QListWidget* tableViewTracks = nullptr;

private:
    double duration() const;
    double currentTime() const;
    void startOutputAt(qint64 sample);
    void playbackFinished();
    void updateButtonsAppearance();
    void reloadList();
    void startTimer();
    void stopTimer();

    QStringList tracks_;
    int currentTrackIndex_ = 0;
    std::unique_ptr<PcmAudio> audio;
    std::unique_ptr<PcmOutput> output;
    qint64 pausedAt = 0; // the sample a stopped or paused player resumes from
    bool playing = false;
    bool sliderIsReleased = true;
    QTimer* timer = nullptr;
};

} // namespace widgets
