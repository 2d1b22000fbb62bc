#pragma once
// The controls laid over a camera picker's live picture: a shutter that takes a picture or starts
// and stops a recording, flash and camera-switch buttons, the recording time, and after a capture
// a preview with try-again and send. Only send hands the capture to the screen that asked.
// Main thread only.
#include "widgets/media/ImagePicker.h"
#include "widgets/media/VideoViewController.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace widgets {

class ActivityIndicator;
class CameraOverlayViewController;

class CameraOverlayViewControllerProtocol {
public:
    virtual ~CameraOverlayViewControllerProtocol() = default;
    // Replaces the overlay's picker by a fresh one for video (setPicker on the overlay).
    virtual void resetPicker(CameraOverlayViewController* overlay) = 0;
};

class CameraOverlayViewController : public QWidget, public ImagePickerDelegate {
    Q_OBJECT
public:
    explicit CameraOverlayViewController(QWidget* parent = nullptr);
    ~CameraOverlayViewController() override;

    void setPicker(ImagePicker* picker, ImagePickerDelegate* delegate);
    ImagePicker* picker() const { return picker_; }
    ImagePickerDelegate* delegate() const { return delegate_; }

    void setPhotoMode(bool photo);
    bool isPhotoMode() const { return photoMode_; }
    void setMaxVideoRecordInSeconds(double seconds) { maxVideoRecordInSeconds_ = seconds; }
    double maxVideoRecordInSeconds() const { return maxVideoRecordInSeconds_; }

    // Runs once the picker is set: the buttons for the cameras and flash at hand.
    void viewDidLoad();
    QList<int> cameraDevicesAvailable() const;
    void setCameraChengeButton();
    bool flashModeAvailable() const;
    void setFlashModeButton();
    void cameraLight();
    void changeCamera();
    // Radians for device orientations 1 to 4; 0 for any other.
    static double getTransform(int orientation);
    void detectOrientation(int orientation);
    double controlsRotation() const { return rotation_; }

    void takePhoto();
    void takeVideo();
    void stopVideo();
    void updateTimeLabel();
    void stopTimer();
    void prepareGUIForSavingVideo();
    void sendCapturedInfo();
    void retakePhoto();
    void retakeVideo();

    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker, const QVariantMap& info) override;

    QVariantMap mediaWithInfo() const { return mediaWithInfo_; }
    VideoViewController* videoViewController() const { return videoViewController_; }
    int videoTime() const { return videoTime_; }
    bool timerRunning() const;
    // The shutter's icon: "foto_icon" or "record_icon"; the flash button's icon.
    QString photoButtonImage() const { return photoImage_; }
    QString cameraLightImage() const { return flashImage_; }

    // For tests and the screenshots: the views.
    QPushButton* photoButton = nullptr;
    QWidget* photoImageView = nullptr;
    QPushButton* tryAgainButton = nullptr;
    QPushButton* sendButton = nullptr;
    QLabel* videoTimeLabel = nullptr;
    ActivityIndicator* savingIndicator = nullptr;
    QPushButton* changeCameraButton = nullptr;
    QPushButton* cameraLightButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Shutter { None, TakePhoto, TakeVideo, StopVideo };
    enum class Retake { None, Photo, Video };
    void retakeAction();
    void shutterTapped();
    void tryAgainTapped();
    void setFlashImage(const QString& name);
    void layoutControls();

    QPointer<ImagePicker> picker_;
    ImagePickerDelegate* delegate_ = nullptr;
    bool photoMode_ = true;
    double maxVideoRecordInSeconds_ = 30;
    QVariantMap mediaWithInfo_;
    QPointer<VideoViewController> videoViewController_;
    QTimer* videoTimer_ = nullptr;
    int videoTime_ = 0;
    double rotation_ = 0;
    Shutter shutter_ = Shutter::None;
    Retake retake_ = Retake::None;
    QString photoImage_;
    QString flashImage_;
};

} // namespace widgets
