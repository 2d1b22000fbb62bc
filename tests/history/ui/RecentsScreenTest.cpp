// The recents page and the call details over a real call history file and a real contacts store:
// folded rows, filters, deletions, the badge, call-backs on the row shown, recordings and
// the contact actions.
#include "../../contacts/StoreFixture.h"
#include "history/RecentCallState.h"
#include "history/RecentCallsDatabase.h"
#include "history/RecentsManager.h"
#include "history/ui/RecentCallController.h"
#include "history/ui/RecentsScenes.h"
#include "history/ui/RecentsTableViewCell.h"
#include "history/ui/RecentsViewController.h"

#include "calling/Keys.h"
#include "core/Askable.h"
#include "core/BadgeInfoProvider.h"
#include "core/BadgesManager.h"
#include "core/Keys.h"
#include "core/Transform.h"
#include "history/Keys.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopWaits.h"
#include "support/TestPaths.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/ScreenRegistry.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace history;
using namespace history_ui;

// Each test gets its own history manager, badges manager and contacts store. The screens reach the
// history and the contacts through `services`, so a test acts on the page and then reads the
// effect in `manager`, `badges`, `calledBack` or `stored`.
class RecentsScreenTest : public contacts_tests::StoreFixture {
protected:
    void SetUp() override
    {
        start();
        manager = std::make_shared<RecentsManager>(std::make_shared<RecentCallsDatabase>(path("calls.sql")),
                                                   path("recents_d.dic"));
        badges = std::make_shared<core::BadgesManager>(dir.path());
        // Registered under a static key rather than handed to the page, so TearDown has to
        // unregister it, or the key would still answer with this test's badges in the next one.
        core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
        // The flag is read at each request, not when the page is built, so a test can take the
        // history away from a page that has already loaded its rows.
        services.history
            = [this]() -> std::shared_ptr<RecentsManagerDataSource> { return historyGone ? nullptr : manager; };
        services.callBack = [this](const QString& number, QObject*) { calledBack << number; };
        services.findContact = [this](const QString& address) -> contacts::SubaccountRef {
            const QString item = sipCallItemOf(address);
            for (const auto& c : store->contacts())
                for (const auto& sub : c->subAccounts())
                    if (sub->callItem() == item)
                        return sub;
            return nullptr;
        };
        services.contacts = [this] { return store->contacts(); };
        // Counted before the store is asked, so `stored` is the number of attempts, including any
        // that the store turns down.
        services.storeContact = [this](const contacts::ContactRef& c) {
            ++stored;
            return store->store(c);
        };
        services.observeContacts = [this](const auto& observer) { store->addContactsObserver(observer); };
    }
    // Undoes what tests leave in places that outlive the fixture. The player screen and the user
    // default are set by single tests, but are removed here so that a test which stops at a failed
    // ASSERT leaves nothing behind either.
    void TearDown() override
    {
        core::Askable::unregisterKey(core::kBadgesManagerInstance);
        widgets::ScreenRegistry::unregisterScreen(QStringLiteral("AudioPlayerViewController"));
        platform::UserDefaults::standard().removeObject("prefMissCallUnssen");
    }
    // The call's age decides its place in the history, not the order of adding: a call added last
    // with 1 second comes before one added earlier with 30. A negative value puts the call in the
    // future, which makes it later than the history's last check without waiting.
    Recent2Call add(qint32 state, const QString& remote, qint64 secondsAgo, const QStringList& recordings = {})
    {
        Recent2Call call;
        call.callState = state;
        call.remoteSipUri = remote;
        call.mySipUri = "sip:bob@127.0.0.1";
        call.time = QDateTime::currentDateTime().addSecs(-secondsAgo);
        call.recordings = recordings;
        EXPECT_TRUE(manager->addToRecents(call));
        return call;
    }
    // The history stores whole seconds: waits until the clock is in a later second than `time`.
    static bool waitForTheSecondAfter(const QDateTime& time)
    {
        // Dividing and multiplying by 1000 cuts the clock to its whole second. For a time of 5.300
        // s, a clock at 5.900 s gives 5.000 and the wait goes on; at 6.001 s it gives 6.000 and
        // the wait ends. After 5 seconds it gives up and returns false.
        return QTest::qWaitFor(
            [&] { return QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 > time.toMSecsSinceEpoch(); }, 5000);
    }
    // Newest first: A missed, A missed, A answered, C, A answered.
    void addRunExample()
    {
        add(rcsMissed, "sip:a@127.0.0.1", 10);
        add(rcsMissed, "sip:a@127.0.0.1", 20);
        // An answered call joins the two missed ones before it, because a run depends on the party
        // and not on the state.
        add(rcsInAswered, "sip:a@127.0.0.1", 30);
        // This call splits the calls of a into runs of three and one; without it they would fold
        // into a single row of four.
        add(rcsOutAnswered, "sip:c@127.0.0.1", 40);
        add(rcsInAswered, "sip:a@127.0.0.1", 50);
    }
    // The page is shown here because appearing is what marks the calls as seen, and because Qt
    // reports a child button as visible only when its parents are visible too.
    std::unique_ptr<RecentsViewController> screen()
    {
        auto page = std::make_unique<RecentsViewController>(services);
        page->show();
        return page;
    }
    static QStringList statuses(const RecentsViewController& page)
    {
        QStringList out;
        for (int row = 0; row < page.tableView()->count(); ++row)
            out << page.cellForRow(row)->statusLabel()->text();
        return out;
    }

