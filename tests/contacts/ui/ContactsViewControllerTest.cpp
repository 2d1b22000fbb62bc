/*
 * Tests the contact list page and the number picker that can follow it. Contacts go into a real
 * store, the page is built over it with a data source helper, and the tests then press buttons,
 * type a search or report changes, and look at the page's state, its navigation depth and the list
 * model. Where a change has to last, the store is restarted and read again. Reports that the store
 * would send are partly made by direct calls, so that the test decides when they arrive.
 */
#include "ContactsUiFixture.h"

#include "contacts/ContactV2Group.h"
#include "contacts/ui/ContactNumbersViewController.h"
#include "contacts/ui/ContactViewController.h"
#include "contacts/ui/ContactsDatasourceHelper.h"
#include "contacts/ui/ContactsIndexStrip.h"
#include "contacts/ui/ContactsListModel.h"
#include "contacts/ui/ContactsViewController.h"
#include "contacts/ui/Keys.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

using namespace contacts_ui;
using L = ContactsViewController::LeftState;
using R = ContactsViewController::RightState;

namespace contacts_ui_tests {

struct ListTest : UiFixture {
    // Returns a page that is laid out and on screen, because isVisible is false for a child as
    // long as its window is not shown. The page and the helper each have to be told about the
    // other. The picker flag goes in before the helper and before the page is shown.
    std::unique_ptr<ContactsViewController> page(bool picker = false)
    {
        auto screen = std::make_unique<ContactsViewController>();
        screen->setHideControllButtons(picker);
        auto helper = std::make_shared<TolvContactsDatasourceHelper>();
        screen->setDatasourceHelper(helper);
        helper->setContactsController(screen.get());
        screen->resize(320, 480);
        screen->show();
        settle();
        return screen;
    }
};

TEST_F(ListTest, SegmentsShowTheirButtonsAndEditTurnsIntoDone)
{
    stored(QStringLiteral("Ann"), {QStringLiteral("sip:ann@x.org")});
    stored(QStringLiteral("Bob"), {QStringLiteral("gsm:555")});
    const auto favourites = store->favorites();
    favourites->addObject(byName(QStringLiteral("Bob")));
    // The group is stored before the page is built, so the page finds Bob among the favourites
    // from the start.
    store->storeGroup(favourites);
    auto screen = page();
    EXPECT_EQ(screen->rightState(), R::Add);
    EXPECT_EQ(screen->leftState(), L::None);
    EXPECT_FALSE(screen->loadingCover()->isVisible());
    EXPECT_EQ(screen->dataSource()->contactsList().size(), 2);

    screen->selectSegmentBoxTab(1);
    EXPECT_EQ(screen->dataSource()->contactsList().size(), 1) << "only Ann has a SIP address";
    screen->selectSegmentBoxTab(2);
    // Only the favourites can be edited in place: here the left button offers Edit, and adding,
    // offered on the first segment, is gone.
    EXPECT_EQ(screen->leftState(), L::Edit);
    EXPECT_EQ(screen->rightState(), R::None);
    ASSERT_EQ(screen->dataSource()->contactsList().size(), 1);
    // The same button leads into editing and out of it, and the data source must follow both ways.
    screen->leftButton()->click();
    EXPECT_EQ(screen->leftState(), L::Done);
    EXPECT_TRUE(screen->dataSource()->canEditRow());
    screen->leftButton()->click();
    EXPECT_EQ(screen->leftState(), L::Edit);
    EXPECT_FALSE(screen->dataSource()->canEditRow());
}

TEST_F(ListTest, TheIndexStripTakesItsTitlesFromTheDataSourceAndScrollsToALettersSection)
{
    // Sorted by last name: a dozen under A, one under Z.
    for (int i = 0; i < 12; ++i) {
        auto c = contact(QStringLiteral("Ann%1").arg(i), {QStringLiteral("sip:ann%1@x.org").arg(i)});
        // Last names decide the section, so these contacts are stored by hand: the fixture's own
        // helper would call them all Test. Twelve rows also make the list longer than the page,
        // without which it could not scroll.
        c->setLastName(QStringLiteral("Abel"));
        ASSERT_TRUE(store->store(c));
    }
    auto zoe = contact(QStringLiteral("Zoe"), {QStringLiteral("sip:zoe@x.org")});
    zoe->setLastName(QStringLiteral("Zander"));
    ASSERT_TRUE(store->store(zoe));
    auto screen = page();
    ContactsIndexStrip* strip = screen->contactsIndexStrip();
    ASSERT_TRUE(strip);
    QListView* table = screen->contactsTableView();
    EXPECT_TRUE(strip->isVisibleTo(table));
    EXPECT_EQ(strip->titles(), screen->dataSource()->sectionIndexTitles(1));
    // The strip is a child of the table, so its geometry is in the table's coordinates and can be
    // compared with the table's own rectangle.
    EXPECT_EQ(strip->geometry().right(), table->rect().right());
    EXPECT_EQ(strip->height(), table->height());
    ASSERT_EQ(screen->dataSource()->sectionsName(), (QStringList{"A", "Z"}));
    QSignalSpy chosen(strip, &ContactsIndexStrip::sectionChosen);
    // Z has a section: the list scrolls to its header; Q has none: nothing happens.
    ASSERT_TRUE(strip->buttonFor("Z") && strip->buttonFor("Q"));
    EXPECT_EQ(strip->buttonFor("Z")->accessibleName(), "Z");
    // Q has a button because the strip shows titles without a section too, but pressing it must
    // not send the signal.
    strip->buttonFor("Q")->click();
    EXPECT_EQ(chosen.count(), 0);
    strip->buttonFor("Z")->click();
    ASSERT_EQ(chosen.count(), 1);
    // The signal carries the number of the section, not of the letter: with sections A and Z, Z is
    // 1.
    EXPECT_EQ(chosen.takeFirst().value(0).toInt(), 1);
    QModelIndex header;
    // The model is one flat list of titles and contacts, so the header is found as the row whose
    // text is exactly the letter. The loop ends at the first match.
    for (int i = 0; i < table->model()->rowCount() && !header.isValid(); ++i)
        if (table->model()->index(i, 0).data().toString() == "Z")
            header = table->model()->index(i, 0);
    ASSERT_TRUE(header.isValid());
    // The last section cannot reach the top: the list goes as far as it scrolls, Z in view.
    EXPECT_GT(table->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
    // In view from top to bottom (a row may be wider than the viewport beside the index strip).
    const QRect shown = table->visualRect(header);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), table->viewport()->rect().bottom());
    // The search symbol stands for the search field.
    QToolButton* search = strip->buttonFor(strip->titles().first());
    EXPECT_EQ(search->accessibleName(), "Search");
    search->click();
    // Asks the window for its focus widget and not the application, which has none while no window
    // is active.
    EXPECT_EQ(screen->window()->focusWidget(), screen->searchBar());
}

