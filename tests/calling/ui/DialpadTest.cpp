// The dial pad page: keys and their letters, the rate look-up, the recall of the last number,
// the status line, the call items of "add to contacts" and the keyboard.
#include "calling/ui/DialpadViewController.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "calling/Keys.h"
#include "calling/ui/SquareDialpadButton.h"
#include "core/Askable.h"
#include "support/FakeAccountStates.h"
#include "support/LoopWaits.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using calling_ui::DialpadViewController;

namespace {

// Stands in for the rate service: each look-up is written down as "number uid", and the test
// answers it by hand through the kept listener. The listener is held weakly, so lock() gives null
// once its owner has let it go, and the tests assert on that before they answer.
class Rates : public QObject, public calling::CallRatesService {
public:
    void checkCallRatesTo(const QString& number, qint64 uid, const std::shared_ptr<calling::CallRatesListener>& l,
                          bool) override
    {
        asked << QStringLiteral("%1 %2").arg(number).arg(uid);
        listener = l;
    }
    int getCallRatesAccuracy() override { return 3; }
    QStringList asked;
    std::weak_ptr<calling::CallRatesListener> listener;
};

// Runs the pending events. The rate tests call it between an answer to the listener and the
// reading of the label, so a queued update has arrived by then.
void settle() { EXPECT_TRUE(testing_support::drainEvents()); }

// The registry of services is shared by the whole process, so it is emptied on both sides of each
// test. The page is a member and is therefore built before SetUp runs: what a test registers comes
// later still, and the page has to find it at the moment of use.
class Dialpad : public ::testing::Test {
protected:
    void SetUp() override { core::Askable::destroy(); }
    void TearDown() override { core::Askable::destroy(); }
    // Presses and releases with no letters tick between, so the key's first character stays: '2'
    // types "2", not "A".
    void press(QChar c)
    {
        page.buttonPressed(page.keyFor(c));
        page.buttonReleased();
    }
    DialpadViewController page;
};

} // namespace

TEST_F(Dialpad, HoldingAKeyCyclesThroughItsLetters)
{
    // The first entry of texts is what the press itself types, and each later one is the field
    // after one more tick. For '2' four ticks give A, B, C and then 2 again, so the cycle wraps;
    // '1' has no letters and stays as it is.
    const struct {
        QChar key;
        const char* texts;
    } cases[] = {{'0', "0 + - 0 +"}, {'2', "2 A B C 2"}, {'1', "1 1 1"}, {'#', "# _ . , #"}};
    for (const auto& c : cases) {
        // The whole field is compared with one character at each step, so nothing may be left from
        // the previous key.
        page.erase();
        page.buttonPressed(page.keyFor(c.key));
        EXPECT_TRUE(page.lettersTimerRunning());
        QStringList seen{page.number()};
        // One tick fewer than there are entries: "0 + - 0 +" splits into five, the press gives the
        // first and four ticks the rest.
        const int ticks = QString::fromLatin1(c.texts).split(' ').size() - 1;
        for (int i = 0; i < ticks; ++i) {
            // The tick is made by hand. This loop runs no events, so the timer checked above adds
            // no step of its own.
            page.lettersTick();
            seen << page.number();
        }
        EXPECT_EQ(seen.join(' '), QString::fromLatin1(c.texts)) << c.key.toLatin1();
        page.buttonReleased();
        EXPECT_FALSE(page.lettersTimerRunning()) << "releasing stops the cycle";
    }
}

TEST_F(Dialpad, TypingDeletingAndErasing)
{
    for (QChar c : QStringLiteral("12*"))
        press(c);
    EXPECT_EQ(page.number(), "12*");
    // The erase button is there only while there is something to erase: shown at "12*", hidden
    // again once the field is empty.
    EXPECT_FALSE(page.eraseButton()->isHidden());
    page.backspace();
    EXPECT_EQ(page.number(), "12");
    page.erase();
    EXPECT_EQ(page.number(), "");
    EXPECT_TRUE(page.eraseButton()->isHidden());
    EXPECT_TRUE(page.checkRateLabel()->isHidden());
}

