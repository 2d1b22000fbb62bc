// The camera overlay and the picker set-ups on cameras the test lists, and the gallery over a
// file-dialog stand-in.
#include "FakeAudioDevices.h"

#include "support/TestPaths.h"
#include "widgets/media/CameraOverlayViewController.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/PickerController.h"
#include "widgets/media/VideoViewController.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using widgets::CameraOverlayViewController;
using widgets::ImagePicker;
using widgets::PickerController;

// Takes the answers of the picker and of the overlay in one object. Pickers and results grow
// together, so entries with the same index belong to one answer.
struct Receiver : widgets::ImagePickerDelegate, widgets::CameraOverlayViewControllerProtocol {
    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker, const QVariantMap& info) override
    {
        pickers << picker;
        results << info;
    }
    void imagePickerControllerDidCancel(ImagePicker*) override { ++cancels; }
    void resetPicker(CameraOverlayViewController*) override { ++resets; }
    QList<ImagePicker*> pickers;
    QList<QVariantMap> results;
    int cancels = 0, resets = 0;
};

class CameraOverlayTest : public testing::Test {
protected:
    // The home folder points into a temporary one for the time of the test. The members are
    // already constructed when SetUp runs, so what a test needs from the variable has to be asked
    // for in its body.
    void SetUp() override
    {
        qputenv("SOFTPHONE_HOME", home.path().toUtf8());
        widgets::AudioDevices::setCurrent(devices);
    }
    void TearDown() override
    {
        // The chooser is shared by all pickers and may hold a lambda that refers to locals of the
        // finished test, so it is emptied before the next one runs.
        ImagePicker::setFileChooser({});
        widgets::AudioDevices::setCurrent(nullptr);
        qunsetenv("SOFTPHONE_HOME");
    }
    // Sets up the photo picker and returns its overlay. Camera and flash lists must be changed
    // before this call, because a fake session copies them when it is made.
    CameraOverlayViewController* photoOverlay()
    {
        pickers.setPickerForPhotoWithDelegate(&receiver);
        return pickers.pickerCustomView();
    }
    QTemporaryDir home;
    std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
    PickerController pickers;
    Receiver receiver;
};

TEST_F(CameraOverlayTest, OneCameraWithoutFlashHidesSwitchAndFlash)
{
    CameraOverlayViewController* overlay = photoOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isPhotoMode());
    EXPECT_EQ(overlay->photoButtonImage(), "foto_icon");
    EXPECT_FALSE(pickers.picker()->showsCameraControls());
    EXPECT_EQ(pickers.picker()->cameraOverlayView(), overlay);
    // The default lists of the fake hold one camera, 0, and no flash, so there is nothing to
    // switch to and no light to set.
    EXPECT_EQ(overlay->cameraDevicesAvailable(), QList<int>{0});
    EXPECT_TRUE(overlay->changeCameraButton->isHidden());
    EXPECT_TRUE(overlay->cameraLightButton->isHidden());
    // Preview and send button wait for a picture, and none has been taken yet.
    EXPECT_TRUE(overlay->photoImageView->isHidden());
    EXPECT_TRUE(overlay->sendButton->isHidden());
}

TEST_F(CameraOverlayTest, FlashTapsCycleOffAutoOn)
{
    devices->flashList = {0};
    CameraOverlayViewController* overlay = photoOverlay();
    ASSERT_FALSE(overlay->cameraLightButton->isHidden());
    EXPECT_EQ(overlay->cameraLightImage(), "auto_flash_icon");
    // The picker starts on automatic, so the first tap turns the flash on, the next one off, and
    // the third returns to automatic. The fourth entry shows that the cycle goes round again.
    const std::pair<int, const char*> cycle[] = {
        {ImagePicker::FlashOn, "flash_icon"},
        {ImagePicker::FlashOff, "flash_off_icon_grey"},
        {ImagePicker::FlashAuto, "auto_flash_icon"},
        {ImagePicker::FlashOn, "flash_icon"},
    };
    for (const auto& [mode, icon] : cycle) {
        overlay->cameraLightButton->click();
        // Each tap has to arrive in three places: the picker's mode, the camera device and the
        // icon on the button.
        EXPECT_EQ(pickers.picker()->cameraFlashMode(), mode);
        EXPECT_EQ(devices->lastCamera->flash, mode);
        EXPECT_EQ(overlay->cameraLightImage(), QString::fromLatin1(icon));
    }
}