TEST_F(ListTest, APickerWithHiddenButtonsShowsNoneInAnySegmentAndNoCover)
{
    auto screen = page(true);
    for (int segment : {0, 1, 2}) {
        screen->selectSegmentBoxTab(segment);
        EXPECT_EQ(screen->leftState(), L::None) << segment;
        EXPECT_EQ(screen->rightState(), R::None) << segment;
        EXPECT_FALSE(screen->leftButton()->isVisible());
        EXPECT_FALSE(screen->rightButton()->isVisible());
        EXPECT_FALSE(screen->loadingCover()->isVisible());
    }
    // The loop ended on the favourites, the one segment where Edit would otherwise work; even a
    // direct call must not start editing.
    screen->onEditPressed();
    EXPECT_EQ(screen->leftState(), L::None);
}

TEST_F(ListTest, TenChangesWithinASecondGiveOneReload)
{
    auto screen = page();
    // Building the page may already have loaded the list, so reloads are counted from here.
    const int before = screen->reloadCount();
    for (int i = 0; i < 10; ++i)
        screen->onContactsChanged();
    // No change is carried out at once: the first leaves a reload pending and the later ones join
    // it. When it has run, the count is up by one, not ten.
    EXPECT_EQ(screen->reloadCount(), before);
    EXPECT_TRUE(screen->reloadPending());
    ASSERT_TRUE(waitFor([&] { return !screen->reloadPending(); }));
    EXPECT_EQ(screen->reloadCount(), before + 1);
}

TEST_F(ListTest, AClientThatAnswersNoIsForgottenAndTheNextTapOpensTheCard)
{
    stored(QStringLiteral("Ann"), {QStringLiteral("sip:ann@x.org")});
    auto screen = page();
    RecordingClient client;
    client.answerContact = false;
    screen->setContactsDelegate(&client);
    screen->didSelectRow(contacts::kContactsMainTableTag, {0, 0});
    EXPECT_EQ(client.contactQuestions, 1);
    // A no from the client keeps the card closed and also drops the client, so it is not asked
    // about later taps.
    EXPECT_EQ(screen->depth(), 0);
    EXPECT_EQ(screen->contactsDelegate(), nullptr);
    screen->didSelectRow(contacts::kContactsMainTableTag, {0, 0});
    // The count is still 1: the second tap went straight to the card, which gets no client either.
    EXPECT_EQ(client.contactQuestions, 1);
    ASSERT_EQ(screen->depth(), 1);
    auto* card = qobject_cast<ContactViewController*>(screen->topViewController());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->contactDelegate(), nullptr);
}

