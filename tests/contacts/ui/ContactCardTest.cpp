/*
 * Drives the contact card from the model up to real clicks. A test gives a contact to the card,
 * takes the data source from it, and checks the rows, the cells built for them and the effect of
 * their actions on the store, the picker client or the navigation stack. Other tests cover web and
 * mail addresses, the call rate view and the profile header. Presence and header hooks are
 * process-wide and are filled with lambdas that capture test objects, so they have to be emptied
 * before those objects go away.
 */
#include "ContactsUiFixture.h"

#include "calling/Keys.h"
#include "contacts/ui/CheckRateView.h"
#include "contacts/ui/ContactDetailsDataSource.h"
#include "contacts/ui/ContactRowCells.h"
#include "contacts/ui/ContactViewController.h"
#include "contacts/ui/ContactsNavigation.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace contacts_ui;

namespace contacts_ui_tests {

namespace {
// Reduces a section to its row markers, so one comparison checks both which rows exist and their
// order.
QStringList markersOf(const QList<CVCPair>& rows)
{
    QStringList out;
    for (const auto& row : rows)
        out << row.marker;
    return out;
}

// A null cell or one of another type gives an empty list, so it shows up as a mismatch and not as
// a crash. The order rests on widget positions: a caller that checks it must first size and show
// the cell and let events run.
QStringList buttonsOf(QWidget* cell)
{
    QStringList out;
    auto* row = dynamic_cast<ContactDefaultRowCell*>(cell);
    if (!row)
        return out;
    // Right to left, as a user reads them from the edge.
    auto buttons = row->buttons->findChildren<QPushButton*>();
    // Positions count from the left edge of the parent, so the largest x is the button nearest the
    // right edge.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() > b->x(); });
    for (auto* b : buttons)
        out << b->objectName();
    return out;
}
} // namespace

struct CardTest : UiFixture {
    // Both subaccounts carry the same e-mail address, and the card is expected to list it once.
    // The contact is not stored here; tests that look at favourites store it first.
    contacts::ContactRef example()
    {
        auto c = contacts::ContactV2::create();
        c->setFirstName(QStringLiteral("Eve"));
        c->setLastName(QStringLiteral("Stone"));
        auto sip = std::make_shared<contacts::ContactV2Subaccount>();
        sip->setCallItem(QStringLiteral("sip:eve@x.org"));
        sip->setEmail(QStringLiteral("eve@x.org"));
        auto gsm = std::make_shared<contacts::ContactV2Subaccount>();
        gsm->setCallItem(QStringLiteral("gsm:+1555"));
        gsm->setEmail(QStringLiteral("eve@x.org"));
        c->addSubaccounts({sip, gsm});
        return c;
    }
    void SetUp() override
    {
        UiFixture::SetUp();
        // Presence is answered from a list in the fixture, keyed by the full call item with its
        // scheme.
        ContactPresenceHooks::installed().subscribedToPresence
            = [this](const contacts::ContactV2Subaccount& item) { return subscribedItems.contains(item.callItem()); };
        ContactPresenceHooks::installed().setSubscribedToPresence
            = [this](contacts::ContactV2Subaccount& item, bool on) {
                  if (on)
                      subscribedItems << item.callItem();
                  else
                      subscribedItems.removeAll(item.callItem());
              };
    }
    void TearDown() override
    {
        // The hooks hold lambdas that capture this fixture, so they are cleared while it still
        // exists.
        ContactPresenceHooks::installed() = {};
        UiFixture::TearDown();
    }
    // Eve's SIP address starts out subscribed, so the first press on her subscription row switches
    // it off.
    QStringList subscribedItems{QStringLiteral("sip:eve@x.org")};
};

TEST_F(CardTest, TheExampleContactGivesTheRowsInOrderWithVideoAndRates)
{
    platform::UserDefaults::standard().setObject(QStringLiteral("videoCall"), true);
    setDefaultAccount({{QStringLiteral("checkRate.type"), 1}});
    ContactViewController card;
    card.setContact(example());
    const auto model = card.contactDataSourceProtocolDelegate();
    ASSERT_EQ(model->numberOfSections(), 2);
    EXPECT_EQ(markersOf(model->tableStructure()[0]), QStringList{QStringLiteral("mk_editShareCtx")});
    // The SIP account gives a number, a call and a subscription row; the GSM account gives only a
    // number and a call row. The shared e-mail address follows at the end. The row numbers used
    // below index this list.
    EXPECT_EQ(markersOf(model->tableStructure()[1]),
              (QStringList{"mk_mobNo", "mk_sipCall", "mk_sub", "mk_mobNo", "mk_gsmCall", "mk_email"}));
    auto* sipNumber = dynamic_cast<ContactMobileInfoRowCell*>(model->cellForRow(1, 0));
    ASSERT_TRUE(sipNumber);
    EXPECT_EQ(sipNumber->phoneTypeLabel->text(), QStringLiteral("SIP"));
    EXPECT_EQ(sipNumber->phoneNumberLabel->text(), QStringLiteral("eve@x.org"));
    std::unique_ptr<QWidget> sipActions(model->cellForRow(1, 1));
    // Size, show and a run of the event loop lay the buttons out; buttonsOf sorts by the positions
    // that result.
    sipActions->resize(320, 60);
    sipActions->show();
    settle();
    EXPECT_EQ(buttonsOf(sipActions.get()), (QStringList{"phone_icon_grey", "video_icon_grey", "chat_icon_grey"}));
    // With rate type 1 the first button is offered; the test with type 0 expects it hidden.
    EXPECT_FALSE(static_cast<ContactDefaultRowCell*>(sipActions.get())->firstButton->isHidden());
    auto* phone = dynamic_cast<ContactMobileInfoRowCell*>(model->cellForRow(1, 3));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->phoneTypeLabel->text(), QStringLiteral("Mobile"));
    EXPECT_EQ(phone->phoneNumberLabel->text(), QStringLiteral("+1555"));
    std::unique_ptr<QWidget> gsmActions(model->cellForRow(1, 4));
    gsmActions->resize(320, 60);
    gsmActions->show();
    settle();
    EXPECT_EQ(buttonsOf(gsmActions.get()), (QStringList{"phone_icon_grey", "chat_icon_grey"}));
    // The number is reported without its "sip:" scheme, unlike the call items the fixture keeps.
    EXPECT_EQ(card.subscribedNumber(), QStringLiteral("eve@x.org"));
}

