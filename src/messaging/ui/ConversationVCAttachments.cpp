// The attachment side of the conversation screen: the menu beside the composer, the pickers and
// the voice-note recorder, the waiting attachment of a new message, the viewers and the
// transfers of this conversation's messages.
#include "messaging/ui/ConversationVC.h"

#include "accounts/Keys.h"
#include "accounts/MemberProtocol.h"
#include "core/Askable.h"
#include "core/DateFormat.h"
#include "core/FileHelper.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentMediaHelper.h"
#include "messaging/Keys.h"
#include "messaging/SipSimpleMsgManager.h"
#include "messaging/SmsLIDMapper.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/MessagingImages.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/MessageBar.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/SquareAlertView.h"
#include "widgets/media/AudioDevices.h"
#include "widgets/media/AudioRecorderViewController.h"
#include "widgets/media/CameraOverlayViewController.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/PickerController.h"
#include "widgets/media/VideoViewController.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>

namespace messaging {

namespace {

// The three reports of a transfer that reloadTransferRow tells apart: progress keeps the cached
// cell size, while done and failed drop it.
enum TransferEvent { transferDone, transferFailed, transferProgress };

// Set on the alert by offerExternalOpen and checked when the answer comes back, so an alert with
// another tag is ignored by the shared delegate.
constexpr qint64 kExternalOpenTag = 4106;

// Key paths that attachmentsOffered looks up in the default account. The list is built at the
// first call and shared afterwards.
const QStringList& attachmentKeys()
{
    static const QStringList keys{QStringLiteral("attachment.apiDownloadURL"),
                                  QStringLiteral("attachment.apiUploadURL"), QStringLiteral("attachment.apiToken"),
                                  QStringLiteral("attachment.apiTokenName")};
    return keys;
}

// The distances and the centring are the same on both axes. Callers vary only the padding, the
// fixed size, the aspect and rotation flags and the corner; a picture passes zero for both fixed
// sizes.
widgets::ControlGuides guide(double padding, double width, double height, bool keepAspect, bool rotatable,
                             double corner)
{
    widgets::ControlGuides g;
    g.offsetX = g.offsetY = 10;
    g.paddingX = g.paddingY = padding;
    g.align = widgets::ControlGuides::AlignVerticalCenter | widgets::ControlGuides::AlignHorizontalCenter;
    g.hardWidth = width;
    g.hardHeight = height;
    g.keepAspectRatio = keepAspect;
    g.rotatable = rotatable;
    g.cornerRadius = corner;
    return g;
}

// A popup of the view laid out by the guide from the view's own size.
widgets::PopupWrappingView* wrapped(QWidget* view, widgets::PopupWrappingViewDelegate* delegate,
                                    const widgets::ControlGuides& g)
{
    // The size is read before wrapping and put back afterwards, because setupForGuide must start
    // from the view's own size, whatever popupWithView did to it.
    const QSize size = view->size();
    auto* popup = widgets::PopupWrappingView::popupWithView(view, delegate, g);
    view->resize(size);
    popup->setupForGuide(g);
    return popup;
}

// A picture of the picker written as JPEG into the attachment store; empty when it failed.
QString storePicture(const QImage& picked)
{
    // The picture is brought down to the allowed size before it is encoded. A null picture is
    // caught further down, before a file is opened.
    const QImage picture = AttachmentMediaHelper::resizeImageToAllowedSize(picked);
    QString name = core::DateFormat::HHMMDDMMYYYY(QDateTime::currentDateTime());
    // The name comes from the current time; colons and spaces are replaced because they are
    // troublesome, or on some systems forbidden, in file names.
    name.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = AttachmentHelper::generateFilePathInAttachmentStore(name + QStringLiteral(".jpg"));
    if (path.isEmpty() || picture.isNull())
        return {};
    // QSaveFile writes to a temporary file and puts it at the path only on commit, so a failed
    // encode or a full disk leaves no half-written picture in the store. The chain stops at the
    // first step that fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPEG", 100) || !file.commit()) {
        LOGE("Cannot write the picture to attach to %@: %@", path, file.errorString());
        return {};
    }
    return path;
}

// A movie of the picker in the attachment store. A recording of the camera is a file of ours and
// moves; a file chosen in the gallery is the user's own and is copied.
QString storeMovie(const QUrl& source, bool fromGallery)
{
    // Empty when the picker gave no URL or one that is not a local file; the caller then reports
    // the failure to the user.
    const QString from = source.toLocalFile();
    if (from.isEmpty())
        return {};
    const QString path = AttachmentHelper::generateFilePathInAttachmentStore(from);
    if (path.isEmpty())
        return {};
    const bool stored
        = fromGallery ? core::FileHelper::copyFileFrom(from, path) : core::FileHelper::moveFileFrom(from, path);
    if (!stored) {
        LOGE("Cannot put the movie %@ into the attachment store", QFileInfo(from).fileName());
        return {};
    }
    return path;
}

} // namespace

