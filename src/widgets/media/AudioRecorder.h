#pragma once
// One voice note: recorded into its file (A-law, 8000 Hz, mono WAV) and played back from it.
// The recording and playback screens of a conversation own one each. Main thread only.
#include <QObject>
#include <QUrl>

#include <memory>

namespace widgets {

class PcmInput;
class PcmOutput;

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // A playback ran to its end.
    virtual void didStopPlaying() = 0;
};

// What records one file: the capture device and the file being written.
class VoiceFileRecorder;

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    explicit AudioRecorder(const QUrl& fileURL = {}, QObject* parent = nullptr);
    ~AudioRecorder() override;

    // A recorder for the file, ready to record, or null: no URL, no audio input, or a file that
    // cannot be created (logged).
    static std::unique_ptr<VoiceFileRecorder> recorderForFileURL(const QUrl& url);

    void startRecording();
    void stopRecording();
    void cancelRecording();
    void deleteRecording();
    void startPlaying();
    void stopPlaying();
    void stop();

    bool isRecording() const;
    bool isPlaying() const { return player != nullptr && playing; }
    // What was recorded so far, in seconds.
    double recordedSeconds() const;
    // Where the running playback is, in seconds; 0 when nothing plays.
    double playedSeconds() const;

    AudioRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioRecorderDelegate* delegate) { delegate_ = delegate; }
    QUrl fileURL() const { return fileURL_; }
    void setFileURL(const QUrl& url) { fileURL_ = url; }

signals:
    // The recording ended and its file is complete (false: nothing usable was written).
    void recordingFinished(bool ok);

private:
    void playbackFinished();

    AudioRecorderDelegate* delegate_ = nullptr;
    QUrl fileURL_;
    std::unique_ptr<VoiceFileRecorder> recorder;
    std::unique_ptr<PcmOutput> player;
    bool playing = false;
    int playRate = 0;
};

} // namespace widgets