// A contact's fields come from the address book, a vCard or a server: markup in them is shown
// as written.
TEST_F(CardTest, FieldsAreShownAsWrittenNotAsMarkup)
{
    for (const QString& text :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(text.toStdString());
        auto contact = example();
        contact->setFirstName(text);
        ContactViewController card;
        card.setContact(contact);
        card.resize(320, 480);
        card.show();
        settle();
        // Counts the labels that really show the text. Without the check on this count the loop
        // would also pass if no label showed the name.
        int shown = 0;
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (!label->text().contains(text))
                continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        EXPECT_GE(shown, 1);
        const auto model = card.contactDataSourceProtocolDelegate();
        auto* row = dynamic_cast<ContactMobileInfoRowCell*>(model->cellForRow(1, 0));
        ASSERT_TRUE(row);
        // The number labels do not contain the odd first name, so the search above passes over
        // them and their format is checked directly.
        EXPECT_EQ(row->phoneTypeLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(row->phoneNumberLabel->textFormat(), Qt::PlainText);
    }
}

TEST_F(CardTest, WithoutVideoAndWithRateTypeZeroThereIsNoVideoButtonNorRateView)
{
    // The video setting is left unset here, which must count as no video.
    setDefaultAccount({{QStringLiteral("checkRate.type"), 0}});
    ContactViewController card;
    card.setContact(example());
    const auto model = card.contactDataSourceProtocolDelegate();
    std::unique_ptr<QWidget> sipActions(model->cellForRow(1, 1));
    EXPECT_EQ(buttonsOf(sipActions.get()).size(), 2);
    EXPECT_FALSE(buttonsOf(sipActions.get()).contains(QStringLiteral("video_icon_grey")));
    // Uses isHidden because the cell is never shown: isVisible would be false here whether or not
    // the button had been hidden.
    EXPECT_TRUE(static_cast<ContactDefaultRowCell*>(sipActions.get())->firstButton->isHidden());
}

TEST_F(CardTest, TheFourthNumberHasLidThreeAndSharedDigitsKeepTheirOwnNumbers)
{
    // The lid is the place in this list counted from zero, so the SIP account is 2 and the last
    // GSM one is 3. Both have the digits 555, and a lookup by digits alone would mix them up.
    auto c = contact(
        QStringLiteral("Four"),
        {QStringLiteral("gsm:1"), QStringLiteral("gsm:2"), QStringLiteral("sip:555"), QStringLiteral("gsm:555")});
    ContactViewController card;
    card.setContact(c);
    const auto model = card.contactDataSourceProtocolDelegate();
    const auto rows = model->tableStructure()[1];
    int sipRow = -1;
    int gsmRow = -1;
    for (int r = 0; r < rows.size(); ++r) {
        // One SIP account means the marker is enough to find its row. There are three GSM call
        // rows, so that search needs the value as well.
        if (rows[r].marker == markers::sipCall)
            sipRow = r;
        if (rows[r].marker == markers::gsmCall && rows[r].value == QStringLiteral("555"))
            gsmRow = r;
    }
    // The index stays at -1 when no row matched, and must not be used as a row below.
    ASSERT_GE(sipRow, 0);
    ASSERT_GE(gsmRow, 0);
    EXPECT_EQ(model->lidForRow(1, sipRow), 2);
    EXPECT_EQ(model->lidForRow(1, gsmRow), 3);
    EXPECT_EQ(model->subAccountForLid(3)->callItem(), QStringLiteral("gsm:555"));
    EXPECT_EQ(model->sipItems(2).size(), 2) << "the SIP row keeps its buttons";
    EXPECT_EQ(model->gsmItems(3).size(), 2);
}

struct AddressCase {
    const char* text;
    const char* opened; // empty: not opened
};

class WebAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddressTest, OnlyHttpAndHttpsAreOpened)
{
    EXPECT_EQ(ContactDetailsDataSource::webUrl(QString::fromUtf8(GetParam().text)).toString().toStdString(),
              std::string(GetParam().opened));
}

