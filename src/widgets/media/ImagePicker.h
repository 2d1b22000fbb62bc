#pragma once
// The picker the attach and photo screens show: a picture or movie chosen from the files (a file
// dialog) or taken with a camera. A caller sets it up, shows its view and hears the result as its
// delegate. The camera sits behind CameraSession, so tests can stand in for it.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

namespace widgets {

class ImagePicker;

namespace picker {
inline const QString kImageType = QStringLiteral("public.image");
inline const QString kMovieType = QStringLiteral("public.movie");
// Keys of a result.
inline const QString kMediaType = QStringLiteral("mediaType");
inline const QString kEditedImage = QStringLiteral("editedImage");
inline const QString kOriginalImage = QStringLiteral("originalImage");
inline const QString kMediaURL = QStringLiteral("mediaURL");
} // namespace picker

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker, const QVariantMap& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePicker*) {}
};

// A camera: its devices (0 rear, 1 front), flash, live picture, pictures and recordings.
class CameraSession : public QObject {
    Q_OBJECT
public:
    virtual QList<int> cameras() const = 0;
    virtual bool hasFlash(int device) const = 0;
    virtual bool selectCamera(int device) = 0;
    // -1 off, 0 auto, 1 on.
    virtual void setFlashMode(int mode) = 0;
    // The live picture; may be null.
    virtual QWidget* preview() = 0;
    virtual void capturePhoto() = 0;
    virtual bool startRecording(const QString& file, double maxSeconds) = 0;
    virtual void stopRecording() = 0;

    // Qt Multimedia's cameras.
    static std::unique_ptr<CameraSession> desktop();

signals:
    void photoCaptured(const QImage& image);
    void videoRecorded(const QUrl& file);
    void failed(const QString& reason);
};

class ImagePicker : public QObject {
    Q_OBJECT
public:
    enum SourceType { PhotoLibrary = 0, Camera = 1 };
    enum CameraDevice { Rear = 0, Front = 1 };
    enum FlashMode { FlashOff = -1, FlashAuto = 0, FlashOn = 1 };

    explicit ImagePicker(QObject* parent = nullptr);
    ~ImagePicker() override;

    // What the gallery's file dialog answers: a path, or empty when the user cancelled. Tests
    // set a stand-in; an empty function restores the dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
    static void setFileChooser(FileChooser chooser);

    int sourceType() const { return sourceType_; }
    void setSourceType(int type);
    QStringList mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(const QStringList& types) { mediaTypes_ = types; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    double videoMaximumDuration() const { return videoMaximumDuration_; }
    void setVideoMaximumDuration(double seconds) { videoMaximumDuration_ = seconds; }
    bool showsCameraControls() const { return showsCameraControls_; }
    void setShowsCameraControls(bool shows);
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
    ImagePickerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerDelegate* delegate) { delegate_ = delegate; }

    // The picker's view: the live picture with the overlay over it.
    QWidget* view();
    QWidget* cameraOverlayView() const { return overlay_; }
    void setCameraOverlayView(QWidget* overlay);

    // Camera devices available: rear (0) and front (1).
    QList<int> availableCameras() const;
    bool isCameraDeviceAvailable(int device) const { return availableCameras().contains(device); }
    bool isFlashAvailableForCameraDevice(int device) const;
    int cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(int device);
    int cameraFlashMode() const { return flashMode_; }
    void setCameraFlashMode(int mode);

    void takePicture();
    bool startVideoCapture();
    void stopVideoCapture();
    bool isRecording() const { return recording_; }

    // A gallery asks its file dialog now; a camera shows its view.
    void present(QWidget* parent = nullptr);

private:
    CameraSession* camera();
    void deliver(const QVariantMap& info);
    void layoutView();

    int sourceType_ = PhotoLibrary;
    QStringList mediaTypes_{picker::kImageType};
    bool allowsEditing_ = false;
    double videoMaximumDuration_ = 600;
    bool showsCameraControls_ = true;
    bool navigationBarHidden_ = false;
    int cameraDevice_ = Rear;
    int flashMode_ = FlashAuto;
    bool recording_ = false;
    ImagePickerDelegate* delegate_ = nullptr;
    std::unique_ptr<CameraSession> camera_;
    QPointer<QWidget> view_;
    QPointer<QWidget> overlay_;
    QPointer<QWidget> controls_;
    QString recordingFile_;
};

} // namespace widgets
