/*
 * Gets a picture or movie from one of two sources and hands it to the delegate as a map. For the
 * gallery, present() asks for a file and sorts it into picture, movie or cancel. For the camera,
 * camera() makes a CameraSession on first need and turns its signals into results. Most setters
 * only store their value until the session or view exists, which then picks it up. The source type
 * must be Camera before view() first runs, since the live picture is attached only while the view
 * is being built.
 */
#include "widgets/media/ImagePicker.h"

#include "core/Log.h"
#include "platform/Paths.h"
#include "widgets/media/AudioDevices.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageCapture>
#include <QImageReader>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPushButton>
#include <QResizeEvent>
#include <QVideoWidget>

namespace widgets {

namespace {

// One chooser shared by all pickers, built on first use. While it is empty, present() falls back
// to QFileDialog.
ImagePicker::FileChooser& fileChooser()
{
    static ImagePicker::FileChooser chooser;
    return chooser;
}

// Whatever does not report itself as front-facing counts as rear, so a webcam with an unspecified
// position is device 0.
int deviceOf(const QCameraDevice& camera) { return camera.position() == QCameraDevice::FrontFace ? 1 : 0; }

// Joins a camera, a photo capture and a recorder in one Qt capture session. Photos, finished
// recordings and errors come back later as signals, not as return values.
class QtCameraSession : public CameraSession {
public:
    QtCameraSession()
    {
        session.setImageCapture(&imageCapture);
        session.setRecorder(&recorder);
        connect(&imageCapture, &QImageCapture::imageCaptured, this,
                [this](int, const QImage& image) { emit photoCaptured(image); });
        connect(&imageCapture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString& reason) { emit failed(reason); });
        // The limit is checked only when the recorder reports a new duration, so a recording ends
        // at the first report at or past it. A limit of zero or less means none.
        connect(&recorder, &QMediaRecorder::durationChanged, this, [this](qint64 ms) {
            if (limitMs > 0 && ms >= limitMs)
                recorder.stop();
        });
        // Both the limit and stopRecording() end up here. After an error no file is announced; the
        // error handler below emits failed() instead.
        connect(&recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState && recorder.error() == QMediaRecorder::NoError)
                emit videoRecorded(recorder.actualLocation());
        });
        connect(&recorder, &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString& reason) { emit failed(reason); });
    }
    // Devices are reduced to the facings 0 and 1, each listed once: two webcams of unspecified
    // position give just {0}.
    QList<int> cameras() const override
    {
        QList<int> found;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            if (!found.contains(deviceOf(device)))
                found << deviceOf(device);
        return found;
    }
    // Only the selected camera can be asked, so any other device answers false.
    bool hasFlash(int device) const override
    {
        return camera && current == device && camera->isFlashModeSupported(QCamera::FlashOn);
    }
    // Takes the first camera with the wanted facing and starts it at once. When none matches, the
    // camera in use stays as it was.
    bool selectCamera(int device) override
    {
        for (const QCameraDevice& found : QMediaDevices::videoInputs())
            if (deviceOf(found) == device) {
                camera = std::make_unique<QCamera>(found);
                session.setCamera(camera.get());
                camera->start();
                current = device;
                return true;
            }
        return false;
    }
    void setFlashMode(int mode) override
    {
        // Without a selected camera the mode is dropped, so it has to be set after selectCamera().
        if (camera)
            camera->setFlashMode(mode < 0 ? QCamera::FlashOff : mode == 0 ? QCamera::FlashAuto : QCamera::FlashOn);
    }
    // The widget starts without a parent and belongs to whichever widget adopts it. If that parent
    // deletes it, the QPointer turns null and the next call makes a new one and connects it to the
    // session.
    QWidget* preview() override
    {
        if (!widget) {
            widget = new QVideoWidget;
            session.setVideoOutput(widget.data());
        }
        return widget.data();
    }
    void capturePhoto() override
    {
        if (!imageCapture.isReadyForCapture()) {
            emit failed(QStringLiteral("camera not ready"));
            return;
        }
        imageCapture.capture();
    }
    bool startRecording(const QString& file, double maxSeconds) override
    {
        if (!camera)
            return false;
        // The limit is set before recording starts, as the duration handler reads it: 1.5 seconds
        // become 1500 ms. True means only that recording was requested; later errors arrive
        // through failed().
        limitMs = qint64(maxSeconds * 1000);
        recorder.setOutputLocation(QUrl::fromLocalFile(file));
        recorder.record();
        return true;
    }
    void stopRecording() override { recorder.stop(); }

