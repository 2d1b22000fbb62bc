#pragma once
// The voice-note screens shown in a popup over a conversation: the recorder records a note into
// a file of the Documents folder, lets the user listen to it and hands the file back for sending;
// the playback screen plays the voice file of a message, converting an AMR file to WAV first.
// Main thread only.
#include "widgets/media/AudioRecorder.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace widgets {

class AudioRecorderViewController;

class AudioRecorderViewControllerDelegate {
public:
    virtual ~AudioRecorderViewControllerDelegate() = default;
    // The file when the user sends it; an empty URL when the screen was cancelled or nothing
    // could be recorded.
    virtual void audioRecorderViewController(AudioRecorderViewController* screen, const QUrl& didFinishRecordingFileURL)
        = 0;
};

class AudioRecorderViewController : public QWidget, public AudioRecorderDelegate {
    Q_OBJECT
public:
    static constexpr double kMaxRecordSeconds = 180.0;

    // A name beginning with "/", inside the Documents folder (made when missing).
    static AudioRecorderViewController* initWithFileName(const QString& fileName, QWidget* parent = nullptr);
    static AudioRecorderViewController* initWithFileURL(const QUrl& fileURL, QWidget* parent = nullptr);
    // "/<seconds in hex>-<random below 65535 in hex>.wav" for a new note.
    static QString newVoiceNoteName();
    ~AudioRecorderViewController() override;

    virtual void startRecording();
    virtual void stopRecording();
    virtual void startPlaying();
    virtual void stopPlaying();

    virtual void stopButtonPressed();
    virtual void playButtonPressed();
    void sendButtonPressed();
    virtual void cancelButtonPressed();

    void recordTimerFire();
    void playTimerFire();
    void didStopPlaying() override;

    void setDelegate(AudioRecorderViewControllerDelegate* delegate) { delegate_ = delegate; }
    AudioRecorderViewControllerDelegate* delegate() const { return delegate_; }
    AudioRecorder* audioRecorder() const { return audioRecorder_.get(); }
    QString fileName() const { return fileName_; }
    double recordDuration() const { return recordDuration_; }
    QString durationTime() const { return durationTime_; }
    bool isPlaying() const { return isPlaying_; }
    bool timerRunning() const;
    // The icon the play button shows: "play_icon" or "stop_icon".
    QString playButtonImage() const { return playImage_; }

    // For tests and the screenshots: the views.
    QLabel* recordTimeLabel = nullptr;
    QLabel* bottomLabel = nullptr;
    QLabel* topLabel = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* sendButton = nullptr;

protected:
    AudioRecorderViewController(const QUrl& fileURL, QWidget* parent);
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void setPlayImage(const QString& name);
    void showTime(double elapsed, bool withTotal);
    void stopTimer();
    // What the bottom label reads while nothing plays.
    virtual QString idleText() const;

    double recordDuration_ = 0;
    QString durationTime_ = QStringLiteral("0:00");
    bool isPlaying_ = false;

private:
    void buildView();
    void layoutView();
    void startTimer(void (AudioRecorderViewController::*tick)());

    AudioRecorderViewControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<AudioRecorder> audioRecorder_;
    QString fileName_;
    QTimer* timer_ = nullptr;
    QWidget* background_ = nullptr;
    QLabel* mic_ = nullptr;
    QString playImage_;
    bool couldRecord_ = true;
};

class AudioPlaybackViewController : public AudioRecorderViewController {
    Q_OBJECT
public:
    // 0 converted, 1 failed: turns an AMR-NB file into a WAV file.
    using AmrConverter = std::function<int(const QString& input, const QString& output)>;
    static void setAmrConverter(AmrConverter converter);
    // Larger voice files are refused before any conversion.
    static constexpr qint64 kMaxVoiceFileBytes = 8LL * 1024 * 1024;

    // The screen for the voice file at the full path; null after telling the user when it is
    // corrupted or cannot be opened.
    static AudioPlaybackViewController* initWithFileName(const QString& path, QWidget* parent = nullptr);
    // The same without holding the GUI thread: the file is read, and an AMR file converted, on a
    // worker thread; `done` then runs on the GUI thread with the screen or null (the user told
    // why), and not at all once `context` is gone.
    using Opened = std::function<void(AudioPlaybackViewController* screen)>;
    static void openWithFileName(const QString& path, QObject* context, Opened done, QWidget* parent = nullptr);

    void startPlayback() { startPlaying(); }
    double cachedDuration() const { return cachedDuration_; }

    void startPlaying() override;
    void stopPlaying() override;
    void playButtonPressed() override;
    void stopButtonPressed() override;
    void cancelButtonPressed() override;

protected:
    void showEvent(QShowEvent* event) override;
    QString idleText() const override;

private:
    AudioPlaybackViewController(const QUrl& fileURL, double duration, QWidget* parent);
    // The screen for a prepared file, or null after the alert for its outcome.
    static AudioPlaybackViewController* screenFor(const QString& path, int outcome, double duration, QWidget* parent);
    void prepareToAppear();

    double cachedDuration_ = 0;
};

} // namespace widgets
