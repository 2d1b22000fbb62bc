#pragma once
// Sets up the picker a screen shows to attach or take a picture or video: the gallery (a file
// dialog), the camera for a photo, a profile photo or a video. On a phone the camera pickers get
// the camera overlay instead of the picker's own controls. Videos are limited to 30 s.
#include "widgets/media/CameraOverlayViewController.h"

#include <QPointer>

#include <memory>

namespace widgets {

class ImagePicker;
class ImagePickerDelegate;

class PickerController {
public:
    PickerController();
    ~PickerController();

    void setPickerForGalleryWithDelegate(ImagePickerDelegate* delegate);
    void setPickerForImagesGalleryWithDelegate(ImagePickerDelegate* delegate);
    void setPickerForPhotoWithDelegate(ImagePickerDelegate* delegate);
    void setPickerForProfilePhotoWithDelegate(ImagePickerDelegate* delegate);
    void setPickerForVideoWithDelegate(ImagePickerDelegate* delegate);
    void resetPickerCustomViewBounds();
    // Gallery pickers only: their views move up 20 points and grow by 20 (back with false).
    void customizePickerToShow(bool show);

    double maxVideoDuration() const { return maxVideoDuration_; }
    void setMaxVideoDuration(double seconds) { maxVideoDuration_ = seconds; }
    ImagePicker* picker() const { return picker_.get(); }
    CameraOverlayViewController* pickerCustomView() const { return pickerCustomView_; }
    bool isUsingPopupWrappingView() const { return usingPopupWrappingView_; }

private:
    void newPicker();
    void gallery(ImagePickerDelegate* delegate, bool movies);
    void camera(ImagePickerDelegate* delegate, bool photo, bool frontFirst);

    double maxVideoDuration_ = 30.0;
    bool usingPopupWrappingView_ = true;
    std::unique_ptr<ImagePicker> picker_;
    QPointer<CameraOverlayViewController> pickerCustomView_;
};

} // namespace widgets