TEST_F(Dialpad, RateIsAskedTwoSecondsAfterTheThirdCharacterAndLateAnswersAreDropped)
{
    auto rates = std::make_shared<Rates>();
    // Registered under the key text the page looks up. The fixture's page already exists, and
    // still it finds the service.
    core::Askable::registerConstValue(rates, calling::kCallRatesMgrInstance.text());
    press('4');
    press('8');
    EXPECT_FALSE(page.rateLookupPending()) << "two characters ask for nothing";
    press('2');
    EXPECT_TRUE(page.rateLookupPending());
    // Called directly in place of waiting for the timer. The fake then holds one line, "482 0":
    // the number and a uid of 0.
    page.checkRateForNumber();
    EXPECT_EQ(rates->asked, (QStringList{"482 0"}));
    // The lock makes a strong reference for the rest of the test, so the later answers reach the
    // same listener even if the page has dropped it.
    const auto listener = rates->listener.lock();
    ASSERT_TRUE(listener);
    // With false in the first field the label shows the rate with the text in brackets, "0.125
    // (Poland)". With true it shows the text alone, as the markup test further down relies on.
    listener->onCallRatesUpdate(calling::CallRateInfo{false, 0.125, "Poland"}, "482", 0);
    settle();
    EXPECT_EQ(page.checkRateLabel()->text(), "0.125 (Poland)");
    // The number changed before the answer came: it is not this number's rate.
    press('9');
    listener->onCallRatesUpdate(calling::CallRateInfo{true, 0, "free"}, "482", 0);
    settle();
    EXPECT_EQ(page.checkRateLabel()->text(), "0.125 (Poland)");
    // This answer names "4829", the number now in the field, so it is taken, and an answer without
    // a rate empties the label. Until then the old text had stayed.
    listener->onCallRatesUpdate(std::nullopt, "4829", 0);
    settle();
    EXPECT_EQ(page.checkRateLabel()->text(), "");
}

TEST_F(Dialpad, CallingAnEmptyFieldBringsBackTheLastPlacedNumber)
{
    // Nothing has been placed yet, so there is no number to bring back and the field stays empty.
    page.callStatus(calling::CallEmptyNumber);
    EXPECT_EQ(page.number(), "");
    page.setNumber("+4822");
    page.callStatus(calling::CallNotRegistered);
    EXPECT_EQ(page.number(), "+4822") << "a call not placed keeps the number";
    // Only a placed call moves the number out of the field and into lastCalledNumber(). The next
    // call on the empty field then puts "+4822" back for the user to see, ready to be called.
    page.callStatus(calling::CallPlaced);
    EXPECT_EQ(page.number(), "");
    EXPECT_EQ(page.lastCalledNumber(), "+4822");
    page.callStatus(calling::CallEmptyNumber);
    EXPECT_EQ(page.number(), "+4822");
}

TEST_F(Dialpad, StatusLineShowsTheDefaultAccount)
{
    // SetUp has emptied the registry, so no default account is found and the label says so.
    page.updateAccountStatus();
    EXPECT_EQ(page.accountLabel()->text(), "(No account)");
    auto account = accounts::Member::create(1, "alice", "secret", "example.org");
    account->setValueForKey(QStringLiteral("Registered"), QStringLiteral("account_sip_status"));
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    page.updateAccountStatus();
    EXPECT_EQ(page.accountLabel()->text(), "alice@example.org");
    EXPECT_EQ(page.sipStateLabel()->text(), "Registered");
}

