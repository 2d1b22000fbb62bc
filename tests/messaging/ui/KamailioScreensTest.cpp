// Alice writes to Bob from the new-message screen over Kamailio: Bob's list shows the
// conversation on top, unread and shaking, and opening it reads it; Alice's bubble goes from
// sending to sent to the receipt's mark. Alice sends Bob a picture from her conversation, Bob
// fetches and opens it, and a failed upload goes again on retry.
#include "../KamailioFixture.h"

#include "../AttachmentFixture.h"
#include "messaging/AttachmentHelper.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/media/ImagePicker.h"

#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/ui/BuddyViewCell.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/ConversationViewCell.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/TextTransformer.h"
#include "platform/Bundle.h"
#include "widgets/BadgeView.h"
#include "widgets/Keys.h"
#include "widgets/ShellEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>

namespace {

using namespace messaging;

// Prepares the widget side over the base fixture's Kamailio accounts: emoticon table, text
// transformer, badges manager and a reachability answer, the last two registered under
// process-wide keys that TearDown takes back. Alice and Bob share one store, so a message that
// Alice sends comes back through the server as Bob's incoming one, and a single list shows both
// sides. The tests call the screens directly and then poll with waitFor until the network's answer
// is visible.
class KamailioScreensTest : public messaging_test::KamailioMessagingFixture {
protected:
    void SetUp() override
    {
        KamailioMessagingFixture::SetUp();
        widgets::Environment::setAnimationsEnabled(false);
        EmoKeyboard::loadTables(QDir(platform::Bundle::resourcesPath()).filePath("emo.plist"));
        TextTransformer::registerAsTransformer();
        badges = std::make_shared<core::BadgesManager>();
        core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
        // The tests count rows exactly, 0 at the start and 2 after one exchange, so a conversation
        // left from earlier would break them.
        store().removeAllConversations();
        // The engine's network watcher is not part of this fixture: the server counts as reachable.
        core::Askable::registerConstValue(true, messaging::kSipManagerSIPReachabilityCheck.text());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base last. The keys are global, so an
        // entry left behind would be found by the next test.
        core::Askable::unregisterKey(messaging::kSipManagerSIPReachabilityCheck);
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        TextTransformer::unregisterAsTransformer();
        KamailioMessagingFixture::TearDown();
    }
    std::shared_ptr<core::BadgesManager> badges;
};

TEST_F(KamailioScreensTest, ANewMessageReachesTheOtherAccountsListAndComesBackConfirmed)
{
    ConversationBuddyListVC list;
    list.resize(320, 436);
    // Called by hand, because this list is not put on screen with show().
    list.afterAppear();
    EXPECT_EQ(list.tableView()->rowCount(), 0);

    ConversationVC screen;
    screen.resize(320, 436);
    screen.setNewMessageMode(true);
    // On screen it listens to the store.
    screen.show();
    EXPECT_EQ(screen.title(), "New Message");
    screen.messageComposerView()->addNumber(address("bob"));
    screen.messageComposerView()->setMessageText("Hello Bob");
    screen.sendButtonPressed();
    // A null contact here means that the send was turned down: a successful one moves the screen
    // from new-message mode into the recipient's conversation.
    ASSERT_TRUE(screen.smsContact()) << "not sent";
    EXPECT_FALSE(screen.newMessageMode());
    EXPECT_EQ(screen.smsDialect(), 1);
    EXPECT_TRUE(screen.messageComposerView()->getMessageText().isEmpty());

    // The bubble of the sent message, found again after every refresh.
    const auto bubble = [&]() -> ConversationViewCell* {
        // Searched from the last row up, so the newest outgoing message wins. A row without a
        // message cell gives null in the cast and is skipped.
        auto* table = screen.messagesTableView();
        for (int row = table->rowCount() - 1; row >= 0; --row)
            if (auto* cell = qobject_cast<ConversationViewCell*>(table->cellWidget(row, 0)))
                if (ConversationViewCell::isOutgoing(cell->message().get()))
                    return cell;
        return nullptr;
    };
    QStringList marks;
    // Keeps a mark only when it differs from the last one kept: polls that see sending, sending,
    // accept_icon leave {sending, accept_icon}. A running animation counts as sending, whatever
    // icon name the cell has.
    const auto note = [&] {
        if (ConversationViewCell* cell = bubble()) {
            const QString mark = cell->deliveryMarkAnimating() ? QStringLiteral("sending") : cell->deliveryMarkName();
            if (marks.isEmpty() || marks.back() != mark)
                marks << mark;
        }
    };
    note();
    ASSERT_TRUE(waitFor(
        [&] {
            note();
            return !marks.isEmpty() && marks.back() == "accept_icon";
        },
        20000))
        << marks.join(" ").toStdString() << kamailio->output().toStdString();
    // The marks seen follow the message's way, each one either seen or passed over: a server that
    // answers before the screen's first refresh leaves no "sending" to be seen (the bubble's own
    // test shows it for a message still on its way).
    const QStringList way{"sending", "details_grey_small", "accept_icon"};
    // Starts at -1 so that step 0 passes. For {sending, accept_icon} the steps are 0 and 2, both
    // rising. A mark outside the way gives indexOf -1, which is not above -1 and fails, as does a
    // step backwards.
    int reached = -1;
    for (const QString& mark : marks) {
        const int step = int(way.indexOf(mark));
        EXPECT_GT(step, reached) << marks.join(" ").toStdString();
        reached = step;
    }

    // Bob's side (the same store): Alice's conversation is on top, unread.
    ASSERT_TRUE(waitFor([&] { return list.tableView()->rowCount() == 2; }, 10000));
    // The cell is fetched anew in each poll and tested for null, because the list reloads its rows
    // with a delay.
    ASSERT_TRUE(waitFor([&] { return list.cellAt(0) && list.cellAt(0)->buddy()->hasUnreadMessages(); }, 10000));
    BuddyViewCell* top = list.cellAt(0);
    EXPECT_EQ(FromToTransformer::sipUrlOf(top->buddy()->encodedFromTo()), address("alice"));
    EXPECT_EQ(top->unreadBadge()->badgeText(), "1");
    EXPECT_TRUE(top->isShaking());
    std::unique_ptr<QWidget> opened;
    // The list hands the opened screen out through this signal and the test takes ownership. As
    // opened is declared after list, the screen is destroyed before the list.
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { opened.reset(s); });
    ASSERT_TRUE(list.openRow(0));
    // Checked without a wait: openRow marks the messages read and updates the row before it
    // returns.
    EXPECT_FALSE(top->buddy()->hasUnreadMessages());
    EXPECT_TRUE(top->unreadBadge()->isHidden());
    EXPECT_FALSE(top->isShaking());
}

