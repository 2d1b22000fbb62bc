/*
 * Drives a capture as a small state machine over a picker: the shutter state decides what the one
 * round button does, and the retake state what trying again does. A capture request goes to the
 * picker, which answers through the delegate callback; that callback stores the info map and
 * builds a preview from it. Sending forwards the stored map to the outer delegate, while a retake
 * clears it and arms the shutter again. The picker must be set before the view is loaded, since
 * the camera and flash buttons are shown by what it reports. The picker and the video preview are
 * held by guarded pointers, so either may disappear first.
 */
#include "widgets/media/CameraOverlayViewController.h"

#include "widgets/ActivityIndicator.h"
#include "widgets/ImageView.h"
#include "widgets/media/MediaImages.h"
#include "widgets/media/VideoViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace widgets {

namespace {

// The icon is 6 pixels smaller than the button: a side of 70 gives a 64 pixel icon, 44 gives 38.
QPushButton* roundButton(QWidget* parent, const QString& name, int side)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(side - 6, side - 6));
    return button;
}

QPushButton* textButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(110, 40);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(0,0,0,150); border: 1px solid "
                                         "white; border-radius: 6px; font-weight: bold; }"));
    return button;
}

// Any mode other than on or auto gets the grey "off" icon.
QString flashIconOf(int mode)
{
    if (mode == ImagePicker::FlashOn)
        return QStringLiteral("flash_icon");
    if (mode == ImagePicker::FlashAuto)
        return QStringLiteral("auto_flash_icon");
    return QStringLiteral("flash_off_icon_grey");
}

} // namespace

CameraOverlayViewController::CameraOverlayViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CameraOverlayViewController"));
    setAttribute(Qt::WA_TranslucentBackground);

    // Created before the controls, so it starts at the bottom of the stacking order. Its black
    // fill is needed because the overlay itself is translucent: without it the live picture would
    // show around a preview.
    photoImageView = new QWidget(this);
    photoImageView->setObjectName(QStringLiteral("photoImageView"));
    photoImageView->setAutoFillBackground(true);
    QPalette palette = photoImageView->palette();
    palette.setColor(QPalette::Window, Qt::black);
    photoImageView->setPalette(palette);

    photoButton = roundButton(this, QStringLiteral("photoButton"), 70);
    tryAgainButton = textButton(this, QStringLiteral("tryAgainButton"), tr("Try again"));
    sendButton = textButton(this, QStringLiteral("sendButton"), tr("Send"));
    changeCameraButton = roundButton(this, QStringLiteral("changeCameraButton"), 44);
    changeCameraButton->setIcon(mediaImage(QStringLiteral("switch_camera_icon")));
    cameraLightButton = roundButton(this, QStringLiteral("cameraLightButton"), 44);
    videoTimeLabel = new QLabel(QStringLiteral("0:00"), this);
    videoTimeLabel->setObjectName(QStringLiteral("videoTimeLabel"));
    videoTimeLabel->setAlignment(Qt::AlignCenter);
    videoTimeLabel->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: rgba(200,0,0,170); border-radius: 5px; }"));
    savingIndicator = new ActivityIndicator(this);
    savingIndicator->setStyleSheet(QStringLiteral("border-radius: 5px;"));

    connect(photoButton, &QPushButton::clicked, this, &CameraOverlayViewController::shutterTapped);
    connect(tryAgainButton, &QPushButton::clicked, this, &CameraOverlayViewController::tryAgainTapped);
    connect(sendButton, &QPushButton::clicked, this, &CameraOverlayViewController::sendCapturedInfo);
    connect(changeCameraButton, &QPushButton::clicked, this, &CameraOverlayViewController::changeCamera);
    connect(cameraLightButton, &QPushButton::clicked, this, &CameraOverlayViewController::cameraLight);

    // One tick per second; updateTimeLabel counts these ticks rather than reading a clock.
    videoTimer_ = new QTimer(this);
    videoTimer_->setInterval(1000);
    connect(videoTimer_, &QTimer::timeout, this, &CameraOverlayViewController::updateTimeLabel);
    resize(320, 480);
}

