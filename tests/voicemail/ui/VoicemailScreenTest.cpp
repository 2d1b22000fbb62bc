// The voicemail page over the service with its real list files: the panels per voicemail type,
// the new and old lists, playing and marking, deletion, the rows' texts, and a list that arrives
// from the stack's thread while the page rebuilds.
#include "voicemail/ui/VoicemailScreen.h"
#include "../VoicemailTestSupport.h"
#include "accounts/Keys.h"
#include "core/Askable.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "voicemail/VoicemailMWINotify.h"
#include "voicemail/VoicemailManager.h"
#include "voicemail/VoicemailSrcExpanded.h"
#include "voicemail/ui/VoicemailCellExp.h"
#include "voicemail/ui/VoicemailScenes.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace voicemail;
using namespace voicemail_test;
using voicemail_ui::VoicemailCellExp;
using voicemail_ui::VoicemailScreen;

// The page and the service run for real over the recording Environment, with uid 1 at stack index
// 11. `fake` is declared before `manager`, so it is destroyed after it and the callbacks the
// manager holds stay valid.
class VoicemailScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first account added is also the default one, which the tests then reach as uid -1. A
        // vmType of 1 selects the source with a message list.
        account = fake.accounts.add(1, {{"vmNumber", "*97"}, {"vmType", 1}});
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
        manager = std::make_shared<VoicemailManager>(fake.make());
        manager->bootSetup("normal");
        manager->bootFinalize("normal");
        // Index 11 is uid 1 plus 10. Without it the command chain adds no destination to the
        // commands that mark a message.
        fake.route->routed << 11;
    }
    void TearDown() override
    {
        manager.reset();
        core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
    }
    // Null when the account's voicemail type has no message list; the callers here use it under
    // vmType 1.
    std::shared_ptr<VoicemailSrcExpanded> source() const
    {
        return std::dynamic_pointer_cast<VoicemailSrcExpanded>(manager->getVoicemailSrcForAccount(1));
    }
    // Three messages at positions 0, 1, 2 with statuses 1, 2, 1.
    void listThree()
    {
        QVariantMap context = fromServer(11);
        // New messages arrive with status 1, so the three start as 1, 1, 1 and the move of
        // position 1 makes them 1, 2, 1.
        ASSERT_TRUE(source()->processIn(listItem(messageXml("10") + messageXml("11") + messageXml("12")), context));
        ASSERT_TRUE(source()->moveVoicemailMessageAtIndex(1, 2));
        // Drops the command that this very move sent, so that a test sees just those its own steps
        // cause.
        fake.sent->texts.clear();
    }
    std::unique_ptr<VoicemailScreen> screen()
    {
        auto page = std::make_unique<VoicemailScreen>(manager, nullptr);
        page->show();
        // Work the page queued while being shown is finished here, so tests start from a settled
        // page.
        EXPECT_TRUE(testing_support::drainEvents());
        return page;
    }
    // Gives the ids from the top row down, read from the row widgets rather than from the service,
    // so it checks what is displayed. The cast relies on each row holding a VoicemailCellExp.
    QStringList shownIds(const VoicemailScreen& page) const
    {
        QStringList ids;
        for (int row = 0; row < page.tableView()->count(); ++row)
            ids << static_cast<VoicemailCellExp*>(page.tableView()->itemWidget(page.tableView()->item(row)))
                       ->voicemailDict()
                       .value("id")
                       .toString();
        return ids;
    }

    Environment fake;
    std::shared_ptr<accounts::Member> account;
    std::shared_ptr<VoicemailManager> manager;
};

TEST_F(VoicemailScreenTest, NewMessagesListNewestFirstAndTheOldOnesApart)
{
    listThree();
    auto page = screen();
    // Positions in the kept list, newest first: 2 and 0 are the messages 12 and 10, and position
    // 1, message 11, is the old one.
    EXPECT_EQ(page->unreadInfo(), (QList<int>{2, 0}));
    EXPECT_EQ(page->oldInfo(), (QList<int>{1}));
    ASSERT_TRUE(page->toggleTableWithType(1));
    EXPECT_EQ(shownIds(*page), (QStringList{"12", "10"}));
    EXPECT_EQ(page->headerLabel()->text(), "2 messages");
}

TEST_F(VoicemailScreenTest, SelectingANewMessagePlaysItMarksItAndMovesItToTheOldList)
{
    listThree();
    auto page = screen();
    page->unheardVoicemailsButton()->click();
    EXPECT_FALSE(page->toggleTableWithType(1)); // one list page at a time
    // Row 0 is position 2, message 12. It is dialled as the voicemail number, "msg" and the id:
    // *97msg12.
    page->didSelectRow(0);
    EXPECT_EQ(fake.calls, (std::vector<PlacedCall>{{1, "*97msg12"}}));
    EXPECT_EQ(
        fake.sent->texts,
        QStringList{"RIZIDEZ_COMMAND : Set VoiceMail message type : <id>12</id><message_type>2</message_type>\r\n"});
    // The uid -1 asks for the default account, here uid 1. Only the last status changed, 1, 2, 1
    // becoming 1, 2, 2.
    EXPECT_EQ(manager->getVoicemailInfoForAccount(-1), (QList<int>{1, 2, 2}));
    EXPECT_EQ(page->oldInfo(), (QList<int>{2, 1}));
    EXPECT_EQ(shownIds(*page), QStringList{"10"});
}

