// The conversations list and the conversation screen over a real store: ordering, badges, the
// hub, delayed reloads, deleting, sending while unreachable, paging against the test HTTP server,
// and the pictures of the screens.
#include "UiFixture.h"

#include "core/Value.h"
#include "messaging/FromToTransformer.h"
#include "messaging/Keys.h"
#include "messaging/OfflineHistory.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/AddressBar.h"
#include "messaging/ui/BuddyViewCell.h"
#include "messaging/ui/ConversationBuddyListVC.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/MessagingScreens.h"
#include "shell/NavigationController.h"
#include "sip/Keys.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "support/TestPaths.h"
#include "widgets/BadgeView.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/ScreenRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <thread>

namespace {

using namespace messaging;
using messaging_test::party;

// Drives the conversations list and the conversation screen by direct calls over the fixture's
// store. receive() puts an incoming message into the store and returns its conversation; the tests
// then open rows, type, delete or scroll and read the widgets' state at once, or poll with waitFor
// where a reload or an answer comes later. A screen that the list opens, or that another screen
// pushes, reaches the test through a signal, and the test has to own it unless a navigation stack
// does.
class ScreensTest : public messaging_ui_test::StoreFixture {
protected:
    ContactRef receive(const QString& who, const QString& text, double time)
    {
        const QString from = party(who, QStringLiteral("sip:%1@127.0.0.1").arg(who.toLower()));
        EXPECT_TRUE(store->addHistoryMessage(incoming(from, text, time)));
        return store->requestConversationFor(from);
    }
    // Runs the event loop for the full time, for tests that must show that something does not
    // happen. processEvents returns early when nothing is pending, hence the loop on the clock.
    static void spin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(ScreensTest, TheListShowsTheNewestConversationFirstWithItsUnreadCount)
{
    receive("Carol", "first", 1000);
    receive("Dave", "second", 2000);
    const auto bob = receive("Bob", "third {smile}", 3000);
    ConversationBuddyListVC list;
    list.afterAppear();
    ASSERT_EQ(list.tableView()->rowCount(), 3);
    EXPECT_EQ(list.buddyList().front().contact, bob);
    BuddyViewCell* top = list.cellAt(0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->displayName()->text(), "Bob");
    EXPECT_EQ(top->unreadBadge()->badgeText(), "1");
    EXPECT_FALSE(top->unreadBadge()->isHidden());
    EXPECT_TRUE(top->isShaking());
    // The preview is built from pieces, words and emoticon codes, so this text gives two.
    EXPECT_EQ(top->previewTexts(), (QStringList{"third", "{smile}"}));
    EXPECT_FALSE(list.toolBtnLeft()->isHidden());

    QWidget* opened = nullptr;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { opened = s; });
    ConversationVC* screen = list.openRow(0);
    ASSERT_TRUE(screen);
    // The screen came out of screenOpened and belongs to the test. Declared after list, it is
    // destroyed before it.
    std::unique_ptr<QWidget> owner(opened);
    EXPECT_EQ(bob->countOfUnreadMessages(), 0);
    EXPECT_FALSE(top->isShaking());
    EXPECT_TRUE(top->unreadBadge()->isHidden());
    // The hub finds the open screen by address, whatever display part the sender writes.
    EXPECT_EQ(list.changesListenerFor(party("Robert B.", "sip:bob@127.0.0.1"), "AttachmentItem"),
              screen->transferObserver());
    EXPECT_FALSE(list.changesListenerFor(party("Carol", "sip:carol@127.0.0.1"), "SipSimpleSms"));
}

TEST_F(ScreensTest, ThePreviewStopsAtTheNameWidthAndAnAttachmentShowsItsIcon)
{
    const auto bob = receive("Bob", "a rather long message that will never fit into one short preview line", 1000);
    BuddyViewCell cell;
    cell.resize(320, 50);
    cell.setBuddy(bob);
    const QStringList words = cell.previewTexts();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_LT(words.size(), 14);
    EXPECT_EQ(words.front(), "a");

    const auto carol = receive("Carol", "~[ATT pk:'5']", 1001);
    cell.setBuddy(carol);
    // Without the attachment manager: neither icon nor words.
    EXPECT_TRUE(cell.previewTexts().isEmpty());
    EXPECT_TRUE(cell.lastMessage()->isHidden());
    // A plain true is enough: the cell shows the icon when something is registered under this key.
    core::Askable::registerConstValue(true, messaging::kAttachmentsMgrInstance.text());
    // Set again because the cell asks for the manager while it is being filled. The icon therefore
    // stays after the key is taken back.
    cell.setBuddy(carol);
    core::Askable::unregisterKey(messaging::kAttachmentsMgrInstance);
    EXPECT_FALSE(cell.lastMessage()->isHidden());
    EXPECT_EQ(cell.lastMessage()->property("imageName").toString(), "file_icon.png");
    EXPECT_TRUE(cell.previewTexts().isEmpty());
}

// A search shows in each row the message that holds the searched text, else the latest one; the
// preview's last word is cut where the row's name width ends.
TEST_F(ScreensTest, ThePreviewShowsTheMessageTheSearchFindsAndCutsItsLastWord)
{
    receive("Bob", "apple pie", 1000);
    const auto bob = receive("Bob", "banana", 2000);
    // Bob's messages are "apple pie", then "banana". The filter "apple" picks the older one, the
    // filter "nothing" matches neither and falls back to the latest, and an empty filter shows the
    // latest too.
    struct Case {
        const char* filter;
        QStringList preview;
    } cases[] = {{"apple", {"apple", "pie"}}, {"nothing", {"banana"}}, {"", {"banana"}}};
    for (const Case& c : cases) {
        BuddyViewCell cell;
        cell.resize(320, 50);
        // Set before setBuddy(), which chooses the message and builds the preview.
        cell.setFilteringText(QString::fromLatin1(c.filter));
        cell.setBuddy(bob);
        EXPECT_EQ(cell.previewTexts(), c.preview) << c.filter;
        EXPECT_FALSE(cell.date()->text().isEmpty()) << c.filter;
    }
}

// A preview that leaves text out ends with an ellipsis inside the name's width, whether a word
// crosses the width, the words before it stop short of it or emoticons fill it; one that fits has
// none.
TEST_F(ScreensTest, ACutPreviewEndsWithAnEllipsisInsideTheNameWidth)
{
    const QString ellipsis(QChar(0x2026));
    const QString longWord = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis");
    const struct Case {
        QString text;
        bool cut;
        QString first;
    } cases[] = {
        {"short " + longWord, true, "short"},
        {"a rather long message that will never fit into one short preview line", true, "a"},
        {"ok " + QString("{smile}").repeated(20), true, "ok"},
        {QString("{wink}").repeated(20), true, "{wink}"},
        {"banana {smile}", false, "banana"},
    };
    // Grows with each case, so the message just added is Carol's latest and the one that the row
    // shows.
    double time = 3000;
    for (const Case& c : cases) {
        BuddyViewCell cell;
        cell.resize(320, 50);
        cell.setBuddy(receive("Carol", c.text, time++));
        const QStringList shown = cell.previewTexts();
        ASSERT_FALSE(shown.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(shown.front(), c.first) << c.text.toStdString();
        EXPECT_EQ(shown.back().endsWith(ellipsis), c.cut) << c.text.toStdString();
        EXPECT_EQ(shown.filter(ellipsis).size(), c.cut ? 1 : 0) << c.text.toStdString();
        const auto* preview = cell.findChild<QWidget*>("shortMessageView");
        ASSERT_TRUE(preview);
        for (const QWidget* view : preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // QRect::right() is x + width - 1: a view at 0 with width 50 gives 49, and adding 1
            // gives its edge, 50.
            EXPECT_LE(view->geometry().right() + 1, cell.displayName()->width()) << c.text.toStdString();
            if (const auto* label = qobject_cast<const QLabel*>(view)) {
                // The label has room for its whole text, so the ellipsis itself is not clipped.
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                    << label->text().toStdString();
            }
        }
    }
    // The word that crosses the width keeps its start up to the ellipsis.
    BuddyViewCell cell;
    cell.resize(320, 50);
    cell.setBuddy(receive("Dave", "short " + longWord, time));
    const QStringList shown = cell.previewTexts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(longWord.startsWith(shown.back().chopped(1))) << shown.back().toStdString();
    // More than 5 characters means at least 5 letters before the ellipsis.
    EXPECT_GT(shown.back().size(), 5);
}

// The row lies on the page's light linen inside a list that writes its labels white: the name
// is dark, the date and the preview are the page's secondary colour, and a name too long for its
// column ends in an ellipsis, whole for a reader.
TEST_F(ScreensTest, ARowsTextsReadOnTheLinenAndALongNameIsCutWithAnEllipsis)
{
    const QString name = QStringLiteral("Bartholomew-Worthington-Smythe-of-Little-Wittering");
    QWidget list;
    // This rule reaches the labels inside the row as well, so the row has to set its own colours
    // against it.
    list.setStyleSheet(QStringLiteral("QLabel{color: white;}"));
    auto* cell = new BuddyViewCell(&list);
    cell->resize(320, 50);
    cell->setBuddy(receive(name, QStringLiteral("Hello there"), 4000));
    list.resize(320, 50);
    list.show();
    const auto colourOf = [](QWidget* label) {
        // The style sheet enters the palette only when the widget is polished, which Qt otherwise
        // puts off until it is shown.
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(colourOf(cell->displayName()), widgets::GUICustomizer::linenTextColor());
    EXPECT_EQ(colourOf(cell->date()), widgets::GUICustomizer::linenSecondaryTextColor());
    const auto* preview = cell->findChild<QWidget*>("shortMessageView");
    ASSERT_TRUE(preview);
    const QList<QLabel*> words = preview->findChildren<QLabel*>();
    ASSERT_FALSE(words.isEmpty());
    for (QLabel* word : words)
        EXPECT_EQ(colourOf(word), widgets::GUICustomizer::linenSecondaryTextColor()) << word->text().toStdString();
    EXPECT_TRUE(cell->displayName()->isElided());
    EXPECT_TRUE(cell->displayName()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(cell->displayName()->accessibleName(), name);
    EXPECT_LE(cell->displayName()->fontMetrics().horizontalAdvance(cell->displayName()->text()),
              cell->displayName()->width());
}

TEST_F(ScreensTest, TenQuickReloadRequestsReloadTheTableOnce)
{
    ConversationBuddyListVC list;
    list.afterAppear();
    const int before = list.reloadCount();
    for (int i = 0; i < 10; ++i)
        list.reloadRows();
    // reloadRows() only schedules: the count has not moved before the event loop runs.
    EXPECT_EQ(list.reloadCount(), before);
    ASSERT_TRUE(waitFor([&] { return list.reloadCount() > before; }, 5000));
    // The first reload has been seen; 1200 ms more give a second one time to show up, and the
    // count must still be before + 1.
    spin(1200);
    EXPECT_EQ(list.reloadCount(), before + 1);
}

TEST_F(ScreensTest, ThirtyOneOpenedConversationsDropTheFirstFromTheHub)
{
    // P0 gets time 1000 and P30 gets 1030, so with the newest on top P30 is row 0 and P0 is row
    // 30.
    for (int i = 0; i < 31; ++i)
        receive(QStringLiteral("P%1").arg(i), "hi", 1000 + i);
    ConversationBuddyListVC list;
    list.afterAppear();
    // Keeps the screens alive, so that the first one is missing from the hub because of the limit
    // and not because it was destroyed.
    std::vector<std::unique_ptr<QWidget>> screens;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { screens.emplace_back(s); });
    QStringList parties;
    // Opened from the bottom row up: P0 first, P30 last. The hub holds 30, so the 31st opening
    // drops P0, which is parties.front(), while P1 stays.
    for (int row = 30; row >= 0; --row) {
        parties << list.buddyList()[row].encodedFromTo();
        ASSERT_TRUE(list.openRow(row));
    }
    EXPECT_FALSE(list.changesListenerFor(parties.front(), "AttachmentItem"));
    EXPECT_TRUE(list.changesListenerFor(parties[1], "AttachmentItem"));
    EXPECT_TRUE(list.changesListenerFor(parties.back(), "AttachmentItem"));
}

TEST_F(ScreensTest, DeletingTheLastRowLeavesEditMode)
{
    receive("Bob", "only", 1000);
    ConversationBuddyListVC list;
    list.afterAppear();
    list.onEditPressed();
    EXPECT_TRUE(list.isEditing());
    ASSERT_TRUE(list.cellAt(0));
    EXPECT_FALSE(list.cellAt(0)->deleteButton()->isHidden());
    // Removes the conversation from the store too; with no row left there is nothing to edit, so
    // edit mode ends and the left tool button goes.
    list.deleteRow(0);
    EXPECT_FALSE(list.isEditing());
    EXPECT_TRUE(list.toolBtnLeft()->isHidden());
    EXPECT_TRUE(store->allConversations().isEmpty());
}

TEST_F(ScreensTest, DeletingTheOnlyMessageClosesTheScreenAndRemovesTheConversation)
{
    const auto bob = receive("Bob", "only", 1000);
    ConversationVC screen;
    screen.setSmsContact(bob);
    bool closed = false;
    QObject::connect(&screen, &ConversationVC::closeRequested, [&] { closed = true; });
    // One message makes two rows: the day row at 0 and the message at 1.
    ASSERT_EQ(screen.datasource()->rowsCount(), 2);
    screen.enterEditMode();
    SmsUIData::smsUiDataFor(screen.datasource()->messageAtRow(1).get())->selected = true;
    screen.onDelete();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(store->allConversations().isEmpty());
    EXPECT_FALSE(screen.isEditing());
}

TEST_F(ScreensTest, DeletingTheLastLoadedMessageLoadsTheOlderPageInstead)
{
    const QString peer = party("Bob", "sip:bob@127.0.0.1");
    storeRows(31, peer);
    // The rows are already in the database; a new store loads the conversation from them in pages,
    // so older ones are still to come.
    store = newStore();
    // The key still leads to the former store, so it is registered anew before a screen is made.
    core::Askable::unregisterKey(messaging::kMessageCenterMgr);
    core::Askable::registerConstValue(store, messaging::kMessageCenterMgr.text());
    const auto bob = store->requestConversationFor(peer);
    ConversationVC screen;
    screen.setSmsContact(bob);
    bool closed = false;
    QObject::connect(&screen, &ConversationVC::closeRequested, [&] { closed = true; });
    const qint64 rows = screen.datasource()->rowsCount();
    ASSERT_GT(rows, 1);
    ASSERT_TRUE(screen.datasource()->moreCanBeLoaded());
    screen.enterEditMode();
    // Marks the loaded messages only. Day rows give a null message and are passed over.
    for (qint64 row = 0; row < rows; ++row)
        if (const auto message = screen.datasource()->messageAtRow(row))
            SmsUIData::smsUiDataFor(message.get())->selected = true;
    // The loaded page is empty after this, but older messages remain stored, so the screen loads
    // them and stays open.
    screen.onDelete();
    EXPECT_FALSE(closed);
    EXPECT_GT(screen.datasource()->rowsCount(), 0);
    EXPECT_EQ(store->allConversations().size(), 1);
}

TEST_F(ScreensTest, EditModeForwardSendsOnlyTheMarkedTexts)
{
    const auto bob = receive("Bob", "one", 1000);
    receive("Bob", "two", 1001);
    receive("Bob", "three", 1002);
    ConversationVC screen;
    screen.setSmsContact(bob);
    QWidget* pushed = nullptr;
    QObject::connect(&screen, &ConversationVC::screenPushed, [&](QWidget* s) { pushed = s; });
    screen.enterEditMode();
    // Row 0 is the day row, so rows 1 and 3 are "one" and "three"; "two" stays unmarked and is
    // left out of the forwarded text.
    screen.toggleRow(1);
    screen.toggleRow(3);
    screen.onForward();
    // The pushed screen goes onto no navigation stack here, so the test deletes it.
    std::unique_ptr<QWidget> owner(pushed);
    auto* forward = qobject_cast<ConversationVC*>(pushed);
    ASSERT_TRUE(forward);
    EXPECT_TRUE(forward->forwarding());
    EXPECT_TRUE(forward->newMessageMode());
    EXPECT_EQ(forward->messageComposerView()->getMessageText(), "one\nthree");
    EXPECT_FALSE(screen.isEditing());
    // The forwarding screen stays until something is sent: an empty recipient bar sends nothing.
    bool closed = false;
    QObject::connect(forward, &ConversationVC::closeRequested, [&] { closed = true; });
    forward->sendButtonPressed();
    EXPECT_FALSE(closed);
    EXPECT_EQ(forward->messageComposerView()->getMessageText(), "one\nthree");
}

TEST_F(ScreensTest, SendingWhileTheServerIsUnreachableKeepsTheText)
{
    const auto bob = receive("Bob", "hi", 1000);
    ConversationVC screen;
    screen.setSmsContact(bob);
    screen.messageComposerView()->setMessageText("reply");
    // This test registers nothing under kSipManagerSIPReachabilityCheck, so the send is turned
    // down: the text stays in the composer and the conversation keeps its one received message.
    screen.sendButtonPressed();
    EXPECT_EQ(screen.messageComposerView()->getMessageText(), "reply");
    EXPECT_EQ(bob->messages()->count(), 1);
}

TEST_F(ScreensTest, ADialectOneConversationSendsInDialectOneAndANewPartyStartsAtZero)
{
    auto sms = incoming(party("Bob", "sip:bob@127.0.0.1"), "hi", 1000);
    // Set before the message is stored, because the screen's dialect follows from the
    // conversation's messages.
    sms->setDialect(sssdQN);
    ASSERT_TRUE(store->addHistoryMessage(sms));
    const auto bob = store->requestConversationFor(sms->fromWho());
    ConversationVC screen;
    screen.setSmsContact(bob);
    EXPECT_EQ(screen.smsDialect(), 1);
    ConversationVC fresh;
    fresh.setConversationFor("sip:zed@127.0.0.1", "Zed");
    ASSERT_TRUE(fresh.smsContact());
    EXPECT_EQ(fresh.smsDialect(), 0);
    EXPECT_EQ(fresh.datasource()->rowsCount(), 0);
}

TEST_F(ScreensTest, ASearchListsTheConversationsHoldingTheTextAndOpensAtTheHit)
{
    receive("Bob", "see the harbour", 1000);
    receive("Bob", "later", 1001);
    receive("Carol", "nothing here", 1002);
    receive("Dave", "harbour at noon", 1003);
    ConversationBuddyListVC list;
    list.afterAppear();
    list.searchBar()->setText("harbour");
    ASSERT_EQ(list.filteredBuddies().size(), 2);
    EXPECT_EQ(list.tableView()->rowCount(), 2);
    // foundedMessages() runs parallel to the rows: index row holds the hit of that row.
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(list.foundedMessages()[row]->property("text").toString().contains("harbour"));
    BuddyViewCell* bob = nullptr;
    for (int row = 0; row < 2; ++row)
        if (list.cellAt(row)->buddy()->displayName() == "Bob")
            bob = list.cellAt(row);
    ASSERT_TRUE(bob);
    // The row shows the hit, not the latest message.
    EXPECT_EQ(bob->shownMessage()->text(), "see the harbour");
    std::unique_ptr<QWidget> opened;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { opened.reset(s); });
    const int bobRow = list.cellAt(0) == bob ? 0 : 1;
    ConversationVC* screen = list.openRow(bobRow, true);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->searching());
    // Brings back the three rows; bob, a cell of the filtered table, is not used from here on.
    list.searchBar()->clear();
    EXPECT_TRUE(list.filteredBuddies().isEmpty());
    EXPECT_EQ(list.tableView()->rowCount(), 3);
}

TEST_F(ScreensTest, ClearAllEmptiesTheStoreAndZeroesTheBadge)
{
    receive("Bob", "one", 1000);
    receive("Carol", "two", 1001);
    ConversationBuddyListVC list;
    list.afterAppear();
    list.onEditPressed();
    list.clearAll();
    EXPECT_TRUE(store->allConversations().isEmpty());
    EXPECT_EQ(list.tableView()->rowCount(), 0);
    // The badge is read only after the pending events have run, because its update comes through
    // the event loop.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(badges->badgeValueForKey("bk_sipMsg"), 0);
    EXPECT_FALSE(list.isEditing());
}

TEST_F(ScreensTest, ANewMessageToASipAndAPhoneRecipientEndsInTheLastConversation)
{
    core::Askable::registerConstValue(true, messaging::kSipManagerSIPReachabilityCheck.text());
    ConversationVC screen;
    screen.setNewMessageMode(true);
    screen.messageComposerView()->addNumber("bob@127.0.0.1");
    screen.messageComposerView()->addNumber("5551234");
    screen.messageComposerView()->setMessageText("hello both");
    screen.sendButtonPressed();
    // Taken back before the first ASSERT, which could leave the test early and keep the key
    // registered for the next one.
    core::Askable::unregisterKey(messaging::kSipManagerSIPReachabilityCheck);
    const auto sent = core::AutoSerializer::loadData<SipSimpleSms>({{"type", int(ssstOutcomingSMS)}});
    ASSERT_EQ(sent.size(), 2);
    // Keyed by the match key, as the stored party may be written differently from what was typed.
    QMap<QString, int> dialects;
    for (const auto& sms : sent)
        dialects.insert(FromToTransformer::matchKeyOf(sms->toWho()), sms->dialect());
    EXPECT_EQ(dialects.value(FromToTransformer::matchKeyOf("sip:bob@127.0.0.1")), 1);
    EXPECT_EQ(store->allConversations().size(), 2);
    // With several recipients the screen goes on with the last one, here the phone number, and
    // takes its dialect, 0.
    ASSERT_TRUE(screen.smsContact());
    EXPECT_TRUE(screen.smsContact()->address().contains("5551234"));
    EXPECT_EQ(screen.smsDialect(), 0);
    EXPECT_FALSE(screen.newMessageMode());
    // A phone number takes no attachments: the button is gone from sight but still the screen's.
    EXPECT_FALSE(screen.messageComposerView()->leftButton());
    EXPECT_TRUE(screen.attachmentButton()->isHidden());
    EXPECT_TRUE(screen.isAncestorOf(screen.attachmentButton()));
}

TEST_F(ScreensTest, ATapOnAMessageOpensItsRingMenuAndADayRowOpensNone)
{
    const auto bob = receive("Bob", "copy me", 1000);
    ConversationVC screen;
    screen.resize(320, 480);
    screen.setSmsContact(bob);
    screen.show();
    // Shown and drained first, so that the rows have their final geometry and visualRect() gives
    // points that hit them.
    EXPECT_TRUE(testing_support::drainEvents());
    auto* table = screen.messagesTableView();
    ASSERT_EQ(table->rowCount(), 2);
    const QPoint day = table->visualRect(table->model()->index(0, 0)).center();
    const QPoint message = table->visualRect(table->model()->index(1, 0)).center();
    screen.handleLongPress(day);
    EXPECT_FALSE(screen.ringMenu());
    screen.handleLongPress(message);
    ASSERT_TRUE(screen.ringMenu());
    EXPECT_EQ(screen.ringMenuRow(), 1);
    // An incoming text: copy, forward, delete.
    EXPECT_EQ(screen.ringMenu()->actions().size(), 3);
    screen.runMessageAction(ConversationVC::MessageAction::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
    EXPECT_FALSE(screen.ringMenu());
    screen.handleLongPress(message);
    ASSERT_TRUE(screen.ringMenu());
    screen.handleLongPress(message);
    EXPECT_FALSE(screen.ringMenu());
    // While editing, taps mark instead.
    screen.enterEditMode();
    screen.handleLongPress(message);
    EXPECT_FALSE(screen.ringMenu());
}

// Records the values of the bk_sipMsg badge in order, so that a test can tell whether an update
// came at all; other keys and groups are ignored.
struct BadgeLog : core::BadgesManagerListener {
    QList<qint64> values;
    void badgeUpdated(const QString& key, qint64 value, core::BadgesManager*) override
    {
        if (key == "bk_sipMsg")
            values << value;
    }
    void badgeGroupUpdated(const QString&, qint64, core::BadgesManager*) override {}
};

TEST_F(ScreensTest, AMessageForTheConversationOnTopPlaysTheSoundButLeavesTheBadge)
{
    const auto bob = receive("Bob", "hi", 1000);
    QStringList sounds;
    auto* root = new ConversationBuddyListVC;
    // The page's stack owns its root screen.
    shell::NavigationController navigation(root);
    ConversationBuddyListVC& list = *root;
    list.setSoundPlayer([&](const QString& file) { sounds << file; });
    navigation.resize(320, 480);
    list.afterAppear();
    ASSERT_TRUE(list.openRow(0));
    // The screen goes onto the navigation stack that holds the list, so no screenOpened handler
    // takes it here.
    ASSERT_TRUE(qobject_cast<ConversationVC*>(navigation.topViewController()));
    auto log = std::make_shared<BadgeLog>();
    badges->addListener(log, false);
    EXPECT_TRUE(testing_support::drainEvents());
    // Opening the row read the first message, which may have moved the badge. Those updates are
    // drained and forgotten, so what is logged later comes from the new messages.
    log->values.clear();

    store->ioAddMessage(core::ref(incoming(bob->encodedFromTo(), "again", 1001)));
    ASSERT_TRUE(waitFor([&] { return sounds.size() == 1; }, 5000));
    // The sound has come; pending events are run as well, so a badge update on its way would be
    // logged before the check that there is none.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(sounds.front().endsWith("notify.wav"));
    EXPECT_TRUE(log->values.isEmpty());

    // The conversation is no longer on top after this, so the next message counts as unread and
    // the badge changes too.
    navigation.popViewControllerAnimated(false);
    store->ioAddMessage(core::ref(incoming(bob->encodedFromTo(), "and again", 1002)));
    ASSERT_TRUE(waitFor([&] { return sounds.size() == 2; }, 5000));
    ASSERT_TRUE(waitFor([&] { return !log->values.isEmpty(); }, 5000));
    EXPECT_EQ(log->values.last(), bob->countOfUnreadMessages());
}

// Received messages reach the store on the engine's threads: the list and an open conversation
// take them on the GUI thread (in this build a screen entered on another thread aborts the test).
TEST_F(ScreensTest, MessagesArrivingOnAnEngineThreadReachTheOpenScreensOnTheGuiThread)
{
    const auto bob = receive("Bob", "hi", 1000);
    ConversationBuddyListVC list;
    list.afterAppear();
    QWidget* opened = nullptr;
    QObject::connect(&list, &ConversationBuddyListVC::screenOpened, [&](QWidget* s) { opened = s; });
    ASSERT_TRUE(list.openRow(0));
    std::unique_ptr<QWidget> owner(opened);
    std::thread engine([&] {
        store->ioAddMessage(core::ref(incoming(bob->encodedFromTo(), "again", 1001)));
        store->ioAddMessage(core::ref(incoming(party("Carol", "sip:carol@127.0.0.1"), "hello", 1002)));
    });
    // The GUI thread is blocked here, so ioAddMessage() must not wait for it. What the thread has
    // posted is taken in by the event loop in the waitFor that follows.
    engine.join();
    ASSERT_TRUE(waitFor([&] { return list.tableView()->rowCount() == 2; }, 5000));
    ASSERT_TRUE(list.cellAt(0));
    EXPECT_EQ(list.cellAt(0)->displayName()->text(), "Carol");
}

// Adds the server side of older history: an HTTP server and an OfflineHistory pointed at it
// through the offlineHistory user default.
class PagingTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        ASSERT_TRUE(server.start());
        platform::UserDefaults::standard().setObject(
            "offlineHistory", QVariantMap{{"methodUrl", server.url("/history")}, {"messages", true}});
        history = std::make_shared<OfflineHistory>();
        // The test server speaks plain HTTP, so this has to be allowed before a request goes out.
        history->setAllowPlainHttp(true);
        history->bootSetup({});
        history->bootBind({});
        history->bootFinalize({});
    }
    void TearDown() override
    {
        history.reset();
        core::Askable::unregisterKey(sip::kOfflineHistoryMgrInstance);
        // User defaults outlive the test, so the entry is removed lest a later screen ask this
        // server.
        platform::UserDefaults::standard().removeObject("offlineHistory");
        ScreensTest::TearDown();
    }
    testing_support::OperatorHttpServer server;
    std::shared_ptr<OfflineHistory> history;
};