INSTANTIATE_TEST_SUITE_P(Cases, WebAddressTest,
                         ::testing::Values(AddressCase{"www.example.org", "http://www.example.org"},
                                           AddressCase{"http://x.org", "http://x.org"},
                                           AddressCase{"https://x", "https://x"},
                                           AddressCase{"javascript://alert(1)", ""},
                                           AddressCase{"file:///etc/passwd", ""}, AddressCase{"ftp://x.org", ""}));

TEST(MailAddressTest, TheAddressIsPercentEncoded)
{
    // The address travels as a query value. Left unencoded, the "&cc=" in it would end the "to"
    // value and start a field of its own, adding a recipient.
    EXPECT_EQ(ContactDetailsDataSource::mailUrl(QStringLiteral("a&cc=b@x.org")).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:?to=a%26cc%3Db%40x.org"));
}

TEST_F(CardTest, SwipesPageRoundThePagesAndANumberFollowsThePage)
{
    auto c = contact(QStringLiteral("Pia"),
                     {QStringLiteral("sip:a@x.org"), QStringLiteral("sip:b@x.org"), QStringLiteral("sip:c@x.org")});
    ContactViewController card;
    card.setContact(c);
    // Without pages (the default) or with one, a swipe changes nothing.
    for (const int pages : {0, 1}) {
        card.setNumberOfPages(pages);
        card.onSwingLeft();
        card.onSwingRight();
        EXPECT_EQ(card.currentPage(), 0) << pages;
    }
    EXPECT_EQ(card.pageSubaccount()->callItem(), QStringLiteral("sip:a@x.org"));
    card.setNumberOfPages(3);
    // A right swipe goes one page back and a left swipe one forward, wrapping at both ends. From
    // page 0 of three, right gives 2, left gives 0, then 1, 2 and 0 again, and two right swipes
    // give 2 and 1.
    const struct {
        bool left;
        int page;
    } swipes[] = {{false, 2}, {true, 0}, {true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}};
    for (const auto& swipe : swipes) {
        swipe.left ? card.onSwingLeft() : card.onSwingRight();
        EXPECT_EQ(card.currentPage(), swipe.page);
    }
    // Page 1 stands for the second subaccount, and after updateStatus the subscribed number must
    // be the one of that page too.
    EXPECT_EQ(card.pageSubaccount()->callItem(), QStringLiteral("sip:b@x.org"));
    card.updateStatus();
    EXPECT_EQ(card.subscribedNumber(), QStringLiteral("b@x.org"));
}

TEST_F(CardTest, RemovingTheShownContactPopsTheCard)
{
    auto shown = stored(QStringLiteral("Gone"), {QStringLiteral("gsm:9")});
    auto other = stored(QStringLiteral("Stay"), {QStringLiteral("gsm:8")});
    ContactsNavigation navigation;
    navigation.resize(320, 480);
    navigation.show();
    auto* card = new ContactViewController();
    card->setContact(shown);
    navigation.pushViewController(card);
    ASSERT_EQ(navigation.depth(), 1);
    // News of another contact's removal must leave the card where it is.
    card->onRemoveContacts({other});
    EXPECT_EQ(navigation.depth(), 1);
    ASSERT_TRUE(store->removeAndDelete(shown));
    // This removal goes through the store, and its report reaches the card by way of the event
    // loop, so the test has to wait for the pop.
    ASSERT_TRUE(waitFor([&] { return navigation.depth() == 0; }));
}

TEST_F(CardTest, InPickerModeAChatAsksTheClientAndANoPopsTheCard)
{
    ContactsNavigation navigation;
    navigation.resize(320, 480);
    auto* card = new ContactViewController();
    // Its default answer about a number is no, which is what closes the card below.
    RecordingClient client;
    card->setContactDelegate(&client);
    card->setContact(example());
    navigation.pushViewController(card);
    const auto model = card->contactDataSourceProtocolDelegate();
    EXPECT_EQ(markersOf(model->tableStructure()[0]), (QStringList{"mk_editShareCtx", "mk_btnBack"}));
    // Only stands in as the pressed button. Its tag picks the subaccount, and 0 is the SIP one,
    // the first in the example.
    QPushButton chat;
    chat.setProperty("tag", 0);
    model->actionFreeChatMsg(&chat);
    EXPECT_EQ(client.numbers, QStringList{QStringLiteral("sip:eve@x.org")});
    EXPECT_EQ(navigation.depth(), 0);
}

TEST_F(CardTest, TheSubscriptionRowAndTheStarToggleAtOnce)
{
    auto c = example();
    ASSERT_TRUE(store->store(c));
    ContactViewController card;
    card.setContact(c);
    const auto model = card.contactDataSourceProtocolDelegate();
    std::unique_ptr<QWidget> sub(model->cellForRow(1, 2));
    EXPECT_EQ(static_cast<ContactDefaultRowCell*>(sub.get())->secondButton->objectName(),
              QStringLiteral("accept_icon@2x"));
    // Row 2 of section 1 is the subscription row. A cell shows the state from when it was built,
    // so a new one is asked for after the action and compared with the old icon.
    model->actionSubscribe(RowPath{1, 2});
    std::unique_ptr<QWidget> after(model->cellForRow(1, 2));
    EXPECT_EQ(static_cast<ContactDefaultRowCell*>(after.get())->secondButton->objectName(),
              QStringLiteral("decline_icon@2x"));
    std::unique_ptr<QWidget> bar(model->cellForRow(0, 0));
    EXPECT_EQ(static_cast<ContactActionsRowCell*>(bar.get())->secondButton->objectName(),
              QStringLiteral("star_icon_grey"));
    model->actionFavoriteCycle({});
    std::unique_ptr<QWidget> starred(model->cellForRow(0, 0));
    EXPECT_EQ(static_cast<ContactActionsRowCell*>(starred.get())->secondButton->objectName(),
              QStringLiteral("star_small"));
    // Favourites are looked up by uid in the store, which is why the contact was stored at the
    // start.
    EXPECT_TRUE(store->favorites()->contains(c->uid()));
}

// Answers inside the call itself, before it returns, and counts the questions. Without an answer
// set, the listener is told there is no rate.
struct FakeRates : calling::CallRatesService {
    int asked = 0;
    std::optional<calling::CallRateInfo> answer;
    void checkCallRatesTo(const QString& number, qint64 account, const std::shared_ptr<calling::CallRatesListener>& l,
                          bool) override
    {
        ++asked;
        l->onCallRatesUpdate(answer, number, account);
    }
    int getCallRatesAccuracy() override { return 2; }
};

struct FakeRatesObject : QObject, FakeRates {};

TEST(CheckRateTitleTest, TitlesOfTheAnswers)
{
    calling::CallRateInfo rate;
    // With an accuracy of 2 the rate is cut to two decimals, 0.02, and the info text follows in
    // brackets.
    rate.callRate = 0.0213;
    rate.info = QStringLiteral("min");
    EXPECT_EQ(CheckRateView::titleFor(rate, 2, QStringLiteral("$"), QString()), QStringLiteral("$0.02 (min)"));
    // Now the info text replaces the amount, but prefix and suffix still surround it.
    rate.useOnlyInfo = true;
    rate.info = QStringLiteral("free");
    EXPECT_EQ(CheckRateView::titleFor(rate, 2, QStringLiteral("<"), QStringLiteral(">")), QStringLiteral("<free>"));
    rate.useOnlyInfo = false;
    // A negative rate means the call is not allowed, and no currency sign is shown with that. No
    // answer at all gives dashes, again without the sign.
    rate.callRate = -1;
    EXPECT_EQ(CheckRateView::titleFor(rate, 2, QStringLiteral("$"), QString()), QStringLiteral("not allowed"));
    EXPECT_EQ(CheckRateView::titleFor(std::nullopt, 2, QStringLiteral("$"), QString()), QStringLiteral("-,--"));
}

TEST_F(CardTest, ARateViewAsksOnceUntilItIsReset)
{
    setDefaultAccount({{QStringLiteral("checkRate.currencySignPrefix"), QStringLiteral("$")}});
    auto rates = std::make_shared<FakeRatesObject>();
    rates->answer = calling::CallRateInfo{false, 0.0213, QStringLiteral("min")};
    core::Askable::registerConstValue(rates, calling::kCallRatesMgrInstance.text());
    CheckRateView view;
    view.setRateNumber(QStringLiteral("+1555"));
    view.dollarButtonPressed();
    // The fake answers at once, but the test does not count on the text being there when the press
    // returns.
    ASSERT_TRUE(waitFor([&] { return !view.text().isEmpty(); }));
    EXPECT_EQ(view.text(), QStringLiteral("$0.02 (min)"));
    // While an answer is on show, another press asks nobody, so the count stays at 1. Only a reset
    // makes the next press ask again.
    view.dollarButtonPressed();
    EXPECT_EQ(rates->asked, 1);
    view.reset();
    EXPECT_TRUE(view.text().isEmpty());
    view.dollarButtonPressed();
    EXPECT_EQ(rates->asked, 2);
}

TEST_F(CardTest, WithoutARateServiceTheViewSaysSoInsteadOfSpinning)
{
    CheckRateView view;
    view.setRateNumber(QStringLiteral("+1555"));
    view.dollarButtonPressed();
    // No waiting here: without a service the dashes must be there as soon as the press returns,
    // and the indicator must not be left running.
    EXPECT_EQ(view.text(), QStringLiteral("-,--"));
    EXPECT_FALSE(view.indicatorShown());
}

} // namespace contacts_ui_tests