// The screen's side of the pickers, the recorder, the popups and the alert it opens.
class ConversationVC::Attachments : public QObject,
                                    public widgets::ImagePickerDelegate,
                                    public widgets::AudioRecorderViewControllerDelegate,
                                    public widgets::CameraOverlayViewControllerProtocol,
                                    public widgets::PopupWrappingViewDelegate,
                                    public widgets::SquareAlertViewDelegate {
public:
    // As a QObject child of the screen it cannot outlive it, which is why the plain back pointer
    // is enough.
    explicit Attachments(ConversationVC* screen)
        : QObject(screen)
        , screen(screen)
    {
    }

    // Stores what was picked, notes its kind in the composer, then sends or holds it through
    // holdOrSend. The picker is closed on success and on failure alike.
    void imagePickerControllerDidFinishPickingMediaWithInfo(widgets::ImagePicker* picker,
                                                            const QVariantMap& info) override
    {
        MessageComposerView* composer = screen->composer_;
        // Without a picker the source counts as the gallery, so storeMovie copies the file and
        // leaves the original in place instead of moving it.
        const bool fromGallery = !picker || picker->sourceType() == widgets::ImagePicker::PhotoLibrary;
        const QString type = info.value(widgets::picker::kMediaType).toString();
        QString path;
        if (type == widgets::picker::kImageType) {
            // The user's edited version wins; the original is taken only when there is no edited
            // one.
            QImage picture = info.value(widgets::picker::kEditedImage).value<QImage>();
            if (picture.isNull())
                picture = info.value(widgets::picker::kOriginalImage).value<QImage>();
            path = storePicture(picture);
            composer->setUploadType(attPicture);
        } else if (type == widgets::picker::kMovieType) {
            path = storeMovie(info.value(widgets::picker::kMediaURL).toUrl(), fromGallery);
            composer->setUploadType(attMovie);
        } else {
            LOGE("The picker gave neither a picture nor a movie (%@): nothing to attach", type);
        }
        // An unknown media type, a failed write and a movie without a local file all end here with
        // an empty path. The composer's type, perhaps set just above, goes back to attOther and
        // its URL is cleared.
        if (path.isEmpty()) {
            widgets::showOkAlert(widgets::localized("There was a problem with sending an attachment."), QString());
            composer->setUploadType(attOther);
            composer->setUploadUrl(QUrl());
        } else {
            holdOrSend(QUrl::fromLocalFile(path), composer->uploadType());
        }
        close();
    }

    void imagePickerControllerDidCancel(widgets::ImagePicker*) override { close(); }

    // An empty or invalid URL means there is nothing to send, and only the closing remains. The
    // file must also come from the recorder now tracked: showSoundWithPath leaves that field null,
    // so a sound being played is not sent by this route.
    void audioRecorderViewController(widgets::AudioRecorderViewController* recorder, const QUrl& url) override
    {
        if (url.isValid() && !url.isEmpty() && recorder == this->recorder)
            holdOrSend(url, attSound);
        if (popup)
            popup->onCloseAnimated();
        else
            close();
    }

    // Puts a fresh video picker into the popup that is already open instead of presenting a new
    // popup. The overlay is handed to the new picker, and without a popup, overlay, picker or
    // wrapped view nothing is replaced.
    void resetPicker(widgets::CameraOverlayViewController* overlay) override
    {
        if (!popup || !overlay)
            return;
        pickers.setPickerForVideoWithDelegate(this);
        widgets::ImagePicker* picker = pickers.picker();
        QWidget* wrapped = popup->wrappedView();
        if (!picker || !wrapped)
            return;
        QWidget* view = picker->view();
        view->setGeometry(wrapped->rect());
        overlay->setPicker(picker, this);
        picker->setCameraOverlayView(overlay);
        // The former contents are only hidden, not deleted. The comparison keeps the new view
        // visible if it is already a child of the wrapped view.
        for (QWidget* child : wrapped->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != view)
                child->hide();
        // Qt hides a widget when its parent changes and moves it to 0,0. The geometry set above
        // starts at that same point, so only show() is needed afterwards.
        view->setParent(wrapped);
        view->show();
    }

    void onPopupWrappingViewCloseButton(QWidget*) override { close(); }

    void squareAlertView(widgets::SquareAlertView* alert, qint64 index) override
    {
        if (!alert || alert->tag() != kExternalOpenTag)
            return;
        // The path is taken out and cleared before the answer is looked at, so a cancelled or
        // repeated answer cannot open it later. Index 1 is taken as consent; any other index just
        // drops the path.
        const QString path = pendingExternal;
        pendingExternal.clear();
        if (index != 1 || path.isEmpty())
            return;
        LOGI("The user hands %@ to the desktop", QFileInfo(path).fileName());
        if (!widgets::Environment::openUrl(QUrl::fromLocalFile(path)))
            LOGE("No application of the desktop took %@", QFileInfo(path).fileName());
    }

    // A picked or recorded file: sent at once in a conversation, held for the first send of a new
    // message.
    void holdOrSend(const QUrl& url, int type)
    {
        // Having a contact decides it: with one, the file goes out now. Without one, the composer
        // keeps the URL, and its validity is what showAttachmentMenu and removeAttachment later
        // read as "an attachment is waiting".
        if (screen->smsContact_) {
            screen->sendAttachmentToContact(screen->smsContact_, url, type);
            return;
        }
        screen->blockTextView(true);
        screen->composer_->setUploadUrl(url);
        screen->composer_->setUploadType(type);
        screen->composer_->enableSend();
    }

    // The camera in a popup of the phone's screen less its margins, for a photo or a movie.
    void showCamera(bool photo)
    {
        screen->composer_->resignFirstResponder();
        screen->hideMenus();
        if (photo)
            pickers.setPickerForPhotoWithDelegate(this);
        else
            pickers.setPickerForVideoWithDelegate(this);
        widgets::ImagePicker* picker = pickers.picker();
        if (!picker)
            return;
        // Twice the guide's offset of 10 plus twice the padding of 5 gives 30, so the camera view
        // gets 320 - 30 = 290 by 416 - 30 = 386.
        const double margins = 2 * 10 + 2 * 5;
        auto* shown = wrapped(picker->view(), this, guide(5, 320 - margins, 416 - margins, false, false, 0));
        pickers.resetPickerCustomViewBounds();
        present(shown);
    }

    // Takes over the popup. Whatever was open is closed first, so one popup at most is tracked.
    // That close also clears `recorder` and `video`, so callers must set these after this call,
    // and they check `popup` to learn whether presenting worked.
    void present(widgets::PopupWrappingView* shown)
    {
        close();
        const auto presenter = widgets::ViewPresenter::fromRegistry();
        if (!presenter) {
            LOGW("No navigation shell: the popup is not shown");
            // With no presenter to take it, the popup is deleted here and `popup` stays null.
            // Callers must then not touch the view they wrapped.
            delete shown;
            return;
        }
        popup = shown;
        presenter->pressentFullScreenViewController(shown);
    }

    // Can be called with nothing open: the presenter is asked to dismiss only if this object has a
    // popup, so a full-screen view of someone else is left alone.
    void close()
    {
        if (video)
            video->stopVideo();
        video = nullptr;
        if (popup) {
            // Cleared before dismissing, so that a close callback arriving during the dismissal
            // finds no popup and does not dismiss a second time.
            popup = nullptr;
            if (const auto presenter = widgets::ViewPresenter::fromRegistry())
                presenter->dismissFullScreen();
        }
        recorder = nullptr;
    }

    ConversationVC* screen;
    // Created as a child of the screen, which owns it; null until createAttachmentMenu has run.
    widgets::AnimatedSideMenu* menu = nullptr;
    widgets::PickerController pickers;
    // These three are guarded pointers because the widgets can be deleted on closing, outside this
    // object's control; they then read as null instead of dangling.
    QPointer<widgets::PopupWrappingView> popup;
    QPointer<widgets::AudioRecorderViewController> recorder;
    QPointer<widgets::VideoViewController> video;
    // The file awaiting the user's answer to the alert. There is a single slot, so a later offer
    // replaces an earlier one.
    QString pendingExternal;
};