TEST_F(CameraOverlayTest, SwitchingGoesFromRearToFrontAndBackWithTheFlashOff)
{
    devices->cameraList = {0, 1};
    // Only camera 0 has a flash, so the light button must come and go with the switching.
    devices->flashList = {0};
    CameraOverlayViewController* overlay = photoOverlay();
    EXPECT_FALSE(overlay->changeCameraButton->isHidden());
    // The overlay lists the front camera, 1, ahead of the rear one, 0, although the device names
    // them the other way round.
    EXPECT_EQ(overlay->cameraDevicesAvailable(), (QList<int>{1, 0}));
    overlay->changeCameraButton->click();
    EXPECT_EQ(devices->lastCamera->selected, 1);
    EXPECT_EQ(pickers.picker()->cameraFlashMode(), ImagePicker::FlashOff);
    EXPECT_TRUE(overlay->cameraLightButton->isHidden()); // the front camera has no flash
    overlay->changeCameraButton->click();
    EXPECT_EQ(devices->lastCamera->selected, 0);
    EXPECT_FALSE(overlay->cameraLightButton->isHidden());
    // Coming back to the rear camera brings the button back but not the automatic mode it had
    // before: the flash stays off until it is tapped.
    EXPECT_EQ(overlay->cameraLightImage(), "flash_off_icon_grey");
}

TEST_F(CameraOverlayTest, ASecondShutterTapDuringAPictureDoesNothingAndSendHandsItOn)
{
    CameraOverlayViewController* overlay = photoOverlay();
    // The fake only counts the request and delivers nothing by itself, so the second click falls
    // into the time when the first picture is still on its way.
    overlay->photoButton->click();
    overlay->photoButton->click();
    EXPECT_EQ(devices->lastCamera->photos, 1);
    EXPECT_TRUE(overlay->photoButton->isHidden());

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    devices->lastCamera->deliverPhoto(picture);
    // A taken picture is first shown to the user; the delegate hears of it only after a tap on
    // send.
    EXPECT_TRUE(receiver.results.isEmpty());
    EXPECT_FALSE(overlay->photoImageView->isHidden());
    EXPECT_FALSE(overlay->sendButton->isHidden());
    EXPECT_FALSE(overlay->tryAgainButton->isHidden());

    overlay->sendButton->click();
    ASSERT_EQ(receiver.results.size(), 1);
    EXPECT_EQ(receiver.pickers.first(), pickers.picker());
    EXPECT_EQ(receiver.results.first().value(widgets::picker::kMediaType), widgets::picker::kImageType);
    // QImage compares by content, so this holds for the same pixels and does not depend on the
    // same object coming through.
    EXPECT_EQ(receiver.results.first().value(widgets::picker::kOriginalImage).value<QImage>(), picture);
    // The button goes off after a send, so that a second tap cannot hand the same picture on
    // twice.
    EXPECT_FALSE(overlay->sendButton->isEnabled());

    // click() does nothing on a disabled button, so the test enables this one to follow the way
    // back to the camera after a send.
    overlay->tryAgainButton->setEnabled(true);
    overlay->tryAgainButton->click();
    EXPECT_FALSE(overlay->photoButton->isHidden());
    EXPECT_TRUE(overlay->photoImageView->isHidden());
    // The widgets that showed the old picture have to be gone, or they would pile up with each new
    // attempt.
    EXPECT_TRUE(overlay->photoImageView->findChildren<QWidget*>().isEmpty());
    // The guard against a second tap must be lifted again, or no further picture could be taken.
    overlay->photoButton->click();
    EXPECT_EQ(devices->lastCamera->photos, 2);
}

TEST_F(CameraOverlayTest, ARecordingStopsByItselfAtThirtySecondsAndShowsThePreview)
{
    pickers.setPickerForVideoWithDelegate(&receiver);
    CameraOverlayViewController* overlay = pickers.pickerCustomView();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->isPhotoMode());
    EXPECT_EQ(overlay->photoButtonImage(), "record_icon");
    // The same 30 seconds appear three times: in the overlay, in the picker and, once recording
    // starts, as the limit given to the camera.
    EXPECT_DOUBLE_EQ(overlay->maxVideoRecordInSeconds(), 30);
    EXPECT_DOUBLE_EQ(pickers.picker()->videoMaximumDuration(), 30);

    overlay->photoButton->click();
    EXPECT_EQ(devices->lastCamera->recordings, 1);
    EXPECT_DOUBLE_EQ(devices->lastCamera->limit, 30);
    EXPECT_TRUE(overlay->timerRunning());
    EXPECT_EQ(overlay->videoTimeLabel->text(), "0:00");
    // The ticks are called by hand, so the test need not wait half a minute. The 30th still shows
    // 0:30 with the camera running, and only the 31st, which would go past the limit, stops it.
    for (int tick = 1; tick <= 30; ++tick)
        overlay->updateTimeLabel();
    EXPECT_EQ(overlay->videoTimeLabel->text(), "0:30");
    EXPECT_EQ(devices->lastCamera->stops, 0);
    overlay->updateTimeLabel();
    EXPECT_EQ(devices->lastCamera->stops, 1);
    EXPECT_FALSE(overlay->timerRunning());
    EXPECT_TRUE(overlay->videoTimeLabel->isHidden());
    EXPECT_TRUE(overlay->photoButton->isHidden());
    // Between the stop and the arrival of the movie a tap must not begin another recording.
    overlay->photoButton->click();
    EXPECT_EQ(devices->lastCamera->recordings, 1);

    // The fake writes no movie; it hands back the path that it was given at the start, as if the
    // file were finished.
    const QUrl movie = QUrl::fromLocalFile(devices->lastCamera->recordingTo);
    devices->lastCamera->deliverVideo(movie);
    ASSERT_TRUE(overlay->videoViewController());
    EXPECT_EQ(overlay->videoViewController()->pathUrl(), movie);
    EXPECT_FALSE(overlay->sendButton->isHidden());

    overlay->tryAgainButton->click();
    // Trying again after a video drops the preview and leaves it to the delegate to set up the
    // picker anew.
    EXPECT_EQ(receiver.resets, 1);
    EXPECT_FALSE(overlay->videoViewController());
    EXPECT_TRUE(receiver.results.isEmpty());
}