TEST_F(PagingTest, APullPastTheThresholdAsksTheServerAndAnEmptyReplyEndsLoading)
{
    server.setAnswer("/history", testing_support::CannedAnswer::text("[]"));
    const auto bob = receive("Bob", "latest", 1000);
    ConversationVC screen;
    screen.setSmsContact(bob);
    // Until the server has answered, the screen takes it that older history may exist there.
    ASSERT_TRUE(screen.isMoreDataFromOfflineHistory());
    // The threshold lies between the two pulls: -30 only invites to pull further, -70 offers the
    // load on release. Scrolling alone starts nothing; the end of the drag does.
    screen.scrollViewDidScroll(-30, true);
    EXPECT_EQ(screen.loadMoreText(), "Pull down to load more history");
    screen.scrollViewDidScroll(-70, true);
    EXPECT_EQ(screen.loadMoreText(), "Release to load more history");
    screen.scrollViewDidEndDragging(-70);
    EXPECT_TRUE(screen.isLoading());
    EXPECT_EQ(screen.loadMoreText(), "Loading...");
    ASSERT_TRUE(waitFor([&] { return !screen.isLoading(); }, 15000));
    EXPECT_EQ(screen.loadMoreText(), "Pull down to load more history");
    ASSERT_FALSE(server.requests("/history").isEmpty());
    // The server said it has nothing older: the header goes.
    EXPECT_FALSE(screen.isMoreDataFromOfflineHistory());
    screen.scrollViewDidScroll(-70, true);
    EXPECT_FALSE(screen.loadMoreHeaderShown());
}