// The menu and its button.

bool ConversationVC::attachmentsOffered()
{
    // Attachments count as offered when there is no account to ask, and also when a key is missing
    // altogether. Only a key that is present but has an empty text turns them off.
    const auto account = core::Askable::askFor<accounts::MemberProtocol>(accounts::kAccountsAccountsDef);
    if (!account)
        return true;
    for (const QString& key : attachmentKeys()) {
        const QVariant value = account->valueForKeyPath(key);
        if (value.isValid() && value.toString().isEmpty())
            return false;
    }
    return true;
}

void ConversationVC::createAttachmentMenu()
{
    // The helper may already exist without a menu, since imagePopup creates it on demand; hence
    // the two separate checks. The second also keeps the button's click from being connected
    // twice.
    if (!attachments_)
        attachments_ = new Attachments(this);
    if (attachments_->menu)
        return;
    // Without a message bar the bottom of the screen serves instead. With the bar's top at 500 the
    // menu starts at 450 with height 40 and ends at 490, the same gap of 10 that
    // placeAttachmentMenu keeps.
    const int barTop = composer_->messageBar() ? composer_->messageBar()->geometry().top() : height();
    auto* menu = new widgets::AnimatedSideMenu(QRect(0, barTop - 50, 10, 40), 5, 0, 5, 32, this);
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    menu->setAnimationView(this);
    menu->setDirection(1);
    menu->setAnimationDuration(widgets::Environment::animationDuration() > 0 ? 0.3 : 0);
    menu->setLeftBackgroundColor(QColor::fromRgbF(0.9f, 0.9f, 1.0f, 1.0f));
    menu->setRightBackgroundColor(QColor::fromRgbF(0.9f, 0.9f, 1.0f, 1.0f));
    attachments_->menu = menu;
    connect(attachmentButton_, &QPushButton::clicked, this, &ConversationVC::showAttachmentMenu);
    const bool offered = attachmentsOffered();
    attachmentButton_->setEnabled(offered && !forwarding_);
    // If attachments are not offered the menu is still created but stays empty, which
    // showAttachmentMenu treats as nothing to open.
    if (offered) {
        struct Entry {
            const char* image;
            const char* name;
            void (ConversationVC::*action)();
        };
        QList<Entry> entries{{"pen_icon_white", "Gallery", &ConversationVC::showGallery},
                             {"microphone_on_icon", "Voice note", &ConversationVC::showVoiceRecorder}};
        // Photo and video entries appear only if a camera is found at this moment; the menu is not
        // rebuilt later.
        if (widgets::AudioDevices::current()->hasCamera())
            entries << Entry{"foto_icon", "Photo", &ConversationVC::showPhotoRecorder}
                    << Entry{"video_small", "Video", &ConversationVC::showVideoRecorder};
        for (const Entry& entry : entries)
            addMenuButton(menu, entry.image, entry.name, entry.action);
    }
    // Parked just beyond the left edge, the hidden position placeAttachmentMenu also uses. This
    // follows the adding of buttons so that any width they bring is counted.
    menu->move(menu->x() - menu->width(), menu->y());
    menu->hide();
}