TEST_F(ListTest, ASearchResultOpensTheNumberPickerForAClientThatPicksNumbers)
{
    stored(QStringLiteral("Ann"), {QStringLiteral("sip:ann@x.org")});
    stored(QStringLiteral("Bob"), {QStringLiteral("gsm:555")});
    auto screen = page(true);
    screen->setPickNumbers(true);
    RecordingClient client;
    screen->setContactsDelegate(&client);
    screen->searchBar()->setText(QStringLiteral("bob"));
    // The search filters as the text is set, so no events need to run before the result is read.
    ASSERT_EQ(screen->searchResultsTableView()->model()->rowCount(), 1);
    // This tag belongs to the table of results. The first row of the main list would be Ann, so
    // finding Bob below shows that the row was looked up among the results, before the search was
    // cleared.
    screen->didSelectRow(0, {0, 0});
    ASSERT_EQ(screen->depth(), 1);
    EXPECT_TRUE(screen->searchBar()->text().isEmpty()) << "the search ends";
    auto* numbers = qobject_cast<ContactNumbersViewController*>(screen->topViewController());
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->contact()->firstName(), QStringLiteral("Bob"));
}

TEST_F(ListTest, RemovingAFavouriteRowTakesItOutOfTheGroup)
{
    auto ann = stored(QStringLiteral("Ann"), {QStringLiteral("gsm:1")});
    const auto favourites = store->favorites();
    favourites->addObject(ann);
    store->storeGroup(favourites);
    auto screen = page();
    screen->selectSegmentBoxTab(2);
    screen->onEditPressed();
    // One favourite makes one section. Deleting its last row must remove the section as well, or
    // an empty title would be left behind.
    ASSERT_EQ(screen->dataSource()->sectionsName().size(), 1);
    screen->dataSource()->commitDelete({0, 0});
    EXPECT_TRUE(screen->dataSource()->sectionsName().isEmpty());
    // Only the group read again after the restart shows that the removal reached the storage and
    // not just the list on screen.
    restart();
    EXPECT_FALSE(store->favorites()->contains(ann->uid()));
}

struct NumbersTest : UiFixture {};