private:
    std::unique_ptr<QCamera> camera;
    QMediaCaptureSession session;
    QImageCapture imageCapture;
    QMediaRecorder recorder;
    QPointer<QVideoWidget> widget;
    qint64 limitMs = 0;
    int current = -1;
};

// The picker's view: the live picture fills it and the overlay lies over it.
class PickerView : public QWidget {
public:
    explicit PickerView(std::function<void()> relayout)
        : relayout(std::move(relayout))
    {
        // A child widget paints no background of its own, so the black set below would not show
        // without this.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    std::function<void()> relayout;
};

} // namespace

std::unique_ptr<CameraSession> CameraSession::desktop() { return std::make_unique<QtCameraSession>(); }

ImagePicker::ImagePicker(QObject* parent)
    : QObject(parent)
{
}

ImagePicker::~ImagePicker()
{
    // The view is deleted here only while it has no parent; otherwise the parent widget owns it.
    if (recording_ && camera_)
        camera_->stopRecording();
    if (view_ && !view_->parent())
        delete view_.data();
}

void ImagePicker::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }

// Returns null unless the source is Camera. The session is made once, from the AudioDevices
// current at that moment, and kept. Its signals are connected before a camera is selected, so that
// nothing emitted during selection is missed.
CameraSession* ImagePicker::camera()
{
    if (sourceType_ != Camera)
        return nullptr;
    if (!camera_) {
        camera_ = AudioDevices::current()->cameraSession();
        if (!camera_)
            return nullptr;
        connect(camera_.get(), &CameraSession::photoCaptured, this, [this](const QImage& image) {
            deliver({{picker::kMediaType, picker::kImageType}, {picker::kOriginalImage, image}});
        });
        connect(camera_.get(), &CameraSession::videoRecorded, this, [this](const QUrl& file) {
            // Cleared before delivery, so a delegate that starts another recording from its
            // callback is not refused.
            recording_ = false;
            deliver({{picker::kMediaType, picker::kMovieType}, {picker::kMediaURL, file}});
        });
        connect(camera_.get(), &CameraSession::failed, this, [](const QString& reason) { LOGE("camera: %@", reason); });
        // If the wanted camera is missing, the first one reported takes its place: asking for
        // front (1) where only {0} exists changes cameraDevice_ to 0.
        if (!camera_->selectCamera(cameraDevice_) && !camera_->cameras().isEmpty()) {
            cameraDevice_ = camera_->cameras().first();
            camera_->selectCamera(cameraDevice_);
        }
        camera_->setFlashMode(flashMode_);
    }
    return camera_.get();
}

void ImagePicker::setSourceType(int type)
{
    sourceType_ = type;
    // Choosing the camera resets the flash to auto, so a flash mode set earlier is lost; set the
    // source type first.
    flashMode_ = type == Camera ? FlashAuto : flashMode_;
}

// Builds the view once and applies what the setters stored before it existed. view_ must be set
// before setShowsCameraControls(), which otherwise returns without making the shutter.
QWidget* ImagePicker::view()
{
    if (!view_) {
        view_ = new PickerView([this] { layoutView(); });
        view_->setObjectName(QStringLiteral("ImagePicker"));
        view_->resize(320, 480);
        if (CameraSession* session = camera())
            if (QWidget* live = session->preview())
                live->setParent(view_);
        setShowsCameraControls(showsCameraControls_);
        if (overlay_)
            overlay_->setParent(view_);
        layoutView();
    }
    return view_.data();
}

// The live picture fills the view and the shutter sits centred, 10 pixels above the bottom: in a
// 320 by 480 view it is placed at 130, 410. The overlay is raised last to stay above both.
void ImagePicker::layoutView()
{
    if (!view_)
        return;
    if (camera_)
        if (QWidget* live = camera_->preview())
            live->setGeometry(view_->rect());
    if (controls_)
        controls_->setGeometry(view_->width() / 2 - 30, view_->height() - 70, 60, 60);
    if (overlay_)
        overlay_->raise();
}

void ImagePicker::setShowsCameraControls(bool shows)
{
    showsCameraControls_ = shows;
    if (!view_)
        return;
    // The picker's own shutter, for set-ups that keep the platform's controls.
    if (shows && sourceType_ == Camera && !controls_) {
        auto* shutter = new QPushButton(tr("Take"), view_);
        shutter->setObjectName(QStringLiteral("pickerShutter"));
        // The media types are read at each click. If movies are among them the button starts and
        // stops a recording, even when pictures are allowed too.
        connect(shutter, &QPushButton::clicked, this, [this] {
            if (!mediaTypes_.contains(picker::kMovieType))
                takePicture();
            else if (recording_)
                stopVideoCapture();
            else
                startVideoCapture();
        });
        controls_ = shutter;
        shutter->show();
    } else if (!shows && controls_) {
        // The QPointer turns null here, so showing the controls again makes a new shutter.
        delete controls_.data();
    }
    layoutView();
}