TEST_F(VoicemailScreenTest, AMessageWhoseCallWasNotPlacedStaysNewAndOldOnesStayAsTheyAre)
{
    listThree();
    auto page = screen();
    page->toggleTableWithType(1);
    // The call is refused from here on, and the mark must depend on it: a message that could not
    // be played has not been heard.
    fake.registered = false;
    page->didSelectRow(0);
    EXPECT_TRUE(fake.sent->texts.isEmpty());
    EXPECT_EQ(manager->getVoicemailInfoForAccount(-1), (QList<int>{1, 2, 1}));

    page->hide(); // back on the voicemail page
    page->show();
    fake.registered = true;
    // Type 2 is the list of old messages, type 1 that of new ones. The page had to be shown
    // afresh, since a second list does not open over the first.
    page->toggleTableWithType(2);
    page->didSelectRow(0);
    // Message 11 already has status 2, so playing it again places the call but sends no command.
    EXPECT_EQ(fake.calls, (std::vector<PlacedCall>{{1, "*97msg11"}}));
    EXPECT_TRUE(fake.sent->texts.isEmpty());
}

TEST_F(VoicemailScreenTest, TheDeleteConfirmationOnTheOldListDeletesTheMessage)
{
    listThree();
    auto page = screen();
    page->toggleTableWithType(2);
    // This only brings up the delete button in the rows; nothing is deleted until the click below.
    page->deleteOldMessages();
    auto* cell = static_cast<VoicemailCellExp*>(page->tableView()->itemWidget(page->tableView()->item(0)));
    ASSERT_TRUE(cell->deleteButton()->isVisible());
    cell->deleteButton()->click();
    // The status is removed together with its message, so later positions move down by one: 1, 2,
    // 1 becomes 1, 1 and message 12 is now at position 1.
    EXPECT_EQ(manager->getVoicemailInfoForAccount(-1), (QList<int>{1, 1}));
    EXPECT_TRUE(page->oldInfo().isEmpty());
    EXPECT_EQ(page->headerLabel()->text(), "No messages");
}

TEST_F(VoicemailScreenTest, ThePanelsFollowTheVoicemailTypeOfTheAccount)
{
    auto page = screen();
    EXPECT_TRUE(page->unheardVoicemailsButton()->isVisible());
    EXPECT_FALSE(page->unheardVoicemailsNumber()->isVisible());

    // The type is given as text here and as a number elsewhere, so the page has to read both. Type
    // 0 shows the two counts in place of the buttons.
    account->setValueForKey(QString("0"), "vmType");
    account->setValueForKey(3, kMwiNewMessages);
    account->setValueForKey(5, kMwiOldMessages);
    page->accountReloadedWithUID(1);
    page->hide();
    page->show();
    EXPECT_FALSE(page->unheardVoicemailsButton()->isVisible());
    EXPECT_TRUE(page->unheardVoicemailsNumber()->isVisible());
    EXPECT_EQ(page->unheardVoicemailsNumber()->text(), "3");
    EXPECT_EQ(page->oldVoicemailsNumber()->text(), "5");

    // With type 2 neither panel is shown. Removing the account and setting it again makes the page
    // read the type anew.
    account->setValueForKey(2, "vmType");
    page->removeAccountWithUID(1);
    page->setDefaultAccount(account);
    EXPECT_FALSE(page->unreadRoundedView()->isVisible());
    EXPECT_FALSE(page->oldRoundedView()->isVisible());
}

TEST_F(VoicemailScreenTest, ADialOnlyPageOnScreenShowsANewSummarysCountsAndNamesTheVoicemailBadge)
{
    account->setValueForKey(0, "vmType");
    // The service numbers the types one higher than vmType in these tests: vmType 0 goes with type
    // 1, and vmType 1 with type 2.
    manager->changeVoicemailTypeTo(1, 1);
    auto page = screen();
    EXPECT_EQ(page->badgeKey(), kVoicemailBadgeKey);
    EXPECT_EQ(page->unheardVoicemailsNumber()->text(), "0");
    EXPECT_EQ(page->unheardVoicemailsNumber()->accessibleName(), "New/Unheard messages");
    EXPECT_EQ(page->oldVoicemailsNumber()->accessibleName(), "Old messages");

    // Takes the stack index 11, not the uid. The page stays on screen and is not shown again, so
    // the new numbers have to reach it through the event loop, which the next line runs.
    ASSERT_TRUE(manager->storeMwiCounts(11, {2, 5}));
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(page->unreadRoundedView()->isVisible());
    EXPECT_TRUE(page->oldRoundedView()->isVisible());
    EXPECT_EQ(page->unheardVoicemailsNumber()->text(), "2");
    EXPECT_EQ(page->oldVoicemailsNumber()->text(), "5");
    // The badge is the count of new messages, 2, without the 5 old ones.
    EXPECT_EQ(page->currentBadgeValue(), 2);
}