TEST_F(NumbersTest, ListsNumbersInOrderWithoutSchemeAndANoGoesBack)
{
    auto c = contact(QStringLiteral("Mix"), {QStringLiteral("gsm:+1555"), QStringLiteral("sip:mix@x.org")});
    // A subaccount without a call item: it has nothing to dial and must not become a row.
    c->addSubaccount(std::make_shared<contacts::ContactV2Subaccount>());
    ContactsNavigation navigation;
    navigation.resize(320, 480);
    auto* numbers = new ContactNumbersViewController();
    RecordingClient client;
    numbers->setContactDelegate(&client);
    numbers->setContact(c);
    navigation.pushViewController(numbers);
    ASSERT_EQ(numbers->rows().size(), 2);
    EXPECT_EQ(numbers->rows()[0].marker, QStringLiteral("gsm"));
    EXPECT_EQ(numbers->rows()[1].marker, QStringLiteral("free"));
    // The table has one row more than rows(), the Back entry at the end. That entry is not a
    // number and so is missing from rows().
    ASSERT_EQ(numbers->tableView()->count(), 3);
    EXPECT_EQ(numbers->tableView()->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Mobile +1555"));
    EXPECT_EQ(numbers->tableView()->item(1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Free mix@x.org"));
    // The spoken text is title, space and number. Back has no number, so its text ends in the
    // space.
    EXPECT_EQ(numbers->tableView()->item(2)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Back "));
    client.answerNumber = true;
    numbers->didSelectRow(0, 1);
    EXPECT_EQ(client.numbers, QStringList{QStringLiteral("sip:mix@x.org")});
    EXPECT_EQ(navigation.depth(), 1) << "a YES leaves the closing to the client";
    client.answerNumber = false;
    // The answer is now no, so the picker closes itself and the stack is empty.
    numbers->didSelectRow(0, 0);
    EXPECT_EQ(navigation.depth(), 0);
}

TEST_F(NumbersTest, AContactWithoutNumbersShowsOnlyBack)
{
    auto c = contacts::ContactV2::create();
    // The contact has a subaccount, just an empty one, so this also covers a list that is not
    // empty but yields no rows.
    c->addSubaccount(std::make_shared<contacts::ContactV2Subaccount>());
    ContactNumbersViewController numbers;
    numbers.setContact(c);
    EXPECT_TRUE(numbers.rows().isEmpty());
    EXPECT_EQ(numbers.tableView()->count(), 1);
}

} // namespace contacts_ui_tests

namespace contacts_ui_tests {

TEST_F(ListTest, WithoutAddressBookAccessTheBannerStandsUntilAChangeFindsAccess)
{
    auto screen = page();
    EXPECT_TRUE(screen->addressBookBanner()->isVisible()) << "this store has no address book";
    EXPECT_FALSE(screen->contactsTableView()->isVisible());
    // Registering the key is not noticed by itself; the page looks for access again when a change
    // is reported. Unlike the reload of the list, the banner goes at once, so nothing is waited
    // for.
    core::Askable::registerConstValue(QVariant(true), contacts_ui::kCtxCoreAbInstance.text());
    screen->onContactsChanged();
    EXPECT_FALSE(screen->addressBookBanner()->isVisible());
    EXPECT_TRUE(screen->contactsTableView()->isVisible());
    // Taken back here so that later tests again start without access.
    core::Askable::unregisterKey(contacts_ui::kCtxCoreAbInstance);
}

} // namespace contacts_ui_tests

#include "contacts/ui/ContactsScreens.h"

namespace contacts_ui_tests {

TEST_F(ListTest, TheDialPadsNumberIsAddedToTheChosenContactOnce)
{
    auto ann = stored(QStringLiteral("Ann"), {QStringLiteral("gsm:1")});
    // The picker comes with its own client, which adds the number when a contact is chosen, so the
    // test talks to that client directly.
    std::unique_ptr<QWidget> made(contacts_ui::ContactsScreens::addToExistingPicker(QStringLiteral("sip:42")));
    auto* picker = qobject_cast<ContactsViewController*>(made.get());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->hideControllButtons());
    picker->resize(320, 480);
    picker->show();
    settle();
    auto* client = picker->contactsDelegate();
    ASSERT_TRUE(client);
    // The answer is no although the contact was accepted: the client has done the work itself and
    // no card should open. Asking a second time must not add the number twice.
    EXPECT_FALSE(client->contactsViewControllerShouldContinueAfterSelectingContact(picker, ann));
    EXPECT_FALSE(client->contactsViewControllerShouldContinueAfterSelectingContact(picker, ann));
    restart();
    QStringList items;
    // After the restart the contact is looked up by name again, since the old object does not show
    // what was stored.
    for (const auto& sub : byName(QStringLiteral("Ann"))->subAccounts())
        items << sub->callItem();
    EXPECT_EQ(items, (QStringList{"gsm:1", "sip:42"}));
}

} // namespace contacts_ui_tests

#include <QSignalSpy>

namespace contacts_ui_tests {

// One contact stored while the list shows: its one row goes in, the rest of the list stays, and
// each row reads its name to a screen reader.
TEST_F(ListTest, AStoredContactInsertsItsRowsAndLeavesTheOthers)
{
    stored(QStringLiteral("Ann"), {QStringLiteral("sip:ann@x.org")});
    stored(QStringLiteral("Cid"), {QStringLiteral("sip:cid@x.org")});
    auto screen = page();
    auto* rows = screen->contactsModel();
    // Reads titles and contacts alike, so the list compared below starts with the section title T.
    const auto names = [&] {
        QStringList out;
        for (int r = 0; r < rows->rowCount(); ++r)
            out << rows->index(r).data(Qt::AccessibleTextRole).toString();
        return out;
    };
    ASSERT_EQ(names(), (QStringList{"T", "Ann Test", "Cid Test"}));
    // The spies are set up after the page has been filled, so they count only what the new contact
    // causes.
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    stored(QStringLiteral("Bea"), {QStringLiteral("sip:bea@x.org")});
    // What the store's report of an added contact does on the screen's thread.
    screen->onAddContacts();
    EXPECT_EQ(names(), (QStringList{"T", "Ann Test", "Bea Test", "Cid Test"}));
    ASSERT_EQ(inserted.size(), 1);
    // The signal's second and third arguments are the first and last new row. Title T is row 0 and
    // Ann row 1, so Bea goes in as row 2 alone.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(removed.size(), 0);
    // A reset would show the same names, but the view would lose its selection and scroll
    // position.
    EXPECT_EQ(reset.size(), 0);
    // The path holds the section in x and the row within it in y. Cid is flat row 3, and without
    // the title in front that is row 2 of section 0; before Bea came it was row 1.
    const QPoint cid = rows->index(3).data(contacts_ui::ContactsListModel::PathRole).toPoint();
    EXPECT_EQ(cid, QPoint(0, 2)) << "the rows below stay and learn their new path";
    EXPECT_FALSE(rows->flags(rows->index(0)) & Qt::ItemIsSelectable) << "a title is not a contact";
}

} // namespace contacts_ui_tests