void ImagePicker::setCameraOverlayView(QWidget* overlay)
{
    overlay_ = overlay;
    if (overlay_ && view_) {
        overlay_->setParent(view_);
        overlay_->show();
        layoutView();
    }
}

// Asking may create the session and so start a camera, hence the const_cast. An existing session
// answers even if the source type has since changed.
QList<int> ImagePicker::availableCameras() const
{
    if (camera_)
        return camera_->cameras();
    return const_cast<ImagePicker*>(this)->camera() ? camera_->cameras() : QList<int>();
}

bool ImagePicker::isFlashAvailableForCameraDevice(int device) const
{
    return const_cast<ImagePicker*>(this)->camera() && camera_->hasFlash(device);
}

void ImagePicker::setCameraDevice(int device)
{
    cameraDevice_ = device;
    if (camera_)
        camera_->selectCamera(device);
}

void ImagePicker::setCameraFlashMode(int mode)
{
    flashMode_ = mode;
    if (camera_)
        camera_->setFlashMode(mode);
}

void ImagePicker::takePicture()
{
    if (CameraSession* session = camera())
        session->capturePhoto();
}

// Refuses a second recording while one runs. recording_ takes the session's answer, so it stays
// false when the session could not start.
bool ImagePicker::startVideoCapture()
{
    CameraSession* session = camera();
    if (!session || recording_)
        return false;
    const QString folder = QDir(platform::Paths::caches()).filePath(QStringLiteral("capture"));
    QDir().mkpath(folder);
    recordingFile_ = QDir(folder).filePath(QStringLiteral("%1.mp4").arg(QDateTime::currentMSecsSinceEpoch()));
    recording_ = session->startRecording(recordingFile_, videoMaximumDuration_);
    return recording_;
}

// Only asks the session to stop. recording_ stays true until videoRecorded arrives, and the result
// is delivered then.
void ImagePicker::stopVideoCapture()
{
    if (recording_ && camera_)
        camera_->stopRecording();
}

void ImagePicker::present(QWidget* parent)
{
    if (sourceType_ == Camera) {
        QWidget* shown = view();
        if (parent)
            shown->setParent(parent);
        shown->show();
        return;
    }
    const bool images = mediaTypes_.contains(picker::kImageType);
    const bool movies = mediaTypes_.contains(picker::kMovieType);
    QStringList patterns;
    if (images)
        patterns << QStringLiteral("*.png *.jpg *.jpeg *.gif *.bmp *.webp");
    if (movies)
        patterns << QStringLiteral("*.mp4 *.mov *.m4v *.3gp *.webm *.mkv");
    const QString filter = tr("Pictures and movies (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString caption = tr("Choose a file");
    const QString path = fileChooser() ? fileChooser()(parent, caption, filter)
                                       : QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    if (path.isEmpty()) {
        if (delegate_)
            delegate_->imagePickerControllerDidCancel(this);
        return;
    }
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken sideways is delivered upright.
    reader.setAutoTransform(true);
    // Pictures are tried first. A file that looks readable can still fail to decode, and then
    // falls through to the checks below.
    if (images && reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            deliver({{picker::kMediaType, picker::kImageType},
                     {picker::kOriginalImage, image},
                     {picker::kMediaURL, QUrl::fromLocalFile(path)}});
            return;
        }
    }
    // Anything Qt does not recognise as a picture is passed on as a movie without looking inside.
    // A JPEG chosen when only movies are wanted has a picture format, so it is turned down and the
    // delegate hears a cancel.
    if (movies && QImageReader::imageFormat(path).isEmpty()) {
        deliver({{picker::kMediaType, picker::kMovieType}, {picker::kMediaURL, QUrl::fromLocalFile(path)}});
        return;
    }
    LOGE("picker: %@ is not a picture or movie that can be attached", QFileInfo(path).fileName());
    if (delegate_)
        delegate_->imagePickerControllerDidCancel(this);
}

void ImagePicker::deliver(const QVariantMap& info)
{
    if (delegate_)
        delegate_->imagePickerControllerDidFinishPickingMediaWithInfo(this, info);
}

} // namespace widgets
