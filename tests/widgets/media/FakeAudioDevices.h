/*
 * Replaces the sound, movie and camera devices by objects that do nothing on their own and only
 * note what they are asked to do. A test makes a FakeAudioDevices current, lets the code under
 * test ask it for a device, and then reaches that device through the matching last pointer. The
 * caller owns the device it gets, while the factory keeps a guarded pointer to the newest of its
 * kind. Events such as samples, a finished playback or a taken picture happen only when the test
 * calls the method that emits them.
 */
#pragma once
// Sound devices that tests drive: the capture hands out what the test feeds, the playback
// records what it was given and finishes when the test says so.
#include "widgets/media/AudioDevices.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/MoviePlayer.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class FakeInput : public widgets::PcmInput {
public:
    void stop() override { stopped = true; }
    // Samples fed after stop() are dropped, as a stopped microphone delivers none.
    void feed(const QByteArray& pcm)
    {
        if (!stopped)
            emit samples(pcm);
    }
    bool stopped = false;
};

class FakeOutput : public widgets::PcmOutput {
public:
    void stop() override { stopped = true; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    qint64 position() const override { return at; }
    void runToEnd()
    {
        // A sample takes two bytes, so 16000 bytes end at position 8000. The position moves before
        // the signal, so that a handler asking for it already sees the end.
        at = pcm.size() / 2;
        emit finished();
    }
    QByteArray pcm;
    int rate = 0;
    // Counted in samples. It begins at the place startOutput() was given and does not move until
    // runToEnd().
    qint64 at = 0;
    bool stopped = false, paused = false;
};

// A movie of a length the test sets, moved along by the test.
class FakeMoviePlayer : public widgets::MoviePlayer {
public:
    ~FakeMoviePlayer() override
    {
        // A picture put into a layout or another widget belongs to that parent and must not be
        // deleted here as well. The guarded pointer is null if the parent has already gone and
        // taken it along.
        if (picture && !picture->parent())
            delete picture.data();
    }
    QWidget* view() override { return picture.data(); }
    void play() override { playing = true, ++plays; }
    void pause() override { playing = false; }
    void stop() override { playing = false, stopped = true; }
    bool isPlaying() const override { return playing; }
    double currentPlaybackTime() const override { return at; }
    void setCurrentPlaybackTime(double seconds) override { at = seconds; }
    double duration() const override { return length; }
    double volume() const override { return level; }
    void setVolume(double volume) override { level = volume; }
    void announce(double seconds)
    {
        // The length is set before the signal, because a listener may ask for duration() at once.
        length = seconds;
        emit durationAvailable();
    }
    QPointer<QWidget> picture = new QWidget;
    QUrl url;
    bool playing = false, stopped = false;
    int plays = 0;
    double at = 0, length = 0, level = 1;
};

// Cameras that the test lists; pictures and recordings come back when the test says so.
class FakeCamera : public widgets::CameraSession {
public:
    QList<int> cameras() const override { return devices; }
    bool hasFlash(int device) const override { return flashes.contains(device); }
    bool selectCamera(int device) override
    {
        // A camera that is not listed is refused and the earlier choice stays.
        if (!devices.contains(device))
            return false;
        selected = device;
        return true;
    }
    void setFlashMode(int mode) override { flash = mode; }
    QWidget* preview() override { return nullptr; }
    void capturePhoto() override { ++photos; }
    // Reports success without writing a file; path and limit are kept for the test to compare.
    bool startRecording(const QString& file, double maxSeconds) override
    {
        recordingTo = file;
        limit = maxSeconds;
        ++recordings;
        return true;
    }
    void stopRecording() override { ++stops; }
    void deliverPhoto(const QImage& image) { emit photoCaptured(image); }
    void deliverVideo(const QUrl& url) { emit videoRecorded(url); }
    QList<int> devices{0};
    QList<int> flashes;
    // The selected camera starts at -1, which the lists used here do not hold, so a test can tell
    // a real choice of camera 0 from none.
    int selected = -1, flash = -2, photos = 0, recordings = 0, stops = 0;
    double limit = 0;
    QString recordingTo;
};

class FakeAudioDevices : public widgets::AudioDevices {
public:
    bool hasAudioInput() const override { return input; }
    bool hasCamera() const override { return camera; }
    std::unique_ptr<widgets::PcmInput> startInput(int rate) override
    {
        // A refused request leaves inputRate and lastInput as they were.
        if (!input)
            return nullptr;
        inputRate = rate;
        auto made = std::make_unique<FakeInput>();
        lastInput = made.get();
        return made;
    }
    std::unique_ptr<widgets::PcmOutput> startOutput(const QByteArray& pcm, int rate, qint64 from) override
    {
        if (!output)
            return nullptr;
        auto made = std::make_unique<FakeOutput>();
        made->pcm = pcm;
        made->rate = rate;
        made->at = from;
        lastOutput = made.get();
        // Only outputs really handed out are counted, so an unchanged count shows that no playback
        // began.
        ++outputs;
        return made;
    }
    std::unique_ptr<widgets::MoviePlayer> moviePlayer(const QUrl& url) override
    {
        auto made = std::make_unique<FakeMoviePlayer>();
        made->url = url;
        lastMovie = made.get();
        return made;
    }
    std::unique_ptr<widgets::CameraSession> cameraSession() override
    {
        auto made = std::make_unique<FakeCamera>();
        // The lists are copied, so a later change to cameraList reaches only sessions made after
        // it.
        made->devices = cameraList;
        made->flashes = flashList;
        lastCamera = made.get();
        return made;
    }
    bool input = true, output = true, camera = false;
    QList<int> cameraList{0};
    QList<int> flashList;
    // The last pointers turn null when the owner deletes the device, so a test sees a released
    // device as null and not as a dangling address.
    QPointer<FakeCamera> lastCamera;
    QPointer<FakeMoviePlayer> lastMovie;
    int inputRate = 0, outputs = 0;
    QPointer<FakeInput> lastInput;
    QPointer<FakeOutput> lastOutput;
};