// Adds what pictures need: an HTTP server for uploads and downloads, the attachments module booted
// for both accounts, and an overlay presenter on a host widget, where the popup with the opened
// picture lands.
class KamailioAttachmentScreensTest : public KamailioScreensTest {
protected:
    void SetUp() override
    {
        KamailioScreensTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked
        // for here before more is built on it.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.start());
        attachments = messaging_test::bootAttachments({alice, bob}, server);
        host.resize(widgets::Environment::keyWindowBounds().size());
        presenter = std::make_shared<widgets::OverlayPresenter>(&host);
        core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    }
    void TearDown() override
    {
        // The chooser is static and holds a path into this test's folder, so it is cleared before
        // the folder goes.
        widgets::ImagePicker::setFileChooser({});
        core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
        // The module was booted with alice and bob, so it goes before the base fixture ends.
        attachments.reset();
        KamailioScreensTest::TearDown();
    }

    // The attachment bubble of the newest message of that direction.
    static ConversationViewAttachmentCell* lastAttachmentCell(ConversationVC& screen, bool outgoing)
    {
        auto* table = screen.messagesTableView();
        for (int row = table->rowCount() - 1; row >= 0; --row)
            if (auto* cell = qobject_cast<ConversationViewAttachmentCell*>(table->cellWidget(row, 0)))
                if (ConversationViewCell::isOutgoing(cell->message().get()) == outgoing)
                    return cell;
        return nullptr;
    }

    static SmsRef lastMessage(ConversationVC& screen)
    {
        const auto list = screen.smsContact()->messages();
        // Received messages are added on engine threads, so count and index are read under one
        // lock. The returned reference is made before the guard lets go; an empty list gives null.
        std::lock_guard guard(list->lock());
        return list->count() ? list->objectAtIndex(list->count() - 1) : nullptr;
    }

    testing_support::OperatorHttpServer server;
    std::unique_ptr<AttachmentsModule> attachments;
    QWidget host;
    std::shared_ptr<widgets::OverlayPresenter> presenter;
    QTemporaryDir folder;
};

