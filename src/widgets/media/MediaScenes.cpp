#include "widgets/media/MediaScenes.h"

#include "core/Log.h"
#include "widgets/ScreenPicture.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioDevices.h"
#include "widgets/media/AudioPlayerViewController.h"
#include "widgets/media/AudioRecorderViewController.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/MoviePlayer.h"
#include "widgets/media/PickerController.h"
#include "widgets/media/QRReaderView.h"
#include "widgets/media/VideoViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

namespace widgets {

namespace {

const QSize kPhone(320, 480);

// A still picture standing in for a camera or a movie.
QImage still(const QSize& size, const QString& caption)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x6f, 0xa8, 0xdc));
    sky.setColorAt(0.6, QColor(0xcf, 0xe2, 0xf3));
    // Two stops this close together make a sharp horizon instead of a blend: at a height of 480
    // the change falls between about 288 and 293.
    sky.setColorAt(0.61, QColor(0x6a, 0x9a, 0x4c));
    sky.setColorAt(1, QColor(0x3e, 0x6b, 0x2a));
    p.fillRect(picture.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd9, 0x66));
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.2), 30, 30);
    p.setPen(Qt::white);
    // The caption's lower edge is raised by a sixth of the height, 80 pixels for a picture 480
    // high.
    p.drawText(picture.rect().adjusted(0, 0, 0, -size.height() / 6), Qt::AlignHCenter | Qt::AlignBottom, caption);
    return picture;
}

// Draws the still anew at its current size on each paint, so it fits whatever geometry a screen
// gives it.
class StillView : public QWidget {
public:
    explicit StillView(QString caption)
        : caption(std::move(caption))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, still(size(), caption));
    }

private:
    QString caption;
};

// Has no clock or source of its own: samples arrive only when feed() is called, and are emitted
// before it returns.
class SceneInput : public PcmInput {
public:
    void stop() override {}
    void feed(const QByteArray& pcm) { emit samples(pcm); }
};

// Playback frozen at one position, so that the picture comes out the same on each run.
class SceneOutput : public PcmOutput {
public:
    explicit SceneOutput(qint64 at)
        : at(at)
    {
    }
    void stop() override {}
    void pause() override {}
    void resume() override {}
    qint64 position() const override { return at; }
    qint64 at;
};

// A movie frozen 23 seconds into 75. Only the playing flag changes.
class SceneMovie : public MoviePlayer {
public:
    ~SceneMovie() override
    {
        // A screen that has adopted the picture deletes it with its other children, and the
        // QPointer then reads null. It is deleted here only if it was never given a parent or was
        // released again.
        if (picture && !picture->parent())
            delete picture.data();
    }
    QWidget* view() override { return picture.data(); }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    double currentPlaybackTime() const override { return 23; }
    void setCurrentPlaybackTime(double) override {}
    double duration() const override { return 75; }
    double volume() const override { return 0.7; }
    void setVolume(double) override {}
    QPointer<QWidget> picture = new StillView(QString());
    bool playing = false;
};

// Accepts each request but never emits a photo, a finished video or a failure, so a recording
// started on it stays in progress while the picture is taken.
class SceneCamera : public CameraSession {
public:
    ~SceneCamera() override
    {
        if (picture && !picture->parent())
            delete picture.data();
    }
    QList<int> cameras() const override { return {0, 1}; }
    bool hasFlash(int device) const override { return device == 0; }
    bool selectCamera(int) override { return true; }
    void setFlashMode(int) override {}
    QWidget* preview() override { return picture.data(); }
    void capturePhoto() override {}
    bool startRecording(const QString&, double) override { return true; }
    void stopRecording() override {}
    QPointer<QWidget> picture = new StillView(QString());
};

class SceneDevices : public AudioDevices {
public:
    bool hasAudioInput() const override { return true; }
    bool hasCamera() const override { return false; }
    // The caller owns the input. The raw pointer kept here lets scene() feed it, and is valid only
    // as long as the caller keeps the object.
    std::unique_ptr<PcmInput> startInput(int) override
    {
        auto made = std::make_unique<SceneInput>();
        input = made.get();
        return made;
    }
    std::unique_ptr<PcmOutput> startOutput(const QByteArray&, int rate, qint64) override
    {
        // The position grows with the rate, 248000 at 8000, so that it stands for the same time at
        // any rate. The product is formed in 64 bits.
        return std::make_unique<SceneOutput>(qint64(31) * rate);
    }
    std::unique_ptr<MoviePlayer> moviePlayer(const QUrl&) override { return std::make_unique<SceneMovie>(); }
    std::unique_ptr<CameraSession> cameraSession() override { return std::make_unique<SceneCamera>(); }
    SceneInput* input = nullptr;
};

// Handling one event can post others, such as a layout followed by a repaint, so several passes
// are made. Their number is fixed, so a running timer cannot hold the loop.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QString wav(const QString& path, int seconds)
{
    ALawWavWriter writer;
    writer.open(path);
    // Each second takes 8000 samples of two bytes, so 83 seconds are 1,328,000 bytes. The content
    // is a constant value; only the length matters to the scenes.
    writer.write(QByteArray(seconds * 8000 * 2, '\x10'));
    writer.close();
    return path;
}