widgets::AnimatedSideMenu* ConversationVC::attachmentMenu() const
{
    return attachments_ ? attachments_->menu : nullptr;
}

// Keeps the bottom of the menu 10 above the message bar, so a taller menu extends upwards. With
// the bar's top at 500 and a menu 160 high, y is 490 - 160 = 330; x is 0 when shown and minus the
// width when hidden.
void ConversationVC::placeAttachmentMenu()
{
    auto* menu = attachmentMenu();
    if (!menu || !composer_->messageBar())
        return;
    const int bottom = composer_->messageBar()->geometry().top() - 10;
    menu->move(menu->isShown() ? 0 : -menu->width(), bottom - menu->height());
}

void ConversationVC::messageBarSizeChanged(QWidget*) { placeAttachmentMenu(); }

// The button has two roles. While the composer holds a valid upload URL, a press takes the waiting
// attachment away; otherwise it opens or closes the menu. The ring and edit menus are closed in
// both cases.
void ConversationVC::showAttachmentMenu()
{
    closeRingMenu();
    if (editMenu_ && editMenu_->isShown())
        editMenu_->show(false);
    if (composer_->uploadUrl().isValid()) {
        removeAttachment();
        composer_->enableSend();
        composer_->emoButton()->setEnabled(true);
        return;
    }
    auto* menu = attachmentMenu();
    if (!menu || menu->buttons().isEmpty())
        return;
    // The bar may have moved since the last time, so the position is worked out again before the
    // menu slides.
    placeAttachmentMenu();
    menu->showHide();
}