// The label follows the accounts manager's events: a stored value alone changes nothing, the
// event that follows it shows it at once.
TEST_F(Dialpad, RegistrationLabelFollowsEachAccountState)
{
    const auto states = testing_support::FakeAccountStates::registered();
    auto account = accounts::Member::create(1, "alice", "secret", "example.org");
    account->setValueForKey(QStringLiteral("registering..."), QStringLiteral("account_sip_status"));
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    // A second page, because the fixture's one was built before the fake account states were
    // registered. This one finds them while it is being made, and it takes its first text from the
    // stored value without an event.
    DialpadViewController shown;
    ASSERT_TRUE(shown.followsAccountStates());
    EXPECT_EQ(shown.sipStateLabel()->text(), "registering...");
    const struct {
        core::RegistrationState state;
        const char* stored;
    } cases[] = {{core::RegistrationState::Registered, "registered"},
                 {core::RegistrationState::NotRegistered, "not registered"},
                 {core::RegistrationState::Registering, "registering..."}};
    // Each case must differ from the text before it, or "no event, no change" would prove nothing.
    // The label goes from "registering..." to "registered", "not registered" and back to
    // "registering...".
    QString before = shown.sipStateLabel()->text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The value is stored before the event is told, because the label takes its text from the
        // account: the event carries "OK", yet the label shows the stored word.
        account->setValueForKey(QString::fromLatin1(c.stored), QStringLiteral("account_sip_status"));
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_EQ(shown.sipStateLabel()->text(), before) << "no event, no change";
        // The label is read straight after this call with no events run between, so the page must
        // have redrawn by the time it returns.
        ASSERT_TRUE(states->tellOnGuiThread({1, c.state, 200, QStringLiteral("OK")}));
        EXPECT_EQ(shown.sipStateLabel()->text(), c.stored);
        EXPECT_EQ(shown.sipStateLabel()->accessibleDescription(), c.stored);
        before = shown.sipStateLabel()->text();
    }
    testing_support::FakeAccountStates::unregister();
}