    std::shared_ptr<RecentsManager> manager;
    bool historyGone = false;
    std::shared_ptr<core::BadgesManager> badges;
    RecentsServices services;
    QStringList calledBack;
    int stored = 0;
};

TEST_F(RecentsScreenTest, ConsecutiveCallsOfOnePartyFoldIntoOneRowAndMissedCallsFilter)
{
    addRunExample();
    auto page = screen();
    EXPECT_EQ(page->countOfRows(), 3);
    // The number of calls stands in brackets only for a run longer than one, so the single calls
    // in the last two rows have none.
    EXPECT_EQ(statuses(*page), (QStringList{"a@127.0.0.1 (3)", "c@127.0.0.1", "a@127.0.0.1"}));
    // Segment 1 keeps the missed calls only. Of the five calls those at 10 and 20 seconds remain,
    // so the first row drops from "(3)" to "(2)" and the other two rows vanish.
    page->segment()->setSelectedSegmentIndex(1);
    EXPECT_EQ(page->countOfRows(), 1);
    EXPECT_EQ(statuses(*page), (QStringList{"a@127.0.0.1 (2)"}));
    EXPECT_EQ(page->callsInRow(0).size(), 2);
}

TEST_F(RecentsScreenTest, ARowShowsTheAddressWithoutUriParametersAndIsReadByItsTexts)
{
    // The port belongs to the address and stays, while everything from the first semicolon goes.
    // The second case has a closing bracket without an opening one, and the third has a quoted
    // name and the sips scheme.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"<sip:bob@127.0.0.1:5060;transport=udp>", "bob@127.0.0.1:5060"},
        {"sip:bob@127.0.0.1;transport=udp>", "bob@127.0.0.1"},
        {"\"Bob\" <sips:bob@example.com;transport=tls;lr>", "bob@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Without this the call of the case before would stay in the history and could add a row
        // or a count to the one under test.
        manager->removeAllRecentsCalls();
        add(rcsOutAnswered, c.stored, 10);
        auto page = screen();
        ASSERT_EQ(page->countOfRows(), 1);
        EXPECT_EQ(statuses(*page), QStringList{c.shown});
        // This is the text a screen reader gets from the list item. It is held apart from the
        // labels in the row, so a correct label does not prove that it is free of brackets and
        // parameters.
        const QString said = page->tableView()->item(0)->data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.shown))) << said.toStdString();
        EXPECT_FALSE(said.contains(';') || said.contains('<') || said.contains('>')) << said.toStdString();
    }
}

TEST_F(RecentsScreenTest, RowsNameTheirStateAndACallWithoutAddressAtTheHeadIsInNoRow)
{
    // The call has no remote address and is the newest, so it stands at the head of the history.
    // The manager accepts it, yet the page shows one row, that of the call to d.
    Recent2Call nowhere;
    nowhere.time = QDateTime::currentDateTime();
    ASSERT_TRUE(manager->addToRecents(nowhere));
    add(0x999, "sip:d@127.0.0.1", 30);
    auto page = screen();
    ASSERT_EQ(page->countOfRows(), 1);
    // A state outside the table: the incoming failed icon and the colour of answered calls.
    EXPECT_EQ(page->cellForRow(0)->nameLabel()->palette().color(QPalette::WindowText), QColor(18, 110, 181));
}