// Pickers and the recorder.

void ConversationVC::showGallery()
{
    // Like the camera, the recorder and most viewers, this uses the helper object without checking
    // it, so createAttachmentMenu must have run first.
    composer_->resignFirstResponder();
    hideMenus();
    attachments_->pickers.setPickerForGalleryWithDelegate(attachments_);
    // The gallery is the desktop's file dialog: it needs no popup of ours.
    if (widgets::ImagePicker* picker = attachments_->pickers.picker())
        picker->present(this);
}

void ConversationVC::showPhotoRecorder() { attachments_->showCamera(true); }

void ConversationVC::showVideoRecorder() { attachments_->showCamera(false); }

// The recorder is remembered only after present(), whose own close() would clear the field again.
// Recording starts last, and only if the popup is on screen, so nothing is recorded without a
// visible way to stop it.
void ConversationVC::showVoiceRecorder()
{
    composer_->resignFirstResponder();
    hideMenus();
    auto* recorder = widgets::AudioRecorderViewController::initWithFileName(
        widgets::AudioRecorderViewController::newVoiceNoteName());
    if (!recorder)
        return;
    recorder->setDelegate(attachments_);
    recorder->setAttribute(Qt::WA_DeleteOnClose);
    attachments_->present(widgets::PopupWrappingView::popupWithView(recorder, attachments_));
    if (!attachments_->popup)
        return;
    attachments_->recorder = recorder;
    recorder->startRecording();
}

widgets::AudioRecorderViewController* ConversationVC::audioRecorder() const
{
    return attachments_ ? attachments_->recorder.data() : nullptr;
}

widgets::PickerController* ConversationVC::pickerController() const
{
    return attachments_ ? &attachments_->pickers : nullptr;
}

// Sending and the waiting attachment.

void ConversationVC::sendAttachmentToContact(const ContactRef& contact, const QUrl& url, int type)
{
    // A bad URL is a mistake of the calling code and is raised as such, whereas a missing contact
    // just ends the call.
    if (!url.isValid() || url.isEmpty())
        core::ProgrammingError::raise(QStringLiteral("uppss.. check usage"));
    if (!contact)
        return;
    const QVariantList answer
        = AttachmentHelper::sendAttachment(url, contact->encodedFromTo(), QVariant(), type, transferObserver());
    // More than one element in the answer means the attachment was accepted. Otherwise the first
    // element is logged as the reason, with 0 standing in for an empty answer.
    if (answer.size() > 1)
        refreshViewAndScrollToEnd(true, true);
    else
        LOGE("The attachment %@ was not sent: %ld", QFileInfo(url.toLocalFile()).fileName(),
             answer.value(0).toLongLong());
}

// Turns the text field into a notice and back. Both directions replace its contents, so typed text
// is lost. Unblocking restores fixed values, 14 pixels and black, not the previous ones, so a
// change to the composer's normal look must be repeated here.
void ConversationVC::blockTextView(bool block)
{
    QPlainTextEdit* text = composer_->textView();
    QFont font = text->font();
    font.setPixelSize(block ? 12 : 14);
    text->setFont(font);
    text->setPlainText(block ? widgets::localized("Attachment is ready to send.") : QString());
    // Read-only, deaf to the mouse and without focus: together these keep the notice from being
    // edited, selected or reached by keyboard.
    text->setReadOnly(block);
    text->setStyleSheet(block ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents, block);
    text->setFocusPolicy(block ? Qt::NoFocus : Qt::StrongFocus);
    composer_->emoButton()->setEnabled(!block);
    attachmentButton_->setIcon(QPixmap::fromImage(
        MessagingImages::named(block ? QStringLiteral("decline_icon_grey") : QStringLiteral("details_icon_grey"))));
    // With an attachment waiting the button takes it away again.
    widgets::nameControl(attachmentButton_, widgets::localized(block ? "Remove attachment" : "Attachment"));
}