TEST_F(VoicemailScreenTest, AListArrivingFromTheStacksThreadDuringARebuildFinishes)
{
    auto page = screen();
    // Written by the other thread and read by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread stack([&] {
        // Twenty lists of one message each, ids 100 to 119. They add up instead of replacing one
        // another, which the 20 unread messages at the end show.
        for (int i = 0; i < 20; ++i) {
            QVariantMap context = fromServer(11);
            source()->processIn(listItem(messageXml(QString::number(100 + i))), context);
        }
        done = true;
    });
    // Rebuilding overlaps with the lists coming in on purpose: if the two threads blocked each
    // other, the loop or the join would not end.
    while (!done)
        page->rebuildView();
    // Joined before the waiting assertion, because a std::thread destroyed while still joinable
    // ends the program.
    stack.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->unreadInfo().size() == 20; }, 5000));
}

TEST_F(VoicemailScreenTest, CallingVoicemailDialsTheNumber)
{
    auto page = screen();
    EXPECT_TRUE(page->callVoicemailButtonPressed());
    EXPECT_EQ(fake.calls, (std::vector<PlacedCall>{{1, "*97"}}));
}

TEST(VoicemailCellExp, RowsShowNameOrNumberLengthAndStart)
{
    EXPECT_EQ(VoicemailCellExp::durationText(59), "59s");
    EXPECT_EQ(VoicemailCellExp::durationText(61), "1m 01s");
    // 3723 is 3600 + 2 * 60 + 3. Units after the first are padded to two digits, and leading units
    // that are zero are left out.
    EXPECT_EQ(VoicemailCellExp::durationText(3723), "1h 02m 03s");
    // The slashed form puts the month first, so 12/01 is 1 December, and 10 PM is 22 hours. The
    // dashed form below is year, month, day with a two-digit year. Both are read as UTC.
    EXPECT_EQ(VoicemailCellExp::startOf("12/01/2026 10:15:00 PM"),
              QDateTime(QDate(2026, 12, 1), QTime(22, 15, 0), QTimeZone::utc()));
    EXPECT_EQ(VoicemailCellExp::startOf("26-12-02 08:00:05"),
              QDateTime(QDate(2026, 12, 2), QTime(8, 0, 5), QTimeZone::utc()));
    EXPECT_FALSE(VoicemailCellExp::startOf("yesterday").isValid());

    VoicemailCellExp cell;
    // An empty name falls back to the caller's number, and a start that cannot be read leaves the
    // date empty instead of showing the raw text.
    cell.setVoicemailDict({{"display_name", ""}, {"caller_ani", "48111"}, {"duration", "42"}, {"message_start", "x"}});
    EXPECT_EQ(cell.nameLabel()->text(), "48111");
    EXPECT_EQ(cell.durationLabel()->text(), "42s");
    EXPECT_EQ(cell.dateLabel()->text(), "");
}

// The server's list names the caller: markup in a name or a number is shown as written.
TEST(VoicemailCell, TheServersTextsAreShownAsWrittenNotAsMarkup)
{
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(text.toStdString());
        for (const char* key : {"display_name", "caller_ani"}) {
            VoicemailCellExp cell;
            QVariantMap entry{
                {"display_name", ""}, {"caller_ani", "48111"}, {"duration", "42"}, {"message_start", text}};
            // Replaces one default at a time. With the markup in caller_ani the name stays empty,
            // so the name label shows it through the fallback to the number.
            entry.insert(key, text);
            cell.setVoicemailDict(entry);
            EXPECT_EQ(cell.nameLabel()->text(), text) << key;
            // QLabel's default format guesses whether a text is rich text and would render such
            // strings, so plain text has to be set on all three labels.
            for (const QLabel* label : {cell.nameLabel(), cell.durationLabel(), cell.dateLabel()})
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

} // namespace

// Pictures of the voicemail page and of the list of new messages, in the build's screenshots
// folder.
TEST_F(VoicemailScreenTest, PicturesOfThePageAndTheNewList)
{
    listThree();
    const QString folder = testing_support::screenshotDir();
    // Saving a picture does not create missing folders.
    QDir().mkpath(folder);
    auto page = screen();
    EXPECT_TRUE(page->grab().save(folder + "/voicemail_voicemail.png"));
    const QString list = folder + "/voicemail_voicemailList.png";
    ASSERT_TRUE(voicemail_ui::VoicemailScenes::save("voicemailList", list));
    // Loading the file again shows that a readable image was written, beyond the success that
    // save() reports.
    EXPECT_FALSE(QImage(list).isNull());
}