TEST_F(RecentsScreenTest, DeletingARowInEditModeRemovesExactlyThatRun)
{
    addRunExample();
    auto page = screen();
    page->onEditPressed();
    EXPECT_TRUE(page->cellForRow(2)->deleteButton()->isVisible());
    EXPECT_TRUE(page->rightButton()->isVisible());
    // Row 2 holds the oldest call of a, the same party as row 0. Deleting goes by run and not by
    // party: one of five calls goes, four stay, and row 0 still counts three.
    page->cellForRow(2)->deleteButton()->click();
    EXPECT_EQ(manager->listOfAllRecentCalls(0).size(), 4);
    EXPECT_EQ(statuses(*page), (QStringList{"a@127.0.0.1 (3)", "c@127.0.0.1"}));
    page->onDonePressed();
    EXPECT_FALSE(page->rightButton()->isVisible());
}

TEST_F(RecentsScreenTest, ClearAsksFirstAndItsCancelKeepsTheHistory)
{
    addRunExample();
    auto page = screen();
    page->onEditPressed();
    // The sheet's buttons are found by object name. A renamed button makes findChild return null,
    // and the click on it would crash the test instead of failing it.
    QWidget* sheet = page->showClearAllMenu();
    sheet->findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(manager->listOfAllRecentCalls(0).size(), 5);
    page->showClearAllMenu()->findChild<QPushButton*>("destructiveButton")->click();
    EXPECT_TRUE(manager->listOfAllRecentCalls(0).isEmpty());
    EXPECT_EQ(page->countOfRows(), 0);
    // With no rows left there is nothing to edit or clear, so leaving edit mode hides the left
    // button along with the right one.
    page->onDonePressed();
    EXPECT_FALSE(page->leftButton()->isVisible());
    EXPECT_FALSE(page->rightButton()->isVisible());
}

TEST_F(RecentsScreenTest, AppearingClearsTheBadgeAndTellsTheHistoryTheCallsWereSeen)
{
    platform::UserDefaults::standard().setObject("prefMissCallUnssen", true);
    // Missed after the history's last check, which counts in whole seconds.
    ASSERT_TRUE(waitForTheSecondAfter(manager->lastChecking()));
    const Recent2Call missed = add(rcsMissed, "sip:a@127.0.0.1", 0);
    // Makes sure there is something to clear, as otherwise the zero expected after the page
    // appears would prove nothing.
    ASSERT_GT(manager->uncheckedCallsCount(), 0);
    // The check made on appearing has to fall in a later whole second than the call, or the two
    // times could not be told apart.
    ASSERT_TRUE(waitForTheSecondAfter(missed.time));
    auto page = screen();
    EXPECT_EQ(manager->uncheckedCallsCount(), 0);
    EXPECT_EQ(badges->badgeValueForKey(RecentsViewController::badgeKeyName), 0);
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue("prefMissCallUnssen"));
}

// The top bar reads a page button's badge from the page it opens: the page itself answers with its
// key and the history's count of missed calls not seen yet.
TEST_F(RecentsScreenTest, ThePageIsItsTabsBadgeProvider)
{
    // The source asks the manager on every read, so its value follows calls added later. It
    // captures the fixture and has to be unregistered before the fixture is gone.
    core::Askable::registerAsDirectSource(
        manager.get(), QStringLiteral("uncheckedCallsCount"),
        [this] { return QVariant(qint64(manager->uncheckedCallsCount())); }, history::kRecentCallsMgrUnchecked);
    add(rcsMissed, "sip:a@127.0.0.1", -5);
    // An answered call does not count as unseen, so the two calls give a count of 1.
    add(rcsInAswered, "sip:a@127.0.0.1", -5);
    const auto unchecked = manager->uncheckedCallsCount();
    ASSERT_EQ(unchecked, 1);
    // The page is deliberately not shown, since appearing would mark the calls as seen and bring
    // the count to zero.
    RecentsViewController page(services);
    // The cast starts from a plain QWidget pointer, as a holder that knows only the widget would
    // do it. It yields null unless the page really derives from the provider interface.
    auto* provider = dynamic_cast<core::BadgeInfoProvider*>(static_cast<QWidget*>(&page));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->badgeKey(), QStringLiteral("bk_sipCalls"));
    EXPECT_EQ(provider->currentBadgeValue(), unchecked);
    // A missed call while the page is not shown re-reads the count for the badge.
    add(rcsMissed, "sip:b@127.0.0.1", -5);
    // Waits with the event loop running, so the badge need not be up to date right after the call
    // is added. One missed call from a and one from b make 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return badges->badgeValueForKey(RecentsViewController::badgeKeyName) == 2; }));
    core::Askable::unregisterKey(history::kRecentCallsMgrUnchecked);
}

