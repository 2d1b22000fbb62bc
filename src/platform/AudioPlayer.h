#pragma once
// A player of one sound file, as a phone platform offers it: volume, a number of extra loops,
// prepare, play and stop, and a delegate told when the play finished and when an interruption
// began or ended. The desktop's background strategies only use it to keep time at volume zero,
// so it reads the WAV file's length and plays nothing aloud. Lives on the thread that made it,
// which must run an event loop.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace platform {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    // Null, with the reason in error, when the file is not a readable PCM WAV file.
    static std::unique_ptr<AudioPlayer> create(const QString& path, QString* error);
    ~AudioPlayer() override;

    QString path() const { return path_; }
    // Seconds of one pass through the file.
    double duration() const { return duration_; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    // Extra passes after the first; negative: without end.
    int numberOfLoops() const { return loops; }
    void setNumberOfLoops(int count) { loops = count; }

    bool prepareToPlay();
    bool play();
    void stop();
    bool isPlaying() const { return timer.isActive(); }
    // "{path, volume, numberOfLoops, duration}" for log lines.
    QString settingsText() const;

    std::function<void(bool successfully)> onFinished;
    std::function<void()> onBeginInterruption;
    std::function<void()> onEndInterruption;

    // An interruption by another application's audio, as the platform reports it.
    void interrupt(bool began);

    // Test seam: every player's time runs this many times faster (1: real time).
    static void setTimeScale(double scale);
    // Players that exist now.
    static int count();

private:
    AudioPlayer(const QString& path, double duration);

    QString path_;
    double duration_ = 0;
    float volume_ = 1.0f;
    int loops = 0;
    bool prepared = false;
    QTimer timer;
};

} // namespace platform