TEST_F(PagingTest, WithoutServerHistoryAndNoOlderPageNothingLoads)
{
    // Replaces the settings made in SetUp; they count although history was booted before, and
    // Bob's single message leaves no older page in the store.
    platform::UserDefaults::standard().setObject("offlineHistory", QVariantMap{{"messages", false}});
    const auto bob = receive("Bob", "latest", 1000);
    ConversationVC screen;
    screen.setSmsContact(bob);
    // A pull of -80 goes further than the -70 that loads in the test above, so only the missing
    // source keeps the screen from loading.
    screen.scrollViewDidScroll(-80, true);
    screen.scrollViewDidEndDragging(-80);
    EXPECT_FALSE(screen.isLoading());
    EXPECT_TRUE(server.requests("/history").isEmpty());
}

TEST_F(ScreensTest, TheScreensArePictured)
{
    const QString dir = testing_support::screenshotDir();
    for (const QString& name : MessagingScreens::sceneNames()) {
        const QString file = dir + QStringLiteral("/messaging_%1.png").arg(name);
        ASSERT_TRUE(MessagingScreens::saveScene(name, file)) << name.toStdString();
        // A scene is pictured at the size of the key window; a null image, from a file that was
        // not written, has size 0x0 and fails.
        EXPECT_EQ(QImage(file).size(), widgets::Environment::keyWindowBounds().size()) << name.toStdString();
    }
    // The sample conversations go again.
    EXPECT_TRUE(store->allConversations().isEmpty());
    EXPECT_FALSE(MessagingScreens::saveScene("nowhere", dir + "/messaging_nowhere.png"));
}

} // namespace

TEST_F(ScreensTest, AnotherScreenOpensANewMessageToANumberByName)
{
    // Puts the maker for the name ConversationVC into the registry; make() below depends on it.
    MessagingScreens::install();
    std::unique_ptr<QWidget> made(widgets::ScreenRegistry::make(QStringLiteral("ConversationVC")));
    auto* screen = qobject_cast<ConversationVC*>(made.get());
    ASSERT_TRUE(screen);
    // A plain property by name lets a caller ask for a conversation without knowing the
    // ConversationVC type. The screen reacts by going into new-message mode with the number as its
    // one recipient.
    screen->setProperty("conversationFor", QStringLiteral("bob@127.0.0.1"));
    EXPECT_TRUE(screen->newMessageMode());
    ASSERT_EQ(screen->messageComposerView()->addressBar()->addressList().size(), 1);
    EXPECT_EQ(screen->messageComposerView()->addressBar()->addressList()[0].value("to").toString(), "bob@127.0.0.1");
}
