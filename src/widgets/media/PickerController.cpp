/*
 * Builds a fresh ImagePicker for each request and sets it up for the gallery or the camera. The
 * public setters all lead to gallery() or camera(), which both begin by dropping the earlier
 * picker and its overlay. Off tablets, camera() goes on to lay its own overlay over the picker's
 * view.
 */
#include "widgets/media/PickerController.h"

#include "widgets/ShellEnvironment.h"
#include "widgets/media/CameraOverlayViewController.h"
#include "widgets/media/ImagePicker.h"

namespace widgets {

PickerController::PickerController()
    : usingPopupWrappingView_(!Environment::isTablet())
{
}

// The QPointer is null if the overlay has already been deleted elsewhere. Otherwise it goes here,
// before the member picker_ that it was given a raw pointer to.
PickerController::~PickerController() { delete pickerCustomView_.data(); }

void PickerController::newPicker()
{
    // The overlay goes first because it was handed a pointer to the picker replaced on the next
    // line.
    delete pickerCustomView_.data();
    picker_ = std::make_unique<ImagePicker>();
}

void PickerController::gallery(ImagePickerDelegate* delegate, bool movies)
{
    newPicker();
    picker_->setSourceType(ImagePicker::PhotoLibrary);
    picker_->setMediaTypes(movies ? QStringList{picker::kImageType, picker::kMovieType}
                                  : QStringList{picker::kImageType});
    picker_->setAllowsEditing(false);
    // The bar stays, its view does not: a file dialog has no bar to hide.
    picker_->setNavigationBarHidden(false);
    picker_->setDelegate(delegate);
    // The limit is read now, so setMaxVideoDuration() affects only pickers set up after it.
    picker_->setVideoMaximumDuration(maxVideoDuration_);
    customizePickerToShow(true);
}

void PickerController::setPickerForGalleryWithDelegate(ImagePickerDelegate* delegate) { gallery(delegate, true); }

void PickerController::setPickerForImagesGalleryWithDelegate(ImagePickerDelegate* delegate)
{
    gallery(delegate, false);
}

void PickerController::camera(ImagePickerDelegate* delegate, bool photo, bool frontFirst)
{
    newPicker();
    picker_->setSourceType(ImagePicker::Camera);
    picker_->setMediaTypes({photo ? picker::kImageType : picker::kMovieType});
    picker_->setAllowsEditing(false);
    if (!photo)
        picker_->setVideoMaximumDuration(maxVideoDuration_);
    if (frontFirst) {
        // The front camera when there is one, else the rear one.
        const QList<int> cameras = picker_->availableCameras();
        if (cameras.contains(ImagePicker::Front))
            picker_->setCameraDevice(ImagePicker::Front);
        else if (cameras.contains(ImagePicker::Rear))
            picker_->setCameraDevice(ImagePicker::Rear);
    }
    picker_->setNavigationBarHidden(false);
    picker_->setDelegate(delegate);
    // Tablets keep the picker's own controls, and pickerCustomView() stays null there.
    if (Environment::isTablet())
        return;
    picker_->setShowsCameraControls(false);
    auto* overlay = new CameraOverlayViewController();
    pickerCustomView_ = overlay;
    overlay->setMaxVideoRecordInSeconds(maxVideoDuration_);
    overlay->setPhotoMode(photo);
    overlay->setPicker(picker_.get(), delegate);
    QWidget* view = picker_->view();
    overlay->setGeometry(view->rect());
    picker_->setCameraOverlayView(overlay);
    overlay->viewDidLoad();
}

void PickerController::setPickerForPhotoWithDelegate(ImagePickerDelegate* delegate) { camera(delegate, true, false); }

void PickerController::setPickerForProfilePhotoWithDelegate(ImagePickerDelegate* delegate)
{
    camera(delegate, true, true);
}

void PickerController::setPickerForVideoWithDelegate(ImagePickerDelegate* delegate) { camera(delegate, false, false); }

void PickerController::resetPickerCustomViewBounds()
{
    if (pickerCustomView_ && picker_)
        pickerCustomView_->setGeometry(picker_->view()->rect());
}

void PickerController::customizePickerToShow(bool show)
{
    if (!picker_ || picker_->sourceType() != ImagePicker::PhotoLibrary)
        return;
    // The move is relative to the present geometry: a child at y 20 with height 100 goes to y 0
    // with height 120. Each call with true needs one with false to undo it, and gallery() already
    // makes one.
    const int step = show ? 20 : -20;
    for (QWidget* child : picker_->view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(child->x(), child->y() - step, child->width(), child->height() + step);
}

} // namespace widgets