// The video preview is a descendant widget, so it still exists here and can be stopped before the
// base class deletes the children.
CameraOverlayViewController::~CameraOverlayViewController()
{
    videoTimer_->stop();
    if (videoViewController_)
        videoViewController_->stopVideo();
}

// Makes the overlay the picker's delegate and keeps the caller's delegate for sendCapturedInfo.
// The delegate is a plain pointer, so it must outlive its use here; the picker may be null, and
// then no picker calls are made.
void CameraOverlayViewController::setPicker(ImagePicker* picker, ImagePickerDelegate* delegate)
{
    picker_ = picker;
    delegate_ = delegate;
    if (picker)
        picker->setDelegate(this);
}

void CameraOverlayViewController::viewDidLoad()
{
    photoImageView->hide();
    tryAgainButton->hide();
    sendButton->hide();
    videoTimeLabel->hide();
    setCameraChengeButton();
    setFlashModeButton();
    setPhotoMode(photoMode_);
    // The desktop announces no device orientation: the controls stay upright.
    detectOrientation(1);
    // Done explicitly because a hidden widget receives its resize event only when it is shown.
    layoutControls();
}

// Arms both the shutter and the retake action. retakeAction calls it again with the current mode,
// which is what makes the shutter usable after a capture has set it to None.
void CameraOverlayViewController::setPhotoMode(bool photo)
{
    photoMode_ = photo;
    photoImage_ = photo ? QStringLiteral("foto_icon") : QStringLiteral("record_icon");
    photoButton->setIcon(mediaImage(photoImage_));
    shutter_ = photo ? Shutter::TakePhoto : Shutter::TakeVideo;
    retake_ = photo ? Retake::Photo : Retake::Video;
}

// In video mode one button goes from TakeVideo to StopVideo to None; None swallows taps while a
// capture is being delivered.
void CameraOverlayViewController::shutterTapped()
{
    switch (shutter_) {
    case Shutter::TakePhoto: takePhoto(); break;
    case Shutter::TakeVideo: takeVideo(); break;
    case Shutter::StopVideo: stopVideo(); break;
    case Shutter::None: break;
    }
}

void CameraOverlayViewController::tryAgainTapped()
{
    if (retake_ == Retake::Photo)
        retakePhoto();
    else if (retake_ == Retake::Video)
        retakeVideo();
}

QList<int> CameraOverlayViewController::cameraDevicesAvailable() const
{
    QList<int> devices;
    if (!picker_)
        return devices;
    if (picker_->isCameraDeviceAvailable(ImagePicker::Front))
        devices << ImagePicker::Front;
    if (picker_->isCameraDeviceAvailable(ImagePicker::Rear))
        devices << ImagePicker::Rear;
    return devices;
}

// Switching makes sense only with two cameras; without a picker the list is empty and the button
// is hidden.
void CameraOverlayViewController::setCameraChengeButton()
{
    changeCameraButton->setVisible(cameraDevicesAvailable().size() >= 2);
}

bool CameraOverlayViewController::flashModeAvailable() const
{
    return picker_ && picker_->isFlashAvailableForCameraDevice(picker_->cameraDevice());
}

void CameraOverlayViewController::setFlashImage(const QString& name)
{
    flashImage_ = name;
    cameraLightButton->setIcon(mediaImage(name));
}

// Availability is asked for the current camera, so this has to run again after each camera change.
void CameraOverlayViewController::setFlashModeButton()
{
    if (!flashModeAvailable()) {
        cameraLightButton->hide();
        return;
    }
    cameraLightButton->show();
    setFlashImage(flashIconOf(picker_->cameraFlashMode()));
}

// Cycles off, auto, on and back to off; an unknown mode also goes to off.
void CameraOverlayViewController::cameraLight()
{
    if (!picker_)
        return;
    const int mode = picker_->cameraFlashMode();
    const int next = mode == ImagePicker::FlashOff ? ImagePicker::FlashAuto
        : mode == ImagePicker::FlashAuto           ? ImagePicker::FlashOn
                                                   : ImagePicker::FlashOff;
    picker_->setCameraFlashMode(next);
    setFlashImage(flashIconOf(next));
}