TEST(CameraOverlayTurn, ControlsTurnForTheFourOrientationsOnly)
{
    // Only 1 to 4 have a turn of their own; other values give 0 here.
    const std::pair<int, double> cases[] = {{1, 0}, {2, M_PI}, {3, M_PI / 2}, {4, -M_PI / 2}, {5, 0}, {0, 0}};
    for (const auto& [orientation, angle] : cases)
        EXPECT_DOUBLE_EQ(CameraOverlayViewController::getTransform(orientation), angle) << orientation;
    CameraOverlayViewController overlay;
    overlay.detectOrientation(3);
    EXPECT_DOUBLE_EQ(overlay.controlsRotation(), M_PI / 2);
    // Although getTransform(5) gives 0, the controls keep their quarter turn. So
    // detectOrientation() has to leave out such values before it applies an angle, or laying the
    // device flat would turn the buttons.
    overlay.detectOrientation(5); // face up
    EXPECT_DOUBLE_EQ(overlay.controlsRotation(), M_PI / 2);
}

TEST_F(CameraOverlayTest, TheProfilePhotoOpensOnTheFrontCamera)
{
    // Both cameras are listed, so the front one is chosen here and not merely the only one there
    // is.
    devices->cameraList = {0, 1};
    pickers.setPickerForProfilePhotoWithDelegate(&receiver);
    EXPECT_EQ(pickers.picker()->cameraDevice(), ImagePicker::Front);
    EXPECT_EQ(devices->lastCamera->selected, 1);
}

TEST_F(CameraOverlayTest, TheGalleryHandsBackAChosenPictureOrNothing)
{
    const QString png = testing_support::sourcePath(QStringLiteral("tests/widgets/media/qr-code.png"));
    QString answer = png;
    QString filterSeen;
    // The chooser captures by reference: changing answer later changes what the next present()
    // gets, and filterSeen holds the filter of the latest call.
    ImagePicker::setFileChooser([&](QWidget*, const QString&, const QString& filter) {
        filterSeen = filter;
        return answer;
    });
    pickers.setPickerForGalleryWithDelegate(&receiver);
    // The gallery works through a file dialog, so it has no camera overlay.
    EXPECT_EQ(pickers.pickerCustomView(), nullptr);
    EXPECT_EQ(pickers.picker()->sourceType(), ImagePicker::PhotoLibrary);
    pickers.picker()->present();
    ASSERT_EQ(receiver.results.size(), 1);
    EXPECT_EQ(receiver.results.first().value(widgets::picker::kMediaType), widgets::picker::kImageType);
    EXPECT_FALSE(receiver.results.first().value(widgets::picker::kOriginalImage).value<QImage>().isNull());
    EXPECT_EQ(receiver.results.first().value(widgets::picker::kMediaURL).toUrl().toLocalFile(), png);
    EXPECT_TRUE(filterSeen.contains("*.mp4"));

    // An empty path stands for a dialog closed without a choice.
    answer.clear();
    pickers.picker()->present();
    EXPECT_EQ(receiver.cancels, 1);

    // An image-only gallery refuses what is not a picture.
    QTemporaryDir folder;
    answer = folder.filePath(QStringLiteral("page.html"));
    QFile page(answer);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<script>alert(1)</script>");
    // Closing writes the buffered text out, so the picker finds a full file when it opens the
    // path.
    page.close();
    pickers.setPickerForImagesGalleryWithDelegate(&receiver);
    pickers.picker()->present();
    // The receiver counts over the whole test: the one result is still the first picture, and the
    // refused page is the second cancel.
    EXPECT_EQ(receiver.results.size(), 1);
    EXPECT_EQ(receiver.cancels, 2);
    EXPECT_FALSE(filterSeen.contains("*.mp4"));
}

TEST_F(CameraOverlayTest, TheGalleryAdjustmentLeavesCameraPickersAlone)
{
    pickers.setPickerForPhotoWithDelegate(&receiver);
    // customizePickerToShow() must not move the overlay of a camera picker; only the reset further
    // down fits it to the picker's view.
    const QRect before = pickers.pickerCustomView()->geometry();
    pickers.customizePickerToShow(true);
    EXPECT_EQ(pickers.pickerCustomView()->geometry(), before);
    pickers.picker()->view()->resize(400, 600);
    pickers.resetPickerCustomViewBounds();
    EXPECT_EQ(pickers.pickerCustomView()->geometry(), QRect(0, 0, 400, 600));
}

} // namespace