TEST_F(RecentsScreenTest, AChangeBetweenReloadAndTapHitsTheRowShown)
{
    add(rcsInAswered, "sip:a@127.0.0.1", 30);
    add(rcsInAswered, "sip:c@127.0.0.1", 40);
    auto page = screen();
    add(rcsMissed, "sip:new@127.0.0.1", 1);
    // The array takes the new call at once, but the table keeps its old rows until the pending
    // reload. Until then array index 0 is the new call while row 0 on the screen is still a.
    page->onNewRecents();
    EXPECT_EQ(page->recentCallsArray().size(), 3);
    EXPECT_TRUE(page->reloadPending());
    page->didSelectRow(0);
    // Opening the details of a row places no call, so the list of call-backs below holds only the
    // one from the tap.
    page->accessoryButtonTappedForRow(1)->deleteLater();
    EXPECT_EQ(calledBack, QStringList{"sip:a@127.0.0.1"});
    // Row 1 on the screen is c, while index 1 of the new array is already a. Looking the row up in
    // the new array would delete the wrong party's call.
    page->removeCallsInRow(1);
    QStringList left;
    for (const auto& call : manager->listOfAllRecentCalls(0))
        left << call.remoteSipUri;
    EXPECT_EQ(left, (QStringList{"sip:new@127.0.0.1", "sip:a@127.0.0.1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reloadPending(); }, 3000));
    EXPECT_EQ(statuses(*page), (QStringList{"new@127.0.0.1", "a@127.0.0.1"}));
}

// The history service gone after the page loaded: a deletion and a clear keep the rows, tell the
// user, and the program goes on.
TEST_F(RecentsScreenTest, WithoutTheHistoryServiceDeletionsAreRefusedAndTold)
{
    addRunExample();
    auto page = screen();
    ASSERT_EQ(page->countOfRows(), 3);
    // The page loaded its rows while the history was there; from here on its services answer with
    // null.
    historyGone = true;
    testing_support::LogCapture log;
    page->removeCallsInRow(0);
    EXPECT_EQ(page->countOfRows(), 3);
    EXPECT_TRUE(page->historyAlert());
    page->clearAll();
    EXPECT_EQ(page->countOfRows(), 3);
    EXPECT_TRUE(page->historyAlert());
    // One line for the refused deletion and one for the refused clear.
    EXPECT_EQ(log.count(QStringLiteral("Manager is nil in RecentsViewController: no recent call deleted")), 2);
    EXPECT_EQ(manager->listOfAllRecentCalls(0).size(), 5);
}

TEST_F(RecentsScreenTest, ANotificationWhileEditingIsShownWhenEditingEnds)
{
    add(rcsInAswered, "sip:a@127.0.0.1", 30);
    auto page = screen();
    page->onEditPressed();
    add(rcsMissed, "sip:new@127.0.0.1", 1);
    // In edit mode the notification schedules no reload, so the rows keep their places under the
    // delete buttons. Leaving edit mode brings the new call in at once, without a wait.
    page->onNewRecents();
    EXPECT_FALSE(page->reloadPending());
    EXPECT_EQ(page->countOfRows(), 1);
    page->onDonePressed();
    EXPECT_EQ(page->countOfRows(), 2);
}

TEST_F(RecentsScreenTest, ATapCallsThePartyBack)
{
    add(rcsInAswered, "sip:a@127.0.0.1", 30);
    auto page = screen();
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget. A real mouse event also covers the link from the list to the call-back,
    // which a direct didSelectRow would skip.
    const QRect row = page->tableView()->visualItemRect(page->tableView()->item(0));
    QTest::mouseClick(page->tableView()->viewport(), Qt::LeftButton, {}, row.center() - QPoint(60, 0));
    EXPECT_EQ(calledBack, QStringList{"sip:a@127.0.0.1"});
}

struct PlayerProbe {
    // A QPointer turns null when the player widget is destroyed, so the test can look at it after
    // closing. Being static, it can be set by the factory without a capture.
    static inline QPointer<QWidget> last;
};

TEST_F(RecentsScreenTest, DetailsShowARecordingsButtonOnlyForCallsWithRecordingsAndPlayThemAll)
{
    // The details open the player by this name from the registry, so the factory has to be there
    // before the button is clicked.
    widgets::ScreenRegistry::registerScreen(QStringLiteral("AudioPlayerViewController"), [] {
        auto* player = new QWidget;
        PlayerProbe::last = player;
        return player;
    });
    const QList<Recent2Call> calls{add(rcsInAswered, "sip:a@127.0.0.1", 10, {}),
                                   add(rcsInAswered, "sip:a@127.0.0.1", 20,
                                       {"recording_2026-12-01-10-00-00.wav", "recording_2026-12-01-10-00-30.wav"})};
    RecentCallController details(calls, services);
    EXPECT_FALSE(details.recordingsButton(0));
    ASSERT_TRUE(details.recordingsButton(1));
    static_cast<QToolButton*>(details.recordingsButton(1))->click();
    ASSERT_TRUE(PlayerProbe::last);
    EXPECT_EQ(PlayerProbe::last->property("tracks").toStringList(),
              (QStringList{"recording_2026-12-01-10-00-00.wav", "recording_2026-12-01-10-00-30.wav"}));
    // The contact actions follow the calls: two calls take rows 0 and 1, so the actions are rows 2
    // and 3. With one call they move up to rows 1 and 2.
    EXPECT_EQ(details.rowText(2), "create new contact");
    EXPECT_EQ(details.rowText(3), "add to existing contact");
    details.onPopupWrappingViewCloseButton();
    EXPECT_FALSE(details.player());
    // Closing makes the details forget the player, and the test then deletes the widget. Had it
    // been destroyed already, the pointer would be null and the delete would do nothing.
    delete PlayerProbe::last.data();
}

TEST_F(RecentsScreenTest, AddingThePartyToAContactThatHasItStoresNothing)
{
    const auto carol = contact("Carol", {"sip:a@127.0.0.1"});
    ASSERT_TRUE(store->store(carol));
    const auto dave = contact("Dave", {"gsm:48111"});
    ASSERT_TRUE(store->store(dave));
    RecentCallController known({add(rcsMissed, "sip:a@127.0.0.1", 10)}, services);
    EXPECT_TRUE(known.isExistingContact());
    EXPECT_EQ(known.title(), "Carol ");
    EXPECT_EQ(known.rowText(1), " account");
    EXPECT_EQ(known.rowText(2), "Mobile sip:a@127.0.0.1");
    // Carol already has this address, so picking her adds no second item and never reaches the
    // store.
    EXPECT_FALSE(known.contactsViewControllerShouldContinueAfterSelectingContact(carol));
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(carol->subAccounts().size(), 1);

    // The party's From text as an incoming call leaves it, display name and all.
    RecentCallController stranger({add(rcsMissed, "\"Eve\" <sip:sip:eve@127.0.0.1>;tag=9", 10)}, services);
    EXPECT_FALSE(stranger.isExistingContact());
    // With one call in row 0, "create new contact" is row 1 and "add to existing contact" is row
    // 2, which opens the picker.
    stranger.didSelectRow(2);
    ASSERT_TRUE(stranger.picker());
    // The result tells the picker whether to go on, not whether something was stored: it is false
    // here as well, although Dave is saved.
    EXPECT_FALSE(stranger.contactsViewControllerShouldContinueAfterSelectingContact(dave));
    EXPECT_FALSE(stranger.picker());
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(byName("Dave")->subAccounts().size(), 2);
    // The new item is added after the GSM one, with the name, the doubled scheme and the tag
    // removed.
    EXPECT_EQ(byName("Dave")->subAccounts().at(1)->callItem(), "sip:eve@127.0.0.1");
}

// A caller's display name is what the peer wrote: markup in it is shown as written, in the row
// and in the details.
TEST_F(RecentsScreenTest, NamesAreShownAsWrittenNotAsMarkup)
{
    // The engine's display name of an address: its quoted name.
    core::Transform::registerTransformBlock(
        [](const QVariant& v, const QVariant&) { return QVariant(v.toString().section('"', 1, 1)); },
        calling::kCommonDisplayName);
    const QStringList names{"<b>x</b>", "<img src=x>", "<a href=x>y</a>"};
    // Ages of 10, 20 and 30 seconds put name i in row i, and the users m0, m1 and m2 keep the
    // calls from folding into one row.
    for (int i = 0; i < names.size(); ++i)
        add(rcsMissed, QStringLiteral("\"%1\" <sip:m%2@127.0.0.1>").arg(names[i]).arg(i), 10 * (i + 1));
    auto page = screen();
    ASSERT_EQ(page->countOfRows(), names.size());
    for (int row = 0; row < names.size(); ++row) {
        SCOPED_TRACE(names[row].toStdString());
        // The format is checked besides the text because text() returns the string as it was set,
        // even when the label draws it as markup. QLabel's default format guesses rich text from
        // the content.
        for (const QLabel* label : {page->cellForRow(row)->nameLabel(), page->cellForRow(row)->statusLabel(),
                                    page->cellForRow(row)->dateLabel()})
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(page->cellForRow(row)->nameLabel()->text(), names[row]);
        // The address under the name is the URI alone, whatever characters the name holds.
        EXPECT_EQ(page->cellForRow(row)->statusLabel()->text(), QStringLiteral("m%1@127.0.0.1").arg(row));
        RecentCallController details(page->callsInRow(row), services);
        // Counts the labels holding the name, as the loop would pass without checking anything if
        // none did.
        int shown = 0;
        for (const QLabel* label : details.findChildren<QLabel*>()) {
            if (!label->text().contains(names[row]))
                continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        EXPECT_GE(shown, 1);
    }
    // The transform is registered for the whole program and would otherwise change the names shown
    // in later tests.
    core::Transform::unregisterTransformerForPurpouse(calling::kCommonDisplayName);
}

TEST_F(RecentsScreenTest, ANewContactGetsTheNormalisedSipItem)
{
    RecentCallController details({add(rcsInAswered, "Bob <sip:bob@127.0.0.1:5060;transport=udp>", 10)}, services);
    details.show();
    QWidget* editor = details.createNewContact();
    ASSERT_TRUE(editor);
    // The first line edit of the editor is taken as the name field; finding the contact by that
    // name afterwards confirms it.
    editor->findChildren<QLineEdit*>().at(0)->setText("Bob");
    editor->findChild<QPushButton*>("saveButton")->click();
    const auto bob = byName("Bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->subAccounts().at(0)->callItem(), "sip:bob@127.0.0.1:5060");
}

TEST(SipCallItemOf, TheStoredAddressIsNormalisedBeforeSipIsPut)
{
    // A doubled scheme shrinks to one, a bare number gets the scheme without a host, and sips
    // becomes sip.
    const std::pair<const char*, const char*> cases[] = {
        {"sip:bob@127.0.0.1", "sip:bob@127.0.0.1"},
        {"sip:sip:bob@127.0.0.1", "sip:bob@127.0.0.1"},
        {"\"Bob Smith\" <sip:bob@127.0.0.1>;tag=1", "sip:bob@127.0.0.1"},
        {"48123", "sip:48123"},
        {"sips:bob@example.com;transport=tls", "sip:bob@example.com"},
    };
    for (const auto& [stored, item] : cases)
        EXPECT_EQ(sipCallItemOf(QString::fromLatin1(stored)), QString::fromLatin1(item)) << stored;
}

} // namespace

// Pictures of the recents page with sample calls and of the call details, in the build's
// screenshots folder.
TEST_F(RecentsScreenTest, PicturesOfThePageAndTheDetails)
{
    addRunExample();
    // Three days back, so the picture also has a row from an earlier day.
    add(rcsFailed, "sip:48123456@127.0.0.1", 3 * 86400);
    const QString folder = testing_support::screenshotDir();
    QDir().mkpath(folder);
    auto page = screen();
    page->resize(320, 436);
    // Lets pending layout and paint events run after the resize, so the picture is taken of the
    // settled page.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_TRUE(page->grab().save(folder + "/history_recent.png"));
    const QString details = folder + "/history_recentDetails.png";
    ASSERT_TRUE(RecentsScenes::save("recentDetails", details));
    EXPECT_FALSE(QImage(details).isNull());
    // An unknown scene name is answered with false.
    EXPECT_FALSE(RecentsScenes::save("nowhere", folder + "/history_nowhere.png"));
}