// A page made before the accounts manager exists follows it once it appears, without being shown
// again and with no timer asking for the account's state.
TEST_F(Dialpad, RegistrationLabelOfAPageMadeBeforeTheManagerFollowsIt)
{
    // Makes sure no manager is left from an earlier test; the page below has to be built without
    // one.
    testing_support::FakeAccountStates::unregister();
    auto account = accounts::Member::create(1, "alice", "secret", "example.org");
    account->setValueForKey(QStringLiteral("registering..."), QStringLiteral("account_sip_status"));
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    DialpadViewController shown;
    shown.show();
    // At least one rather than exactly one, since the fixture's own page may be waiting as well.
    // Registering the manager must bring the count to zero at once, with no events run.
    EXPECT_GE(core::accountStateFollowersWaiting(), 1u);
    const auto states = testing_support::FakeAccountStates::registered();
    EXPECT_EQ(core::accountStateFollowersWaiting(), 0u);
    const struct {
        core::RegistrationState state;
        const char* stored;
    } cases[] = {{core::RegistrationState::Registered, "registered"},
                 {core::RegistrationState::NotRegistered, "not registered"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        account->setValueForKey(QString::fromLatin1(c.stored), QStringLiteral("account_sip_status"));
        ASSERT_TRUE(states->tellOnGuiThread({1, c.state, 200, QStringLiteral("OK")}));
        EXPECT_EQ(shown.sipStateLabel()->text(), c.stored);
    }
    testing_support::FakeAccountStates::unregister();
}

TEST_F(Dialpad, AServersStatusAndRateTextsShowAsWritten)
{
    auto rates = std::make_shared<Rates>();
    core::Askable::registerConstValue(rates, calling::kCallRatesMgrInstance.text());
    auto account = accounts::Member::create(1, "alice", "secret", "example.org");
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    for (const QString& markup :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(markup.toStdString());
        account->setValueForKey(markup, QStringLiteral("account_sip_status"));
        page.updateAccountStatus();
        // Erased and typed anew in each round; otherwise the second round would ask for "482482"
        // and the answer for "482" would be dropped.
        page.erase();
        for (QChar c : QStringLiteral("482"))
            press(c);
        page.checkRateForNumber();
        const auto listener = rates->listener.lock();
        ASSERT_TRUE(listener);
        listener->onCallRatesUpdate(calling::CallRateInfo{true, 0, markup}, "482", 0);
        settle();
        // Plain text is needed because a QLabel left to itself guesses the format and would render
        // these strings as rich text.
        for (const QLabel* label : {page.sipStateLabel(), page.checkRateLabel(), page.accountLabel()})
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->accessibleName().toStdString();
        EXPECT_EQ(page.sipStateLabel()->text(), markup);
        EXPECT_EQ(page.checkRateLabel()->text(), markup);
    }
}

TEST(DialpadItems, NumbersKeepTheirOwnScheme)
{
    // One leading plus, digits, '*' and '#' count as a phone number and get "gsm:". Spaces,
    // brackets or letters turn the same kind of text into a "sip:" item.
    EXPECT_EQ(DialpadViewController::callItemFor("+48221234"), "gsm:+48221234");
    EXPECT_EQ(DialpadViewController::callItemFor("*100#"), "gsm:*100#");
    EXPECT_EQ(DialpadViewController::callItemFor("+48 (22) 123"), "sip:+48 (22) 123");
    EXPECT_EQ(DialpadViewController::callItemFor("bob@example.org"), "sip:bob@example.org");
    // The empty string passes as a phone number, so a caller that needs a real number has to check
    // for emptiness itself.
    EXPECT_TRUE(DialpadViewController::isLikePhoneNumber(""));
    EXPECT_FALSE(DialpadViewController::isLikePhoneNumber("++1"));
    EXPECT_EQ(DialpadViewController::properLogoName("dialpadLogo_blank@2x.png"), "dialpadLogo_blank");
    widgets::Environment::setKeyWindowBounds(QRect(0, 0, 320, 568));
    EXPECT_EQ(DialpadViewController::properLogoName("dialpadLogo_blank.png"), "dialpadLogo_blank-568h@2x.png");
    widgets::Environment::reset();
}

TEST_F(Dialpad, TheKeyboardTypesTheNumberAndEnterPlacesTheCall)
{
    // Where the keys go in (the field, a key of the pad, the Call button), what is typed, and the
    // number the call then goes to.
    const struct {
        const char* focus;
        const char* typed;
        const char* number;
    } cases[] = {{"field", "12*#", "12*#"}, {"key", "bob", "bob"}, {"call", "+49", "+49"}, {"field", "123\b\b4", "14"}};
    for (const auto& c : cases) {
        page.erase();
        // The number held by the call maker is the sign that a call was placed, so one left from
        // the previous case would spoil the check before Enter.
        page.callMaker().setNumber(QString());
        QWidget* target = QString::fromLatin1(c.focus) == "field" ? static_cast<QWidget*>(page.numberField())
            : QString::fromLatin1(c.focus) == "key"               ? static_cast<QWidget*>(page.keyFor('5'))
                                                                  : page.callButton();
        // Sent one at a time because '\b' stands for the Backspace key: "123\b\b4" becomes 123,
        // 12, 1 and then 14.
        for (const char character : std::string(c.typed)) {
            // Chosen again for each character: once the field has the focus the keys go there, as
            // they would for a user, and until then they go to the control the case names.
            QWidget* now = page.numberField()->hasFocus() ? page.numberField() : target;
            if (character == '\b')
                QTest::keyClick(now, Qt::Key_Backspace);
            else
                QTest::keyClicks(now, QString(QLatin1Char(character)));
        }
        EXPECT_EQ(page.number(), c.number) << c.focus << " " << c.typed;
        EXPECT_EQ(page.callMaker().number(), "") << "no call before Enter";
        QTest::keyClick(page.numberField()->hasFocus() ? page.numberField() : target, Qt::Key_Return);
        EXPECT_EQ(page.callMaker().number(), c.number) << c.focus << " " << c.typed;
    }
}

TEST_F(Dialpad, EnterOnAnotherControlPressesThatControlAndPlacesNoCall)
{
    page.show();
    page.setNumber(QStringLiteral("555"));
    // The erase button handles Return itself: the "555" is gone and the call maker has received
    // nothing. In the same way Enter on the 7 key types a 7.
    QTest::keyClick(page.eraseButton(), Qt::Key_Return);
    EXPECT_EQ(page.number(), "");
    EXPECT_EQ(page.callMaker().number(), "");
    QTest::keyClick(page.keyFor('7'), Qt::Key_Enter);
    EXPECT_EQ(page.number(), "7");
    EXPECT_EQ(page.callMaker().number(), "");
}