void CameraOverlayViewController::changeCamera()
{
    if (!picker_)
        return;
    const QList<int> devices = cameraDevicesAvailable();
    const qsizetype at = devices.indexOf(picker_->cameraDevice());
    // Wraps around the list: with front and rear present, index 0 leads to 1 and index 1 to (1 +
    // 1) % 2 = 0. A current camera that is not listed is kept, which also avoids a modulo by zero
    // when the list is empty.
    const int chosen = at < 0 ? picker_->cameraDevice() : devices.at((at + 1) % devices.size());
    setFlashImage(flashIconOf(ImagePicker::FlashOff));
    // The flash is turned off before the device changes, so the old camera's mode is not carried
    // over.
    picker_->setCameraFlashMode(ImagePicker::FlashOff);
    picker_->setCameraDevice(chosen);
    setFlashModeButton();
}

double CameraOverlayViewController::getTransform(int orientation)
{
    switch (orientation) {
    case 2: return M_PI;
    case 3: return M_PI / 2;
    case 4: return -M_PI / 2;
    default: return 0;
    }
}

void CameraOverlayViewController::detectOrientation(int orientation)
{
    // Values outside 1 to 4 leave the last rotation in place instead of turning the controls
    // upright.
    if (orientation >= 1 && orientation <= 4)
        rotation_ = getTransform(orientation);
}

void CameraOverlayViewController::takePhoto()
{
    // Further taps do nothing until the picture has come back.
    shutter_ = Shutter::None;
    photoButton->hide();
    changeCameraButton->hide();
    cameraLightButton->hide();
    savingIndicator->show();
    savingIndicator->startAnimating();
    // Asked for last, so that a picker answering within this call finds the indicator already
    // showing and can have it hidden by the callback.
    if (picker_)
        picker_->takePicture();
}

void CameraOverlayViewController::takeVideo()
{
    shutter_ = Shutter::StopVideo;
    videoTimeLabel->setText(QStringLiteral("0:00"));
    videoTimeLabel->show();
    if (picker_)
        picker_->startVideoCapture();
    videoTimer_->start();
    // Called at once so the count starts without waiting a second: it shows 0:00 and moves
    // videoTime_ to 1, and the first tick then shows 0:01.
    updateTimeLabel();
}

// Shows the count, then advances it, so videoTime_ is one ahead of the label. With a limit of 30,
// the thirtieth tick shows 0:30 and leaves 31; the next tick finds 31 > 30 and stops the
// recording.
void CameraOverlayViewController::updateTimeLabel()
{
    if (videoTime_ > maxVideoRecordInSeconds_) {
        videoTime_ = int(maxVideoRecordInSeconds_);
        stopVideo();
        return;
    }
    videoTimeLabel->setText(QString::asprintf("0:%.2d", videoTime_));
    videoTime_ += 1;
}

void CameraOverlayViewController::stopVideo()
{
    // Only a running recording reaches the picker. The timer is stopped in any case, so the call
    // is harmless after a photo or a second time.
    const bool wasRecording = shutter_ == Shutter::StopVideo;
    stopTimer();
    if (!wasRecording)
        return;
    // Sets the shutter to None before the picker is told to stop, so a callback arriving inside
    // stopVideoCapture calls stopVideo again without a second stop request.
    prepareGUIForSavingVideo();
    if (picker_)
        picker_->stopVideoCapture();
}

bool CameraOverlayViewController::timerRunning() const { return videoTimer_->isActive(); }

void CameraOverlayViewController::stopTimer()
{
    videoTimeLabel->hide();
    videoTimer_->stop();
    // takeVideo does not reset the count itself and relies on this zero for the next recording.
    videoTime_ = 0;
}

void CameraOverlayViewController::prepareGUIForSavingVideo()
{
    shutter_ = Shutter::None;
    savingIndicator->show();
    savingIndicator->startAnimating();
    photoButton->hide();
    cameraLightButton->hide();
    changeCameraButton->hide();
}

void CameraOverlayViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker*,
                                                                                     const QVariantMap& info)
{
    // Comes before the indicator is hidden: if the picker finished while the shutter was still
    // StopVideo, this call shows the indicator, and the next lines take it away again.
    stopVideo();
    savingIndicator->stopAnimating();
    savingIndicator->hide();
    photoButton->hide();
    mediaWithInfo_ = info;
    photoImageView->setGeometry(rect());
    if (info.value(picker::kMediaType) == picker::kImageType) {
        // The edited picture is preferred; the original is used when there is no edited one.
        QImage image = info.value(picker::kEditedImage).value<QImage>();
        if (image.isNull())
            image = info.value(picker::kOriginalImage).value<QImage>();
        auto* preview = new ImageView(image, photoImageView);
        preview->setGeometry(photoImageView->rect());
        preview->show();
    } else if (info.value(picker::kMediaType) == picker::kMovieType) {
        videoViewController_ = new VideoViewController(info.value(picker::kMediaURL).toUrl(), photoImageView);
        videoViewController_->setGeometry(photoImageView->rect());
        videoViewController_->show();
    }
    photoImageView->show();
    // Raised above the live controls, which would bury the two answer buttons as well; they are
    // raised after it for that reason.
    photoImageView->raise();
    for (QPushButton* button : {tryAgainButton, sendButton}) {
        button->setEnabled(true);
        button->show();
        button->raise();
    }
    changeCameraButton->hide();
    cameraLightButton->hide();
}

// Both buttons are disabled first so that a second click cannot send the capture twice. The
// delegate is called last, and nothing here touches the overlay after it has had control.
void CameraOverlayViewController::sendCapturedInfo()
{
    tryAgainButton->setEnabled(false);
    sendButton->setEnabled(false);
    stopTimer();
    if (videoViewController_)
        videoViewController_->stopVideo();
    if (delegate_)
        delegate_->imagePickerControllerDidFinishPickingMediaWithInfo(picker_, mediaWithInfo_);
}

// The part shared by photo and video: drops the stored capture, rearms the shutter and returns to
// the live controls. The flash and switch buttons are decided anew rather than simply shown, as
// the camera may lack a flash or be the only one.
void CameraOverlayViewController::retakeAction()
{
    tryAgainButton->setEnabled(false);
    sendButton->setEnabled(false);
    mediaWithInfo_.clear();
    setPhotoMode(photoMode_);
    photoButton->show();
    photoImageView->hide();
    tryAgainButton->hide();
    sendButton->hide();
    setFlashModeButton();
    setCameraChengeButton();
}

void CameraOverlayViewController::retakePhoto()
{
    retakeAction();
    // The preview is a direct child of photoImageView; left there, each retake would stack another
    // one beneath the next.
    qDeleteAll(photoImageView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void CameraOverlayViewController::retakeVideo()
{
    retakeAction();
    if (videoViewController_) {
        videoViewController_->stopVideo();
        // Deleting the view clears the guarded pointer, so sendCapturedInfo and the destructor see
        // null until the next movie.
        delete videoViewController_.data();
    }
    // A picker that has delivered a movie is replaced by a fresh one.
    if (auto* resetter = dynamic_cast<CameraOverlayViewControllerProtocol*>(delegate_))
        resetter->resetPicker(this);
}

void CameraOverlayViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void CameraOverlayViewController::layoutControls()
{
    const int w = width(), h = height();
    photoImageView->setGeometry(rect());
    // The previews have no layout of their own and are stretched to the new size here.
    for (QWidget* child : photoImageView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(photoImageView->rect());
    // In a 320 by 480 overlay the 70 pixel shutter lands at x = 160 - 35 = 125 and y = 480 - 70 -
    // 16 = 394.
    photoButton->move(w / 2 - photoButton->width() / 2, h - photoButton->height() - 16);
    cameraLightButton->move(12, 12);
    changeCameraButton->move(w - changeCameraButton->width() - 12, 12);
    videoTimeLabel->setGeometry(w / 2 - 35, 16, 70, 26);
    tryAgainButton->move(16, h - tryAgainButton->height() - 20);
    sendButton->move(w - sendButton->width() - 16, h - sendButton->height() - 20);
    savingIndicator->setCenter(QPointF(w / 2.0, h / 2.0));
}

} // namespace widgets