// The size is set first and pending events are run, so that the layout has caught up before the
// widget is drawn. grab() does not need the widget to be on the display.
QImage grabbed(QWidget* screen)
{
    screen->resize(kPhone);
    settle();
    return screen->grab().toImage();
}

// Returns a null image for a name without a branch, and when the voice player could not be made.
QImage scene(const QString& name, SceneDevices& devices, const QTemporaryDir& folder)
{
    if (name == QLatin1String("voice-recorder")) {
        std::unique_ptr<AudioRecorderViewController> screen(
            AudioRecorderViewController::initWithFileURL(QUrl::fromLocalFile(folder.filePath("note.wav"))));
        screen->resize(kPhone);
        screen->startRecording();
        // The pointer is filled in when startInput() is called, and stays null if the recorder
        // opened no input. The buffer holds 42 seconds of silence, 672,000 bytes, delivered at
        // once instead of in real time.
        if (devices.input)
            devices.input->feed(QByteArray(42 * 8000 * 2, '\0'));
        screen->recordTimerFire();
        const QImage picture = grabbed(screen.get());
        // Cancelled only after the grab, so the picture still shows the recording under way.
        screen->cancelButtonPressed();
        return picture;
    }
    if (name == QLatin1String("voice-player")) {
        std::unique_ptr<AudioPlaybackViewController> screen(
            AudioPlaybackViewController::initWithFileName(wav(folder.filePath("note.wav"), 83)));
        if (!screen)
            return {};
        screen->resize(kPhone);
        screen->startPlayback();
        screen->playTimerFire();
        return grabbed(screen.get());
    }
    if (name == QLatin1String("audio-player")) {
        // The player reads its tracks from the Documents folder of the data root.
        const QByteArray home = qgetenv("SOFTPHONE_HOME");
        qputenv("SOFTPHONE_HOME", folder.path().toUtf8());
        QDir().mkpath(folder.filePath("Documents"));
        QStringList tracks;
        // The lengths include one over an hour, 3725 seconds or 1:02:05, next to ones of minutes
        // and seconds.
        for (const auto& [track, seconds] :
             {std::pair{"Call with Bob Smith.wav", 83}, {"Conference 1.wav", 3725}, {"Call with Carol Jones.wav", 12}})
            tracks << QFileInfo(wav(folder.filePath(QStringLiteral("Documents/") + track), seconds)).fileName();
        QImage picture;
        {
            AudioPlayerViewController screen(tracks);
            picture = grabbed(&screen);
        }
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so
        // either ends up unset.
        if (home.isEmpty())
            qunsetenv("SOFTPHONE_HOME");
        else
            qputenv("SOFTPHONE_HOME", home);
        return picture;
    }
    if (name == QLatin1String("video-player")) {
        // Nothing is written at this path: SceneDevices hands out a SceneMovie whatever the
        // address.
        VideoViewController screen(QUrl::fromLocalFile(folder.filePath("movie.mp4")));
        screen.resize(kPhone);
        screen.loadView();
        screen.setVideoDuration();
        screen.playStopVideo();
        screen.updateTimeSlider();
        return grabbed(&screen);
    }
    if (name == QLatin1String("camera-overlay")) {
        PickerController pickers;
        pickers.setPickerForVideoWithDelegate(nullptr);
        QWidget* view = pickers.picker()->view();
        view->resize(kPhone);
        // Called after the resize, so that the overlay's bounds are worked out from the final
        // size.
        pickers.resetPickerCustomViewBounds();
        CameraOverlayViewController* overlay = pickers.pickerCustomView();
        overlay->takeVideo();
        // Twelve updates are made by hand instead of waiting for a timer.
        for (int tick = 0; tick < 12; ++tick)
            overlay->updateTimeLabel();
        const QImage picture = grabbed(view);
        overlay->stopTimer();
        return picture;
    }
    if (name == QLatin1String("qr-scanner")) {
        // The first grab only sizes the reader and lets its events run. The frame is presented
        // after that, and the second grab shows it.
        QRReaderView reader;
        (void)grabbed(&reader);
        reader.presentFrame(still(kPhone, QString()));
        return grabbed(&reader);
    }
    return {};
}

} // namespace

// Each name needs a matching branch in scene(); render() turns away names not listed here before
// it touches the devices.
QStringList MediaScenes::names()
{
    return {QStringLiteral("voice-recorder"), QStringLiteral("voice-player"),   QStringLiteral("audio-player"),
            QStringLiteral("video-player"),   QStringLiteral("camera-overlay"), QStringLiteral("qr-scanner")};
}

QImage MediaScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    // The screens are destroyed inside scene(), so they are gone before the earlier devices return
    // and before this folder is removed at the end.
    QTemporaryDir folder;
    const auto previous = AudioDevices::current();
    auto devices = std::make_shared<SceneDevices>();
    AudioDevices::setCurrent(devices);
    const QImage picture = scene(name, *devices, folder);
    AudioDevices::setCurrent(previous);
    return picture;
}

bool MediaScenes::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace widgets