// Acts only in a new message; with a contact, files are sent at once and must not be deleted here.
// For media held from the pickers the file is the store's own: a gallery movie was copied, so the
// user's original survives, while a camera recording was moved and is gone for good.
void ConversationVC::removeAttachment()
{
    if (smsContact_ || !composer_->uploadUrl().isValid())
        return;
    const QString file = composer_->uploadUrl().toLocalFile();
    if (!file.isEmpty() && QFileInfo::exists(file) && !core::FileHelper::deleteFile(file))
        LOGE("Cannot delete the attachment that was not sent: %@", QFileInfo(file).fileName());
    // Done even if the deletion failed, which is only logged, so the user can write again in any
    // case.
    composer_->setUploadUrl(QUrl());
    blockTextView(false);
}

// Received attachments.

void ConversationVC::downloadButtonTapped(const std::shared_ptr<QObject>& message)
{
    // Gives null for a null message or an object of another class, and the tap is then ignored.
    const SmsRef sms = std::dynamic_pointer_cast<SipSimpleSms>(message);
    const auto manager = core::Askable::askFor(messaging::kAttachmentsMgrInstance);
    if (!sms || !manager)
        return;
    const qint64 transfer = manager->download(sms->text(), nullptr);
    LOGI("Download attachment content.");
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    // Ties the transfer's id to the message, which is how reloadTransferRow later finds the row to
    // update. Only a positive id and a message with a non-negative key are recorded.
    if (transfer > 0 && mapper && sms->primKey() >= 0)
        mapper->mapLID(transfer, sms);
    refreshViewAndScrollToEnd(false, false);
}

void ConversationVC::viewButtonTapped(const std::shared_ptr<QObject>& message)
{
    hideMenus();
    if (editMenu_ && editMenu_->isShown())
        editMenu_->show(false);
    composer_->resignFirstResponder();
    // Read through the Qt property, so any message object with a "text" property works. The text
    // describes the attachment, and both the local path and the kind are derived from it.
    const QString text = message ? message->property("text").toString() : QString();
    const QString path = AttachmentHelper::filePath(text, false).toString();
    if (path.isEmpty()) {
        LOGE("Attachment path is nil");
        return;
    }
    // This start value matters: if describe leaves it alone, the file goes to the external offer
    // and is not handed to a viewer.
    int type = attOther;
    AttachmentHelper::describe(text, nullptr, &type, nullptr, nullptr);
    switch (type) {
    case attPicture: showImageWithPath(path); break;
    case attMovie: showMovieWithPath(path); break;
    case attSound: showSoundWithPath(path); break;
    default: offerExternalOpen(path); break;
    }
}

void ConversationVC::offerExternalOpen(const QString& path)
{
    // A file of any other kind may be a page with scripts: it is never rendered here.
    LOGI("Trying to handle content of file: %@", QFileInfo(path).fileName());
    // Kept before the alert is shown, because squareAlertView picks it up when the user answers.
    // Showing the alert opens nothing by itself.
    attachments_->pendingExternal = path;
    auto* alert = new widgets::SquareAlertView();
    alert->setTag(kExternalOpenTag);
    alert->setAlertTitle(widgets::localized("This file cannot be shown here."));
    alert->setMessage(QFileInfo(path).fileName());
    alert->setButtonTitle(widgets::localized("Cancel"));
    alert->setOtherButtonTitles({widgets::localized("Open with another application")});
    alert->setDelegate(attachments_);
    alert->show();
}

// Viewers.

widgets::PopupWrappingView* ConversationVC::imagePopup(const QImage& picture)
{
    auto* imageView = new QLabel();
    imageView->setObjectName(QStringLiteral("attachmentPicture"));
    imageView->setPixmap(QPixmap::fromImage(picture));
    imageView->setScaledContents(true);
    // The label takes the picture's full size, as wrapped() uses it as the view's own size. A 1200
    // by 900 picture thus enters the guide as 4:3, and scaled contents let it follow the label's
    // final size.
    imageView->resize(picture.size());
    imageView->setAttribute(Qt::WA_DeleteOnClose);
    if (!attachments_)
        attachments_ = new Attachments(this);
    return wrapped(imageView, attachments_, guide(10, 0, 0, true, true, 10));
}

