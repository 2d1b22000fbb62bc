// The conversation screen's attachments without a SIP server: which entries the menu offers, the
// waiting attachment of a new message, a voice note, a received file of no known kind, and where
// transfer callbacks land.
#include "UiFixture.h"

#include "../AttachmentFixture.h"

#include "../../widgets/media/FakeAudioDevices.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentsMgr.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/Keys.h"
#include "messaging/SmsLIDMapper.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ConversationVC.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PictureTextView.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/SquareAlertView.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/media/ALawWav.h"
#include "widgets/media/AudioRecorderViewController.h"
#include "widgets/media/CameraOverlayViewController.h"
#include "widgets/media/ImagePicker.h"
#include "widgets/media/PickerController.h"
#include "widgets/media/VideoViewController.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <thread>

namespace {

using namespace messaging;
using messaging_test::party;
using testing_support::CannedAnswer;

// The fixture sets the conversation screen between a local HTTP server that takes the uploads, a
// transfer manager, fake audio and camera devices, and a recorder in place of the URL opener.
// SetUp publishes these through process-wide registries and hooks, so TearDown has to withdraw
// them before the next test. The tests drive a ConversationVC through its own methods and buttons,
// then look at what the server received, what the message store holds and what the presenter shows
// on top. Uploads start asynchronously, so a test that expects one waits for the request before it
// reads the message.
class AttachmentScreensTest : public messaging_ui_test::StoreFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the store, registered below for its id mapper, and
        // the account that useFileApi changes both come from it.
        StoreFixture::SetUp();
        ASSERT_TRUE(server.start());
        AttachmentsModule::prepareStorage();
        manager = std::make_shared<AttachmentsMgr>();
        core::Askable::registerConstValue(manager, messaging::kAttachmentsMgrInstance.text());
        core::Askable::registerConstValue(store->lidMapper(), messaging::kMessageCenterLidMgr.text());
        host.resize(widgets::Environment::keyWindowBounds().size());
        host.show();
        presenter = std::make_shared<widgets::OverlayPresenter>(&host);
        core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
        devices = std::make_shared<FakeAudioDevices>();
        widgets::AudioDevices::setCurrent(devices);
        // URLs are recorded instead of being handed to the desktop, and true reports them as
        // opened. The lambda holds this fixture's pointer, so it must not stay installed after the
        // test; TearDown replaces it with an empty one.
        widgets::Environment::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        server.setAnswer("/upload", CannedAnswer::text("7001"));
        useFileApi({});
    }
    void TearDown() override
    {
        // An upload the server took may still be waiting for its answer: the test ends with its
        // transfer, as a reply still running when the binary ends leaves the network's own
        // objects behind.
        const auto ended = [this] {
            // Log lines for either outcome are counted against the uploads received: two uploads
            // with one "finished" and one "error" line give 2 >= 2. A test without uploads passes
            // at once with 0 >= 0. Rewording either log line would make this wait run into its
            // timeout.
            qsizetype count = 0;
            for (const QString& line : log.messages())
                count
                    += line.startsWith("Attachment transfer finished") || line.startsWith("Attachment transfer error");
            return count >= server.requests("/upload").size();
        };
        // An EXPECT rather than an ASSERT, because an ASSERT would return here and leave the hooks
        // and registry entries below in place for the next test.
        EXPECT_TRUE(waitFor(ended, 10000)) << "an upload never ended";
        widgets::ImagePicker::setFileChooser({});
        widgets::Environment::setUrlOpener({});
        widgets::AudioDevices::setCurrent(nullptr);
        // These names are spelled out while SetUp registers through the key constants, so renaming
        // a key means changing it here too. Otherwise the registry would keep pointing to an
        // object of a finished test.
        for (const char* key : {"dorvoViews.instance", "messageCenter.lid.mgr", "attachments.mgr.instance"})
            core::Askable::unregisterKey(key);
        // The registry's reference went with the loop above, so this drops the fixture's own one
        // while the base fixture's store still exists.
        manager.reset();
        StoreFixture::TearDown();
    }

    void useFileApi(const QVariantMap& extra)
    {
        // The qualified name is needed, as this member hides the helper of the same name. The
        // extra values are written after the helper's, so they win: {"apiToken", ""} ends up as an
        // empty "attachment.apiToken" on the account.
        messaging_test::useFileApi(*alice, server);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            alice->setValueForKeyPath(it.value(), "attachment." + it.key());
    }

    QString picture(const QString& name)
    {
        // The content is the same 120 by 90 PNG whatever the name, so callers vary only the file
        // name. A failed save is reported but the path is still returned.
        QImage image(120, 90, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    void chooseFile(const QString& path)
    {
        // The chooser is a global hook that answers with this path without showing a dialog. It
        // stays installed until the next call or TearDown, so several screens in one test can pick
        // the same file. The path is captured by value, as the caller's string may be gone by
        // then.
        widgets::ImagePicker::setFileChooser([path](QWidget*, const QString&, const QString&) { return path; });
    }

    QStringList menuEntries(ConversationVC& screen) const
    {
        QStringList names;
        for (const QAbstractButton* button : screen.attachmentMenu()->buttons())
            names << button->objectName();
        return names;
    }

    // A message of a peer whose text refers to a received record of that kind and file.
    SmsRef receivedAttachment(const QString& from, int type, const QString& file)
    {
        // The record is stored as a finished transfer, so the screen can show its file without
        // downloading. An empty file name is allowed and gives a record that has nothing to open.
        auto item = std::make_shared<AttachmentItem>();
        item->setType(type);
        item->setState(attDone);
        item->setFilePath(file);
        item->setExtra("RID", "8001");
        // The message refers to the record by its primary key, so the record is stored before the
        // text is encoded from that key.
        EXPECT_TRUE(core::AutoSerializer::storeData(item.get()));
        const auto sms = incoming(from, AttachmentUtils::encodeAttachmentForPK(item->primKey()), 1000);
        EXPECT_TRUE(store->addHistoryMessage(sms));
        return sms;
    }

    // Members are destroyed in reverse order: the presenter's reference goes before the host
    // widget it was given, and the manager's before the server. Keep that order when adding
    // members. Each test gets a new fixture, and with it an empty folder and an empty list of
    // opened URLs.
    testing_support::OperatorHttpServer server;
    std::shared_ptr<AttachmentsMgr> manager;
    QWidget host;
    std::shared_ptr<widgets::OverlayPresenter> presenter;
    std::shared_ptr<FakeAudioDevices> devices;
    QList<QUrl> opened;
    QTemporaryDir folder;
};

TEST_F(AttachmentScreensTest, AnEmptyAttachmentKeyOfTheDefaultAccountDisablesTheButton)
{
    // The first row leaves the helper's settings alone. The pair of apiToken rows shows that it is
    // emptiness that counts, not the change: "" disables the button while "t0k" keeps it enabled.
    const struct {
        const char* key;
        QVariant value;
        bool enabled;
    } cases[] = {
        {nullptr, {}, true},
        {"apiToken", QString(""), false},
        {"apiToken", QString("t0k"), true},
        {"apiTokenName", QString(""), false},
        {"apiUploadURL", QString(""), false},
        {"apiDownloadURL", QString(""), false},
    };
    for (const auto& c : cases) {
        useFileApi(c.key ? QVariantMap{{c.key, c.value}} : QVariantMap{});
        // A fresh screen is built after the settings change, so no row depends on a screen
        // noticing a change while it is open.
        ConversationVC screen;
        screen.setConversationFor("sip:bob@127.0.0.1", "Bob");
        EXPECT_EQ(screen.attachmentButton()->isEnabled(), c.enabled) << (c.key ? c.key : "none");
        EXPECT_EQ(screen.attachmentMenu()->buttons().isEmpty(), !c.enabled) << (c.key ? c.key : "none");
        // The menu is asked for directly, past the button, so a disabled screen has to refuse by
        // itself and not just rely on the button being greyed out.
        screen.showAttachmentMenu();
        EXPECT_EQ(screen.attachmentMenu()->isShown(), c.enabled) << (c.key ? c.key : "none");
    }
}

TEST_F(AttachmentScreensTest, CameraEntriesAreOfferedOnlyWithACamera)
{
    for (const bool camera : {false, true}) {
        devices->camera = camera;
        ConversationVC screen;
        screen.setConversationFor("sip:bob@127.0.0.1", "Bob");
        // The lists are compared in order, so moving an entry in the menu fails here as well as
        // adding or dropping one.
        const QStringList expected = camera
            ? QStringList{"pen_icon_white", "microphone_on_icon", "foto_icon", "video_small"}
            : QStringList{"pen_icon_white", "microphone_on_icon"};
        EXPECT_EQ(menuEntries(screen), expected) << camera;
        // Out of sight until the button opens it.
        EXPECT_TRUE(screen.attachmentMenu()->isHidden());
    }
}

TEST_F(AttachmentScreensTest, ANewMessageHoldsItsPictureUntilTheButtonRemovesIt)
{
    ConversationVC screen;
    screen.resize(320, 436);
    screen.setNewMessageMode(true);
    chooseFile(picture("Urlaub-äöü-海.png"));
    screen.showGallery();
    auto* composer = screen.messageComposerView();
    const QString held = composer->uploadUrl().toLocalFile();
    // Stops the test on an empty path, since the existence checks further down would say nothing
    // about a held file. The chosen file was a PNG, while the held one lies in the attachments
    // folder and ends in .jpg.
    ASSERT_FALSE(held.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(held));
    EXPECT_TRUE(held.startsWith(AttachmentUtils::attachmentsFolder())) << held.toStdString();
    EXPECT_TRUE(held.endsWith(".jpg")) << held.toStdString();
    EXPECT_EQ(composer->uploadType(), attPicture);
    EXPECT_EQ(composer->textView()->toPlainText(), "Attachment is ready to send.");
    EXPECT_TRUE(composer->textView()->isReadOnly());
    EXPECT_FALSE(composer->emoButton()->isEnabled());
    EXPECT_TRUE(server.requests("/upload").isEmpty()) << "nothing goes before the first send";

    // The same button takes it away again.
    screen.attachmentButton()->click();
    // The button that otherwise opens the menu acts as a remove button while a file is held: the
    // file goes, the text field and emoticon button work again, and the menu must stay closed.
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_FALSE(composer->uploadUrl().isValid());
    EXPECT_TRUE(composer->textView()->toPlainText().isEmpty());
    EXPECT_FALSE(composer->textView()->isReadOnly());
    EXPECT_TRUE(composer->emoButton()->isEnabled());
    EXPECT_FALSE(screen.attachmentMenu()->isShown());

    // A screen that goes with an attachment still waiting deletes its file.
    QString left;
    {
        // The chooser set above is still in place, so this screen picks the same picture. The
        // inner scope destroys the screen, while the path declared outside it remains for the
        // check that follows.
        ConversationVC other;
        other.setNewMessageMode(true);
        other.showGallery();
        left = other.messageComposerView()->uploadUrl().toLocalFile();
        ASSERT_TRUE(QFileInfo::exists(left));
    }
    EXPECT_FALSE(QFileInfo::exists(left));
}

TEST_F(AttachmentScreensTest, AMovieFromTheGalleryGoesOutAsACopyAndTheUsersFileStays)
{
    const QString chosen = folder.filePath("Ausflug-ö.mov");
    QFile movie(chosen);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    // The bytes are filler and not a playable movie, so the movie kind expected below cannot come
    // from decoding the content. The file is closed before the screen uses it so that all 4096
    // bytes are written out.
    movie.write(QByteArray(4096, 'm'));
    movie.close();
    chooseFile(chosen);
    ConversationVC screen;
    screen.resize(320, 436);
    screen.setConversationFor("sip:bob@127.0.0.1", "Bob");
    screen.showAttachmentMenu();
    ASSERT_TRUE(screen.attachmentMenu()->isShown());
    // The click goes to the viewport because that is the widget of a Qt scroll area that receives
    // mouse events over its content.
    QTest::mouseClick(screen.messagesTableView()->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(screen.attachmentMenu()->isShown()) << "a tap on the list closes the menu";
    screen.showGallery();
    ASSERT_TRUE(waitFor([&] { return !server.requests("/upload").isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(chosen)) << "the user's own file is not moved away";
    const auto list = screen.smsContact()->messages();
    // Without this stop an empty list would lead to index -1 below.
    ASSERT_GE(list->count(), 1);
    const QString text = list->objectAtIndex(list->count() - 1)->text();
    EXPECT_EQ(AttachmentHelper::attachmentType(text), attMovie);
    const QString copy = AttachmentHelper::filePath(text, false).toString();
    EXPECT_NE(copy, chosen);
    EXPECT_TRUE(copy.startsWith(AttachmentUtils::attachmentsFolder())) << copy.toStdString();
}

TEST_F(AttachmentScreensTest, APhotoTakenWithTheCameraIsSentFromItsPopup)
{
    // The fake camera is switched on before the screen is built, as in the menu test.
    devices->camera = true;
    ConversationVC screen;
    screen.setConversationFor("sip:bob@127.0.0.1", "Bob");
    screen.showPhotoRecorder();
    ASSERT_TRUE(screen.popup());
    EXPECT_EQ(screen.popup()->wrappedView()->size(), QSize(290, 386));
    widgets::CameraOverlayViewController* overlay = screen.pickerController()->pickerCustomView();
    ASSERT_TRUE(overlay);
    overlay->takePhoto();
    ASSERT_TRUE(devices->lastCamera);
    EXPECT_EQ(devices->lastCamera->photos, 1);
    QImage shot(640, 480, QImage::Format_RGB32);
    shot.fill(Qt::yellow);
    // The fake only counts the request for a photo; the picture arrives through this separate
    // call. Its 640 by 480 size differs from the popup's, so the last check shows that the sent
    // file has the full picture and not a preview.
    devices->lastCamera->deliverPhoto(shot);
    EXPECT_TRUE(server.requests("/upload").isEmpty()) << "only send hands the picture on";
    overlay->sendCapturedInfo();
    EXPECT_FALSE(screen.popup());
    ASSERT_TRUE(waitFor([&] { return !server.requests("/upload").isEmpty(); }));
    const auto list = screen.smsContact()->messages();
    ASSERT_GE(list->count(), 1);
    const QString text = list->objectAtIndex(list->count() - 1)->text();
    EXPECT_EQ(AttachmentHelper::attachmentType(text), attPicture);
    EXPECT_EQ(QImage(AttachmentHelper::filePath(text, false).toString()).size(), QSize(640, 480));
}

TEST_F(AttachmentScreensTest, AForwardedAttachmentWaitsAsACopyInTheNewMessage)
{
    const QString from = party("Bob", "sip:bob@127.0.0.1");
    const QString original = picture("weiter-ö.png");
    const auto sms = receivedAttachment(from, attPicture, original);
    ConversationVC screen;
    screen.setSmsContact(store->requestConversationFor(from));
    QPointer<ConversationVC> next;
    // The signal is expected during forwardButtonTapped itself, as the pointer is checked right
    // after it without waiting. The cast leaves it null if some other kind of screen was pushed.
    QObject::connect(&screen, &ConversationVC::screenPushed,
                     [&](QWidget* pushed) { next = qobject_cast<ConversationVC*>(pushed); });
    screen.forwardButtonTapped(sms);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->forwarding());
    const QString copy = next->messageComposerView()->uploadUrl().toLocalFile();
    EXPECT_NE(copy, original);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(next->messageComposerView()->textView()->toPlainText(), "Attachment is ready to send.");

    // A forward that sent nothing keeps its screen and its copy: a file goes to SIP members
    // only, and a phone number among the recipients stops the send.
    bool closed = false;
    QObject::connect(next.data(), &ConversationVC::closeRequested, [&] { closed = true; });
    next->messageComposerView()->addNumber(QStringLiteral("5551234"));
    ASSERT_EQ(next->messageComposerView()->getAdresses().size(), 1);
    ASSERT_FALSE(next->messageComposerView()->getAdresses()[0].value("SipUser").toBool());
    // TearDown does not remove this key, so it is registered just around the one button press and
    // withdrawn before any ASSERT can leave the test.
    core::Askable::registerConstValue(true, messaging::kSipManagerSIPReachabilityCheck.text());
    next->sendButtonPressed();
    core::Askable::unregisterKey(messaging::kSipManagerSIPReachabilityCheck);
    auto* shown = qobject_cast<widgets::PopupWrappingView*>(presenter->top());
    ASSERT_TRUE(shown);
    auto* alert = qobject_cast<widgets::SquareAlertView*>(shown->wrappedView());
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->message().startsWith("Some contacts are not SIP!"));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(QFileInfo::exists(copy));

    // The test deletes the pushed screen itself. The copy belongs to that screen and goes with it,
    // while the received record still needs the original.
    delete next.data();
    EXPECT_FALSE(QFileInfo::exists(copy)) << "an unsent copy goes with its screen";
    EXPECT_TRUE(QFileInfo::exists(original));
}

TEST_F(AttachmentScreensTest, AVoiceNoteRecordedInAConversationGoesOutAsASound)
{
    ConversationVC screen;
    screen.setConversationFor("sip:bob@127.0.0.1", "Bob");
    screen.showVoiceRecorder();
    widgets::AudioRecorderViewController* recorder = screen.audioRecorder();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(screen.popup());
    EXPECT_EQ(presenter->top(), screen.popup());
    ASSERT_TRUE(devices->lastInput);
    // Sound is fed before any button is pressed, so recording has to start with the popup. Stop
    // comes before send, and the popup may close later, hence the wait.
    devices->lastInput->feed(QByteArray(16000, '\x10'));
    recorder->stopButtonPressed();
    recorder->sendButtonPressed();
    EXPECT_TRUE(waitFor([&] { return !screen.popup(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !server.requests("/upload").isEmpty(); }));
    const auto fields = messaging_test::parts(server.requests("/upload").front());
    EXPECT_TRUE(fields.value("datafile").first.contains("audio/")) << fields.value("datafile").first.toStdString();
    const auto list = screen.smsContact()->messages();
    ASSERT_GE(list->count(), 1);
    const auto sent = list->objectAtIndex(list->count() - 1);
    EXPECT_EQ(AttachmentHelper::attachmentType(sent->text()), attSound);
}

TEST_F(AttachmentScreensTest, AReceivedFileOpensInTheViewerOfItsKind)
{
    const QString sound = AttachmentUtils::requestFilePath(QStringLiteral("Notiz-ö.wav"));
    widgets::ALawWavWriter writer;
    ASSERT_TRUE(writer.open(sound));
    ASSERT_TRUE(writer.write(QByteArray(16000, '\x08')));
    ASSERT_TRUE(writer.close());
    const QString movie = AttachmentUtils::requestFilePath(QStringLiteral("Film-ö.mov"));
    QFile movieFile(movie);
    ASSERT_TRUE(movieFile.open(QIODevice::WriteOnly));
    movieFile.write("not decoded by the fake player");
    movieFile.close();
    const struct {
        int type;
        QString file;
        const char* viewer;
    } cases[] = {
        {attPicture, picture("Bild-ö.png"), "QLabel"},
        {attMovie, movie, "widgets::VideoViewController"},
        {attSound, sound, "widgets::AudioPlaybackViewController"},
    };
    const QString from = party("Bob", "sip:bob@127.0.0.1");
    for (const auto& c : cases) {
        const auto sms = receivedAttachment(from, c.type, c.file);
        ConversationVC screen;
        screen.setSmsContact(store->requestConversationFor(from));
        screen.viewButtonTapped(sms);
        // A voice note is read off the GUI thread and shown once it is ready.
        ASSERT_TRUE(waitFor([&] { return screen.popup() != nullptr; })) << c.viewer;
        EXPECT_EQ(presenter->top(), screen.popup()) << c.viewer;
        ASSERT_TRUE(screen.popup()->wrappedView()) << c.viewer;
        // The class name is compared exactly, namespace included, so renaming or moving a viewer
        // class means changing this table.
        EXPECT_STREQ(screen.popup()->wrappedView()->metaObject()->className(), c.viewer);
        screen.popup()->onClose();
        EXPECT_FALSE(screen.popup()) << c.viewer;
        // Closing must clear both the screen's popup and the presenter's stack, or the next kind
        // would start with an old view on top.
        EXPECT_EQ(presenter->depth(), 0) << c.viewer;
    }
    // A record without a file opens nothing.
    const auto missing = receivedAttachment(from, attPicture, QString());
    ConversationVC screen;
    screen.viewButtonTapped(missing);
    EXPECT_FALSE(screen.popup());
    EXPECT_TRUE(log.messages().contains("Attachment path is nil"));
}

TEST_F(AttachmentScreensTest, AReceivedFileOfAnotherKindIsNeverRenderedAndLeavesOnlyWhenTheUserAgrees)
{
    const QString page = AttachmentUtils::requestFilePath(QStringLiteral("Rechnung-ü-票.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><script>alert(1)</script></html>");
    file.close();
    const QString from = party("Bob", "sip:bob@127.0.0.1");
    const auto sms = receivedAttachment(from, attOther, page);
    ConversationVC screen;
    screen.setSmsContact(store->requestConversationFor(from));

    // The number is the index of the alert's stripe: 0 cancels and 1 agrees. Cancelling comes
    // first on the same screen, so the second round also shows that the question is asked again
    // and that nothing was opened in between.
    for (const int answer : {0, 1}) {
        screen.viewButtonTapped(sms);
        auto* shown = qobject_cast<widgets::PopupWrappingView*>(presenter->top());
        ASSERT_TRUE(shown);
        auto* alert = qobject_cast<widgets::SquareAlertView*>(shown->wrappedView());
        ASSERT_TRUE(alert) << "a question, not a view of the file";
        ASSERT_TRUE(alert->stripeAt(answer));
        EXPECT_FALSE(screen.popup());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(alert->message().contains(QFileInfo(page).fileName()));
        alert->viewTapped(alert->stripeAt(answer));
        if (answer == 0) {
            EXPECT_TRUE(opened.isEmpty()) << "cancelled";
        }
    }
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(page));
    // The way back from the URL to a path is checked too, as the name holds characters that are
    // encoded in a URL.
    EXPECT_EQ(opened.front().toLocalFile(), page);
    EXPECT_TRUE(log.messages().join("\n").contains("Trying to handle content of file: " + QFileInfo(page).fileName()));
    EXPECT_TRUE(QFileInfo(page).fileName().endsWith("Rechnung-ü-票.html"));
}

TEST_F(AttachmentScreensTest, TransferCallbacksReachTheGuiThreadAndOnlyForThisConversation)
{
    const QString bob = party("Bob", "sip:bob@127.0.0.1");
    const QString carol = party("Carol", "sip:carol@127.0.0.1");
    const QString picturePath = picture("p.png");
    const auto ours = receivedAttachment(bob, attPicture, picturePath);
    // Both messages use the same picture and differ in their conversation, so a reload for 502
    // could only come from ignoring whose message it is.
    const auto theirs = receivedAttachment(carol, attPicture, picturePath);
    store->lidMapper()->mapLID(501, ours);
    store->lidMapper()->mapLID(502, theirs);
    ConversationVC screen;
    screen.setSmsContact(store->requestConversationFor(bob));
    struct Reload {
        qint64 id;
        bool onGuiThread;
    };
    QList<Reload> reloads;
    // Connected without a receiver object, the lambda runs on the thread that emits the signal, so
    // currentThread tells where the screen really did its work.
    QObject::connect(&screen, &ConversationVC::attachmentRowReloaded, [&](qint64 id, qint64) {
        reloads << Reload{id, QThread::currentThread() == qApp->thread()};
    });
    const auto observer = screen.transferObserver();

    // The size is a marker: a callback for the other conversation's message must leave this cached
    // layout value as it is.
    SmsUIData::smsUiDataFor(theirs.get())->cellSize = QSizeF(10, 10);
    observer->attachmentTransferDone(502);
    observer->attachmentTransferFailed(502);
    observer->attachmentTransfer(502, 0.5f);
    // Pending events are run first, since an empty list would prove nothing while a queued call
    // was still waiting.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(reloads.isEmpty());
    EXPECT_EQ(SmsUIData::smsUiDataFor(theirs.get())->cellSize, QSizeF(10, 10));

    std::thread worker([&] {
        observer->attachmentTransfer(501, 0.5f);
        observer->attachmentTransferDone(501);
    });
    worker.join();
    EXPECT_TRUE(reloads.isEmpty()) << "nothing is touched on the calling thread";
    // One reload is expected for the progress call and one for the completion, which makes two.
    // They arrive only once the GUI thread runs its event loop, which join does not do.
    ASSERT_TRUE(waitFor([&] { return reloads.size() == 2; }, 5000));
    for (const Reload& reload : reloads) {
        EXPECT_EQ(reload.id, 501);
        EXPECT_TRUE(reload.onGuiThread);
    }
}

} // namespace