TEST_F(KamailioAttachmentScreensTest, APictureFromTheGalleryReachesBobWhoFetchesAndOpensIt)
{
    // Noise does not compress: the upload goes in pieces, with progress in between.
    QImage noise(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    const QString path = folder.filePath(QString::fromUtf8("Strand-\xC3\xA4-\xE6\xB5\xB7.png"));
    ASSERT_TRUE(noise.save(path, "PNG"));
    widgets::ImagePicker::setFileChooser([path](QWidget*, const QString&, const QString&) { return path; });
    const QByteArray preview = messaging_test::jpeg(64, 64, Qt::green);
    const QByteArray full = messaging_test::jpeg(640, 480, Qt::green);
    server.setAnswer("/upload", testing_support::CannedAnswer::text("5001"));
    // (by value: a download the program still asks for while the test ends finds its answers)
    server.setResponder("/download", [preview, full](const testing_support::RecordedRequest& request) {
        // A request with the form field w gets the 64x64 preview and any other the 640x480
        // picture; the sizes tell later which of them was stored.
        return testing_support::CannedAnswer::text(request.body.contains("name=\"w\"") ? preview : full);
    });

    ConversationVC alicesScreen;
    alicesScreen.resize(320, 436);
    alicesScreen.setConversationFor(address("bob"), "Bob");
    alicesScreen.show();
    QList<qint64> reloads;
    QObject::connect(&alicesScreen, &ConversationVC::attachmentRowReloaded, [&](qint64 id, qint64) { reloads << id; });
    alicesScreen.showGallery();
    // The message exists as soon as showGallery() returns, before the upload ends; its text is the
    // tag that leads to the attachment item.
    const SmsRef placeholder = lastMessage(alicesScreen);
    ASSERT_TRUE(placeholder && AttachmentHelper::isThisAttachment(placeholder->text()));
    const auto item = AttachmentHelper::itemFor(placeholder->text());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), attPicture);
    EXPECT_TRUE(item->outcoming());
    ASSERT_TRUE(waitFor([&] { return stored(placeholder->primKey())->transportState() == ssstrSent; }, 20000))
        << kamailio->output().toStdString();
    EXPECT_EQ(AttachmentHelper::itemFor(placeholder->text())->extra("RID"), "5001");
    EXPECT_GT(reloads.count(item->primKey()), 1) << "progress and the end reload the bubble";
    ASSERT_EQ(server.requests("/upload").size(), 1);
    // The file was saved as PNG, yet the part goes up as image/jpeg.
    EXPECT_TRUE(
        messaging_test::parts(server.requests("/upload").front()).value("datafile").first.contains("image/jpeg"));
    ASSERT_TRUE(lastAttachmentCell(alicesScreen, true));

    // Bob's screen (the same store): the bubble with its preview and a download button.
    ConversationVC bobsScreen;
    bobsScreen.resize(320, 436);
    bobsScreen.setConversationFor(address("alice"), "Alice");
    bobsScreen.show();
    ConversationViewAttachmentCell* cell = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            // Refreshed in each poll, which may replace the row widgets, so the cell is searched
            // again afterwards and not kept from the poll before.
            bobsScreen.refreshViewAndScrollToEnd(true, false);
            cell = lastAttachmentCell(bobsScreen, false);
            if (!cell)
                return false;
            const QString text = cell->message()->property("text").toString();
            const auto record = AttachmentHelper::itemFor(text);
            // The preview's own fetch has ended.
            return record && !record->linkedConnection() && AttachmentHelper::hasThumbnail(text)
                && cell->shownButton() == ConversationViewAttachmentCell::Button::Download;
        },
        20000))
        << kamailio->output().toStdString();
    // Kept as a copy, because the later checks find the item by this text while the cell may be
    // replaced by a reload.
    const QString received = cell->message()->property("text").toString();
    cell->downloadButton()->click();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto record = AttachmentHelper::itemFor(received);
            if (!record || record->linkedConnection() || record->state() != attDone)
                return false;
            cell = lastAttachmentCell(bobsScreen, false);
            return cell && cell->shownButton() == ConversationViewAttachmentCell::Button::View;
        },
        15000));
    // The size 640x480 proves that the full picture was stored, not the 64x64 preview.
    EXPECT_EQ(QImage(AttachmentHelper::filePath(received, false).toString()).size(), QSize(640, 480));
    cell->viewButton()->click();
    auto* popup = qobject_cast<widgets::PopupWrappingView*>(presenter->top());
    ASSERT_TRUE(popup) << "the picture opens in a popup";
    EXPECT_EQ(popup, bobsScreen.popup());
    auto* picture = qobject_cast<QLabel*>(popup->wrappedView());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixmap().size(), QSize(640, 480));
    popup->onClose();
    EXPECT_FALSE(bobsScreen.popup());

    // A refused upload fails its bubble; the retry goes up again and out.
    server.setAnswer("/upload", testing_support::CannedAnswer::text("no", 500));
    alicesScreen.showGallery();
    const SmsRef failing = lastMessage(alicesScreen);
    ASSERT_TRUE(failing && failing->primKey() != placeholder->primKey());
    ASSERT_TRUE(waitFor([&] { return stored(failing->primKey())->transportState() == ssstrFailed; }, 15000));
    // Set before the click, because the 500 answer stays in force until it is replaced.
    server.setAnswer("/upload", testing_support::CannedAnswer::text("5002"));
    ConversationViewAttachmentCell* failed = nullptr;
    // The stored state can turn to failed before the bubble is redrawn, so the Retry button has
    // its own wait.
    ASSERT_TRUE(waitFor([&] {
        failed = lastAttachmentCell(alicesScreen, true);
        return failed && failed->shownButton() == ConversationViewAttachmentCell::Button::Retry;
    }));
    failed->retryButton()->click();
    const SmsRef retried = lastMessage(alicesScreen);
    // A retry makes a new message with its own key instead of sending the failed one again.
    ASSERT_TRUE(retried && retried->primKey() != failing->primKey());
    ASSERT_TRUE(waitFor([&] { return stored(retried->primKey())->transportState() == ssstrSent; }, 20000))
        << kamailio->output().toStdString();
    EXPECT_EQ(AttachmentHelper::itemFor(retried->text())->extra("RID"), "5002");
    // One for the first picture, one refused with 500 and one for the retry.
    EXPECT_EQ(server.requests("/upload").size(), 3);
}

} // namespace