void ConversationVC::showImage(const QImage& picture) { attachments_->present(imagePopup(picture)); }

void ConversationVC::showImageWithPath(const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken with the camera turned is shown
    // upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        LOGE("The attachment %@ is not a picture: %@", QFileInfo(path).fileName(), reader.errorString());
        return;
    }
    showImage(picture);
}

void ConversationVC::showMovieWithPath(const QString& path)
{
    auto* player = new widgets::VideoViewController(QUrl::fromLocalFile(path));
    player->setAttribute(Qt::WA_DeleteOnClose);
    // The same 270 by 360 that the guide gets as its fixed size.
    player->resize(270, 360);
    attachments_->present(wrapped(player, attachments_, guide(10, 270, 360, false, true, 10)));
    // Remembered only once presented, since present() stops and forgets the previous video. From
    // then on close() can stop this one.
    if (attachments_->popup)
        attachments_->video = player;
}

void ConversationVC::showSoundWithPath(const QString& path)
{
    // An AMR note of several megabytes takes a while to convert: the screen stays usable meanwhile.
    widgets::AudioPlaybackViewController::openWithFileName(
        path, this, [this](widgets::AudioPlaybackViewController* player) {
            // Runs when the player is ready, or with null when there is none, in which case
            // whatever is open stays. Presenting closes a popup opened in the meantime, and
            // playback starts only if the new one is shown.
            if (!player)
                return;
            player->setDelegate(attachments_);
            player->setAttribute(Qt::WA_DeleteOnClose);
            attachments_->present(widgets::PopupWrappingView::popupWithView(player, attachments_));
            if (attachments_->popup)
                player->startPlayback();
        });
}

widgets::PopupWrappingView* ConversationVC::popup() const
{
    return attachments_ ? attachments_->popup.data() : nullptr;
}

void ConversationVC::onPopupWrappingViewCloseButton(QWidget*)
{
    if (attachments_)
        attachments_->close();
}

// Transfers.

void ConversationVC::attachmentTransferDone(qint64 transferId) { reloadTransferRow(transferId, transferDone); }

void ConversationVC::attachmentTransferFailed(qint64 transferId) { reloadTransferRow(transferId, transferFailed); }

// The fraction is not used here; a report of progress only makes the row reload.
void ConversationVC::attachmentTransfer(qint64 transferId, float) { reloadTransferRow(transferId, transferProgress); }

// Finds the message by the transfer's id and ignores transfers unknown to the mapper or belonging
// to another conversation. The message may belong here yet have no row in the loaded window, which
// the refresh below covers.
void ConversationVC::reloadTransferRow(qint64 transferId, int kind)
{
    const auto mapper = core::Askable::askFor(messaging::kMessageCenterLidMgr);
    const SmsRef sms = mapper ? mapper->smsForLID(transferId) : nullptr;
    if (!sms || !belongsHere(sms))
        return;
    const qint64 row = datasource_->indexOfMessage(sms.get());
    const auto shown = row == SMSListDatasource::kNotFound ? nullptr : datasource_->messageAtRow(row);
    if (kind != transferProgress) {
        // The cell lays itself out again: a done or failed transfer changes its buttons.
        SmsUIData::smsUiDataFor(sms.get())->cellSize = QSizeF();
        // The list may hold a different object for the same message than the mapper returns, so
        // the cached size of that one is dropped too.
        if (shown)
            SmsUIData::smsUiDataFor(shown.get())->cellSize = QSizeF();
    }
    // A single row is reloaded only from row 1 on: a finished transfer at row 5 reloads row 5,
    // while one at row 0 or outside the list refreshes the whole view.
    if (!shown || row == 0) {
        if (kind == transferFailed)
            refreshView(false);
        else
            refreshViewAndScrollToEnd(false, false);
    } else {
        datasource_->reloadRow(row);
    }
    // Row 0 is reported both for the first row and for a message not in the list, the two cases
    // that refreshed the whole view.
    emit attachmentRowReloaded(transferId, shown ? row : 0);
}

} // namespace messaging