namespace contacts_ui_tests {

TEST_F(CardTest, ClickingTheStarOnTheShownCardStoresTheFavourite)
{
    auto c = example();
    ASSERT_TRUE(store->store(c));
    ContactViewController card;
    card.resize(320, 480);
    card.setContact(c);
    card.show();
    settle();
    // Takes the button out of the row widget in the table, so the click runs through the same
    // wiring a user's click does and not through a direct call of the action.
    auto* bar = dynamic_cast<ContactActionsRowCell*>(card.table()->itemWidget(card.table()->item(0)));
    ASSERT_TRUE(bar);
    bar->secondButton->click();
    settle();
    EXPECT_TRUE(store->favorites()->contains(c->uid()));
    // The row is looked up again because the click may have led to a new widget, and the old
    // pointer must not be relied on.
    auto* again = dynamic_cast<ContactActionsRowCell*>(card.table()->itemWidget(card.table()->item(0)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->secondButton->objectName(), QStringLiteral("star_small"));
}

} // namespace contacts_ui_tests

#include "widgets/ScreenRegistry.h"

namespace contacts_ui_tests {

TEST_F(CardTest, TheRegisteredHeaderIsAContactHeaderFollowingTheFirstNumber)
{
    QStringList told;
    widgets::ScreenRegistry::registerScreen(QStringLiteral("SquareProfileHeaderView"), [] { return new QWidget(); });
    // Both lambdas write to a local list by reference, so the hooks are emptied before this test
    // returns.
    ContactHeaderHooks::installed().setHeaderType
        = [&told](QWidget*, int type) { told << QStringLiteral("type %1").arg(type); };
    ContactHeaderHooks::installed().setSubscribedNumber
        = [&told](QWidget*, const QString& number) { told << QStringLiteral("number %1").arg(number); };
    {
        subscribedItems.clear();
        // The inner block ends the card's life before the hooks are emptied and the screen is
        // unregistered, so the card never outlives what it was built on.
        ContactViewController card;
        card.setContact(example());
        EXPECT_EQ(told.first(), QStringLiteral("type 1"));
        EXPECT_EQ(told.last(), QStringLiteral("number eve@x.org"));
    }
    ContactHeaderHooks::installed() = {};
    widgets::ScreenRegistry::unregisterScreen(QStringLiteral("SquareProfileHeaderView"));
}

} // namespace contacts_ui_tests
