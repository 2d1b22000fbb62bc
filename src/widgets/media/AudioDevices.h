#pragma once
// The sound and camera devices the media screens use, behind an interface: the desktop's devices
// through Qt Multimedia, or a stand-in that tests drive (CI has neither a microphone nor a
// camera). Samples are 16-bit signed mono PCM at the rate asked for.
#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <memory>

namespace widgets {

class CameraSession;
class MoviePlayer;

// A running capture: samples arrive on the main thread until stop.
class PcmInput : public QObject {
    Q_OBJECT
public:
    virtual void stop() = 0;
signals:
    void samples(const QByteArray& pcm);
};

// A running playback of one buffer: finished once its last sample was played, never after stop.
class PcmOutput : public QObject {
    Q_OBJECT
public:
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Where playback is, in samples from the start of the buffer.
    virtual qint64 position() const = 0;
signals:
    void finished();
};

class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    virtual bool hasAudioInput() const = 0;
    virtual bool hasCamera() const = 0;
    // Null when there is no input or it cannot be opened.
    virtual std::unique_ptr<PcmInput> startInput(int rate) = 0;
    // Null when there is no output or it cannot be opened; plays from the given sample on.
    virtual std::unique_ptr<PcmOutput> startOutput(const QByteArray& pcm, int rate, qint64 fromSample) = 0;
    // A player for a movie file; Qt Multimedia's unless a stand-in answers.
    virtual std::unique_ptr<MoviePlayer> moviePlayer(const QUrl& url);
    // The cameras; Qt Multimedia's unless a stand-in answers.
    virtual std::unique_ptr<CameraSession> cameraSession();

    // The desktop's devices unless a stand-in was set.
    static std::shared_ptr<AudioDevices> current();
    static void setCurrent(std::shared_ptr<AudioDevices> devices);
};

} // namespace widgets
