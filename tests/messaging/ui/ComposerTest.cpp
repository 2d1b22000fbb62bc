// The composer's heights and send button, its emoticon deletion, the recipient bar and the
// emoticon keyboard's pages and held backspace.
#include "UiFixture.h"

#include "messaging/ui/AddressBar.h"
#include "messaging/ui/ConversationVC.h"
#include "messaging/ui/EmoKeyboard.h"
#include "messaging/ui/MessageComposerView.h"
#include "messaging/ui/MessagingScreens.h"
#include "messaging/ui/SmileyPickerView.h"
#include "messaging/ui/TextTransformer.h"
#include "widgets/MessageBar.h"
#include "widgets/PictureTextView.h"
#include "widgets/ScreenRegistry.h"

#include "calling/Keys.h"
#include "core/Transform.h"
#include "core/Value.h"
#include "platform/PropertyList.h"
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>

namespace {

using namespace messaging;

// The screen under a composer, counting the sends that reach it.
struct SendCounter : MessageComposerViewDelegate {
    int sends = 0;
    void sendButtonPressed() override { ++sends; }
};

// The composer is built in SetUp and not as a plain member, so it comes into being after the base
// fixture has been set up. The override has to call the base version itself.
class ComposerTest : public messaging_ui_test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        composer = std::make_unique<MessageComposerView>(QRect(0, 0, 320, 436));
    }
    std::unique_ptr<MessageComposerView> composer;
};

struct HeightCase {
    bool focused;
    double measured;
    int height;
};

class ComposerHeights : public ::testing::TestWithParam<HeightCase> {};

TEST_P(ComposerHeights, TheStripGrows18PerLineWhileFocused)
{
    EXPECT_EQ(MessageComposerView::heightForText(GetParam().focused, GetParam().measured), GetParam().height);
}

// Without focus the strip stays at 48 whatever the text measures. With focus the first 18 are
// included in the 48 and the rest is added: 54 gives 48 + 36 = 84, and 90 gives 48 + 72 = 120.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerHeights,
                         ::testing::Values(HeightCase{false, 90, 48}, HeightCase{true, 0, 48}, HeightCase{true, 17, 48},
                                           HeightCase{true, 18, 48}, HeightCase{true, 54, 84},
                                           HeightCase{true, 90, 120}));

TEST_F(ComposerTest, TheTopEdgeStopsAtTheMinimumOrigin)
{
    // The focus has to come first, since an unfocused strip would keep its 48 however long the
    // text is.
    composer->becomeFirstResponder();
    // Splitting on an empty string also gives an empty part at each end, so the joined text has 62
    // lines. At 18 a line that is far more than the 436 the composer has.
    composer->setMessageText(QString(60, 'w').split("").join("\n"));
    const QRect bar = composer->messageBar()->geometry();
    EXPECT_EQ(bar.y(), composer->minMessageBarOriginY());
    // QRect::bottom is the last row inside the rectangle, hence the + 1. The lower edge stays at
    // 436 whether the strip is tall or short, so the growth goes upwards.
    EXPECT_EQ(bar.bottom() + 1, 436);
    composer->setMessageText(QString());
    EXPECT_EQ(composer->messageBar()->height(), 48);
    EXPECT_EQ(composer->messageBar()->geometry().bottom() + 1, 436);
}

// The button is checked directly after setMessageText and setAddressBarVisible, which bring it up
// to date themselves. After setUploadUrl and addNumber the test calls enableSend to have the
// conditions weighed again.
TEST_F(ComposerTest, SendNeedsTextOrAnAttachmentAndARecipientWhenTheBarShows)
{
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    composer->setMessageText("hello");
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    composer->setMessageText(QString());
    composer->setUploadUrl(QUrl::fromLocalFile("/tmp/picture.jpg"));
    composer->enableSend();
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    // The attachment is taken away again, so the checks that follow rest on the text and the
    // recipient alone.
    composer->setUploadUrl(QUrl());
    composer->setMessageText("hello");
    // Once the bar shows, the text alone no longer suffices: the button goes off at once and comes
    // back with the first recipient.
    composer->setAddressBarVisible(true);
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    composer->addNumber("bob@127.0.0.1");
    composer->enableSend();
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    EXPECT_EQ(composer->getAdresses().size(), 1);
}

TEST_F(ComposerTest, BackspaceRemovesAWholeEmoticonCodeButBracesOfNoCodeLoseOneCharacter)
{
    composer->setMessageText("hi {smile}");
    // textCursor returns a copy, so moving it has no effect on the field until it is handed back
    // with setTextCursor.
    QTextCursor cursor = composer->textView()->textCursor();
    cursor.movePosition(QTextCursor::End);
    composer->textView()->setTextCursor(cursor);
    composer->backSpaceTapped();
    EXPECT_EQ(composer->getMessageText(), "hi ");
    // The caret ends at 3, directly behind the "hi " that is left, so typing continues where the
    // code stood.
    EXPECT_EQ(composer->textView()->textCursor().position(), 3);

    // These braces enclose no known code, so backspace takes the closing brace alone.
    composer->setMessageText("a {nothing}");
    cursor.movePosition(QTextCursor::End);
    composer->textView()->setTextCursor(cursor);
    composer->backSpaceTapped();
    EXPECT_EQ(composer->getMessageText(), "a {nothing");

    // With the caret at the start nothing goes.
    cursor.movePosition(QTextCursor::Start);
    composer->textView()->setTextCursor(cursor);
    composer->backSpaceTapped();
    EXPECT_EQ(composer->getMessageText(), "a {nothing");

    composer->setMessageText(QString());
    composer->emoTapped("{wink}");
    EXPECT_EQ(composer->getMessageText(), "{wink}");
    EXPECT_TRUE(composer->sendButton()->isEnabled());
}

// However a code comes into the field, a known one shows as its picture (one character of the
// field), the text to send keeps the code, and the field's description names the emoticon as the
// bubble will; a code of no emoticon stays as typed.
struct FieldCase {
    // The way selects the branch in the test body and also becomes part of the test's name, so it
    // may hold just letters and digits.
    const char* way;
    QString in;
    QString shown;
    QString spoken;
};

// The store fixture is already a test class, so the parameter comes in through the interface;
// TestWithParam would bring in a second test base.
class ComposerField : public messaging_ui_test::StoreFixture, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ComposerField, AnEmoticonShowsAsItsPictureAndIsSentAsItsCode)
{
    const FieldCase& c = GetParam();
    MessageComposerView composer(QRect(0, 0, 320, 436));
    composer.show();
    // A widget receives focus when its window is active, and the typed case needs that focus.
    QApplication::setActiveWindow(&composer);
    widgets::PictureTextView* field = composer.textView();
    const QString way = QString::fromLatin1(c.way);
    if (way == "set") {
        composer.setMessageText(c.in);
    } else if (way == "typed") {
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, c.in);
    } else if (way == "picked") {
        composer.setMessageText("hi ");
        QTextCursor cursor = field->textCursor();
        // A picked code goes in at the caret, so the caret is put behind the "hi " first. That
        // prefix is not part of the case's input, which is why the expected text below adds it for
        // this way.
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
        composer.emoTapped(c.in);
    } else {
        QApplication::clipboard()->setText(c.in);
        field->paste();
    }
    const QString sent = way == "picked" ? "hi " + c.in : c.in;
    // The field and the message differ in length: "See you {smile}" is 9 characters in the field,
    // 8 of text and one picture, but 15 in the text to send. Positions in one must not be used in
    // the other.
    EXPECT_EQ(field->toPlainText(), c.shown);
    EXPECT_EQ(composer.getMessageText(), sent);
    EXPECT_EQ(field->accessibleDescription(), c.spoken);
    EXPECT_TRUE(composer.sendButton()->isEnabled());

    // Copied out of the field, the text keeps its codes.
    field->selectAll();
    field->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), sent);
}

// The character by which a Qt text document stands for an embedded object such as a picture.
const QString kFieldPicture(QChar::ObjectReplacementCharacter);

// In the spoken text neighbouring emoticons are kept apart by spaces, so "{smile}{wink}!" is read
// as "smile wink !". A text without any emoticon leaves the description empty instead of repeating
// the text.
INSTANTIATE_TEST_SUITE_P(Ways, ComposerField,
                         ::testing::Values(FieldCase{"set", "See you {smile}", "See you " + kFieldPicture,
                                                     "See you smile"},
                                           FieldCase{"typed", "hi {smile}{wink}!",
                                                     "hi " + kFieldPicture + kFieldPicture + "!", "hi smile wink !"},
                                           FieldCase{"picked", "{wink}", "hi " + kFieldPicture, "hi wink"},
                                           FieldCase{"pasted", "a {cool} b", "a " + kFieldPicture + " b", "a cool b"},
                                           FieldCase{"typed", "a {nothing}", "a {nothing}", ""}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                             // The index keeps the names apart, since "typed" occurs twice: the
                             // names are typed1 and typed4.
                             return std::string(info.param.way) + std::to_string(info.index);
                         });

TEST_F(ComposerTest, OneUndoTakesBackAPickedEmoticonAndOneBackspaceRemovesIt)
{
    composer->show();
    widgets::PictureTextView* field = composer->textView();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, "ok ");
    composer->emoTapped("{smile}");
    ASSERT_EQ(composer->getMessageText(), "ok {smile}");
    // The picked emoticon is an undo step of its own, so a single undo removes it whole and leaves
    // the "ok " typed before it.
    field->undo();
    EXPECT_EQ(composer->getMessageText(), "ok ");
    EXPECT_EQ(field->textCursor().position(), 3);
    // With its last picture gone the field drops its description, so no emoticon is read out that
    // is no longer there.
    EXPECT_TRUE(field->accessibleDescription().isEmpty());
    composer->emoTapped("{smile}");
    // A real key press this time, where the undo came from a call. The picture is one character to
    // the field, so one Backspace takes the whole code out of the message.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(composer->getMessageText(), "ok ");
    EXPECT_EQ(field->textCursor().position(), 3);
}

TEST_F(ComposerTest, WithoutADefaultAccountTheSendButtonDoesNotReachTheScreen)
{
    SendCounter screen;
    composer->setDelegate(&screen);
    composer->setMessageText("hello");
    composer->sendButton()->click();
    // The first click, with the fixture's accounts in place, shows that the path to the screen
    // works. Without it the unchanged count after the accounts are removed would prove nothing.
    EXPECT_EQ(screen.sends, 1);
    useAccounts({});
    composer->sendButton()->click();
    EXPECT_EQ(screen.sends, 1);
    // A refused send leaves the text in the field, so the user does not lose it.
    EXPECT_EQ(composer->getMessageText(), "hello");
}

// A recipient typed, then the message field clicked: one press of Send sends, to that recipient.
TEST_F(ComposerTest, LeavingTheRecipientFieldForTheMessageMakesSendSendAtOnce)
{
    SendCounter screen;
    composer->setDelegate(&screen);
    composer->setAddressBarVisible(true);
    composer->show();
    // Leaving a field is noticed through its focus events, and these need an active window.
    QApplication::setActiveWindow(composer.get());
    QLineEdit* to = composer->addressBar()->tfAddress();
    to->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(to, "bob");
    // No Return is pressed in the recipient field. Moving the focus ends its editing, and that
    // alone turns the typed "bob" into a recipient, so one address is there before Send is
    // clicked.
    composer->textView()->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(composer->textView(), "hello");
    ASSERT_EQ(composer->getAdresses().size(), 1);
    ASSERT_TRUE(composer->sendButton()->isEnabled());
    composer->sendButton()->click();
    EXPECT_EQ(screen.sends, 1);
}

class AddressBarTest : public messaging_ui_test::StoreFixture {
protected:
    AddressBar bar;
    // Keeps the last value the bar reported and not the number of reports.
    struct Recorder : AddressBarDelegate {
        void setEnableSendButton(bool enable) override { enabled = enable; }
        void setMessageBarForText(bool text) override { textMode = text; }
        bool enabled = false;
        bool textMode = true;
    } recorder;
    void SetUp() override
    {
        StoreFixture::SetUp();
        bar.resize(320, 44);
        bar.setDelegate(&recorder);
    }
    // Stands for a backspace by asking the bar about removing one character at position 0. The
    // answer false means that the bar has dealt with the key itself and the field must not change
    // its text.
    bool backspace() { return bar.textFieldShouldChangeCharacters(0, 1, QString()); }
    // The bar keeps each recipient as a map whose "Label" entry holds the bubble's widget as a
    // QObject. The index must lie inside the list; an entry that is not a QLabel gives null.
    QLabel* label(int i) { return qobject_cast<QLabel*>(bar.addressList()[i].value("Label").value<QObject*>()); }
};

TEST_F(AddressBarTest, ANewBarIsEmptyWithTheBlankMarker)
{
    EXPECT_TRUE(bar.addressList().isEmpty());
    EXPECT_EQ(bar.selectedAddress(), -1);
    // The field holds one blank when nothing is typed, so a backspace still has a character to act
    // on and can be turned into an action on the bubbles.
    EXPECT_EQ(bar.tfAddress()->text(), " ");
    EXPECT_EQ(bar.getAddressBarRect(true).height(), 44);
    EXPECT_EQ(bar.getAddressBarRect(false).height(), 44);
}

// Removing a bubble takes two presses. With three bubbles the first press selects index 2, the
// second removes it and sets the selection back to -1, and the third selects index 1, now the
// last.
TEST_F(AddressBarTest, BackspaceSelectsThenRemovesTheLastBubble)
{
    for (const char* number : {"100", "200", "300"})
        bar.addDestinationNumber(number);
    EXPECT_TRUE(recorder.enabled);
    EXPECT_FALSE(backspace());
    EXPECT_EQ(bar.selectedAddress(), 2);
    EXPECT_TRUE(label(2)->property("selected").toBool());
    EXPECT_FALSE(backspace());
    ASSERT_EQ(bar.addressList().size(), 2);
    EXPECT_EQ(bar.selectedAddress(), -1);
    EXPECT_FALSE(backspace());
    EXPECT_EQ(bar.selectedAddress(), 1);
    EXPECT_EQ(bar.addressList()[1].value("to").toString(), "200");
}

TEST_F(AddressBarTest, TypedTextBecomesARecipientAndBackspaceOverOneCharacterRestoresTheBlank)
{
    // The letter is put in behind the blank, at position 1. The bar empties the field first and
    // then answers true, so that the letter alone ends up in it.
    EXPECT_TRUE(bar.textFieldShouldChangeCharacters(1, 0, "b"));
    EXPECT_EQ(bar.tfAddress()->text(), "");
    // The handler was called directly, so no field has inserted the letter and the test does it by
    // hand.
    bar.tfAddress()->setText("b");
    EXPECT_FALSE(backspace());
    EXPECT_EQ(bar.tfAddress()->text(), " ");
    // Blanks and tabs around the address are trimmed. The text with an "@" is marked as a SIP
    // user, the plain digits below are not.
    bar.tfAddress()->setText("  bob@127.0.0.1\t");
    EXPECT_TRUE(bar.textFieldShouldReturn());
    ASSERT_EQ(bar.addressList().size(), 1);
    EXPECT_EQ(bar.addressList()[0].value("to").toString(), "bob@127.0.0.1");
    EXPECT_TRUE(bar.addressList()[0].value("SipUser").toBool());
    bar.tfAddress()->setText("5551234");
    // The end of editing adds the typed text just as Return does, and the field goes back to its
    // blank.
    bar.textFieldDidEndEditing();
    ASSERT_EQ(bar.addressList().size(), 2);
    EXPECT_FALSE(bar.addressList()[1].value("SipUser").toBool());
    EXPECT_TRUE(recorder.textMode);
    EXPECT_EQ(bar.tfAddress()->text(), " ");
}

TEST_F(AddressBarTest, ATypedNumberOfAContactShowsTheNameAndKeepsTheNumber)
{
    auto contact = std::make_shared<QObject>();
    contact->setProperty("displayName", "Bob Builder");
    // The block answers for this one number and gives an invalid value for others. It holds its
    // own reference to the contact, so the contact lives as long as the block is registered.
    core::Transform::registerTransformBlock(
        [contact](const QVariant& value, const QVariant&) {
            return value.toString() == "5551234" ? core::ref(contact) : QVariant();
        },
        calling::kCtxCoreContactInexact);
    bar.tfAddress()->setText("5551234");
    bar.textFieldShouldReturn();
    // The registration is shared by the whole program, so it is taken back before the first
    // assertion; a failed assertion leaves the test at once and would carry the block into later
    // tests.
    core::Transform::unregisterTransformerForPurpouse(calling::kCtxCoreContactInexact);
    ASSERT_EQ(bar.addressList().size(), 1);
    // The number typed stays the recipient's address, and the contact's name is used for display
    // only.
    EXPECT_EQ(bar.addressList()[0].value("to").toString(), "5551234");
    EXPECT_EQ(bar.addressList()[0].value("displayNumber").toString(), "Bob Builder");
    EXPECT_EQ(label(0)->text(), "Bob Builder");
}

TEST_F(AddressBarTest, BubblesWrapAndTheBarGrowsUpTo65)
{
    bar.addDestinationNumber("first@example.org");
    const int oneLine = bar.getAddressBarRect(false).height();
    EXPECT_EQ(oneLine, 44);
    for (int i = 0; i < 6; ++i)
        bar.addDestinationNumber(QStringLiteral("someone%1@example.org").arg(i));
    // The bubbles need more height than the bar may take, so the visible part stops at 65 and the
    // content is larger than what shows. The rectangle asked for with true stays at 44 even now.
    EXPECT_GT(bar.contentHeight(), 65);
    EXPECT_EQ(bar.getAddressBarRect(false).height(), 65);
    EXPECT_EQ(bar.getAddressBarRect(true).height(), 44);
    // The fourth bubble lies lower than the first, which shows that the bubbles wrapped onto
    // further lines.
    EXPECT_GT(label(3)->y(), label(0)->y());
    // A bubble wider than a line is cut and stays whole on its line.
    bar.addDestinationNumber(QString(120, 'x') + "@example.org");
    EXPECT_LE(label(7)->width(), bar.scrollableContent()->width());
}

struct RingCase {
    bool attachment;
    bool onDevice;
    bool outgoing;
    int state;
    QList<int> actions; // Copy 0, Forward 1, Retry 2, Delete 3
};

class RingMenu : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingMenu, TheMessageDecidesTheButtons)
{
    const RingCase c = GetParam();
    QList<int> got;
    // The result is compared as a list, so the order of the buttons counts as well as their
    // choice.
    for (auto action : ConversationVC::ringMenuActions(c.attachment, c.onDevice, c.outgoing, c.state))
        got << int(action);
    EXPECT_EQ(got, c.actions);
}

// Delete is in each of these cases, Copy in those without an attachment, and Retry in the outgoing
// ones in state 2. An attachment needs its file on the device to be forwarded, and then state 2
// does not prevent it; an outgoing text can be forwarded in state 1 but not in 0 or 2.
INSTANTIATE_TEST_SUITE_P(Cases, RingMenu,
                         ::testing::Values(RingCase{true, false, false, 1, {3}}, RingCase{true, true, false, 1, {1, 3}},
                                           RingCase{true, true, true, 2, {1, 2, 3}},
                                           RingCase{false, false, true, 2, {0, 2, 3}},
                                           RingCase{false, false, true, 1, {0, 1, 3}},
                                           RingCase{false, false, true, 0, {0, 3}},
                                           RingCase{false, false, false, 1, {0, 1, 3}}));

// Timers that fire when the test moves the clock.
struct FakeTimers : KeyboardTimers {
    struct Timer {
        // An absolute time on the fake clock, while the interval is the distance between two
        // firings.
        qint64 due;
        int interval;
        bool repeat;
        std::function<void()> fire;
    };
    std::map<int, Timer> timers;
    qint64 now = 0;
    void start(int id, int ms, bool repeat, std::function<void()> fire) override
    {
        // Starting an id that is already running replaces its timer, so the wait begins anew from
        // the present time.
        timers[id] = {now + ms, ms, repeat, std::move(fire)};
    }
    void stop(int id) override { timers.erase(id); }
    bool isActive(int id) const override { return timers.count(id) > 0; }
    // Fires the due timers one by one in order of time. The search starts again after each
    // callback, because a callback may start or stop timers. A repeating timer needs an interval
    // above 0, or its due time would never pass the limit and the loop would not end.
    void advanceTo(qint64 until)
    {
        while (true) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.due <= until && (next == timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == timers.end())
                break;
            // The clock is set to the timer's own time before the callback runs, so the callback
            // sees that moment and a timer it starts is counted from there, not from the end of
            // the jump.
            now = next->second.due;
            // The callback is copied out because its entry may be erased, here or by the callback
            // itself, while it still has to run.
            auto fire = next->second.fire;
            // The entry is moved on or erased before the callback runs, so a stop or start of the
            // same id made inside the callback has the last word.
            if (next->second.repeat)
                next->second.due += next->second.interval;
            else
                timers.erase(next);
            fire();
        }
        now = until;
    }
};

struct KeyRecorder : EmoKeyboardProtocol {
    void emoTapped(const QString& text) override { typed << text; }
    // Notes the time of each press, so the clock must be set before a backspace can arrive. Tests
    // that only type leave it null.
    void backSpaceTapped() override { backspaces << clock->now; }
    QStringList typed;
    QList<qint64> backspaces;
    FakeTimers* clock = nullptr;
};

class EmoKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgets::Environment::setAnimationsEnabled(false);
        QVariantMap symbols;
        QVariantList sorted;
        // 27 is one more than fits on a page of 26, so the set spills onto a second page. The
        // numbers are padded to two digits, which keeps the map's alphabetical order the same as
        // the numeric one.
        for (int i = 0; i < 27; ++i) {
            const QString key = QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
            symbols.insert(key, QStringLiteral("e%1").arg(i));
            sorted << key;
        }
        // The emoticons are listed with "{wink}" before "{smile}", against the alphabetical order
        // of the map, so a test can tell that the keys follow the "Sorted" list.
        const QVariantMap emo{{"Emoji", QVariantMap{{"Symbols", symbols}, {"Sorted", sorted}}},
                              {"Emoticons",
                               QVariantMap{{"Symbols", QVariantMap{{"{smile}", "smile"}, {"{wink}", "wink"}}},
                                           {"Sorted", QVariantList{"{wink}", "{smile}"}}}}};
        ASSERT_TRUE(platform::PropertyList::write(dir.filePath("emo.plist"), emo));
        // The tables belong to the class and not to one keyboard, so they are loaded before a test
        // creates its keyboard and are given up again in TearDown.
        EmoKeyboard::loadTables(dir.filePath("emo.plist"));
    }
    void TearDown() override { EmoKeyboard::destroy_emojiIcons(); }
    QTemporaryDir dir;
};

TEST_F(EmoKeyboardTest, TwentySevenEmojiGiveTwoPagesWithTheButtonsInTheSamePlaces)
{
    EmoKeyboard keyboard(QRect(0, 0, 320, 216));
    EXPECT_EQ(keyboard.size(), QSize(320, 216));
    EXPECT_EQ(keyboard.emotsPerRow(), 7u);
    // Four rows of 7 keys make 28 places, and two of them go to the set switch and the backspace,
    // which leaves 26.
    EXPECT_EQ(keyboard.emotsPerPage(), 26u);
    EXPECT_EQ(keyboard.numberOfPagesInPagedView(nullptr), 2u);
    QWidget first, second;
    first.resize(320, 216);
    second.resize(320, 216);
    keyboard.addEmoFromIndex(0, 26, &first);
    // The end of the range lies past the last emoji; only the one at index 26 exists, so one key
    // is made.
    keyboard.addEmoFromIndex(26, 52, &second);
    EXPECT_EQ(first.findChildren<QPushButton*>("emoKey").size(), 26);
    EXPECT_EQ(second.findChildren<QPushButton*>("emoKey").size(), 1);
    for (const char* name : {"changeSet", "backspace"})
        EXPECT_EQ(first.findChild<QPushButton*>(name)->geometry(), second.findChild<QPushButton*>(name)->geometry())
            << name;
    // The last row: set switch, five keys, backspace.
    EXPECT_EQ(first.findChild<QPushButton*>("changeSet")->pos(),
              QRectF(QPointF(2.5, 137.5), QSizeF(45, 45)).toRect().topLeft());
    // The keys are 45 wide, so seven take 315 of the 320 and leave a margin of 2.5 on each side.
    // The fourth row begins at 2.5 + 3 * 45 = 137.5, and the backspace sits in the seventh column,
    // 6 * 45 to the right of the set switch.
    EXPECT_EQ(first.findChild<QPushButton*>("backspace")->x(),
              first.findChild<QPushButton*>("changeSet")->x() + 6 * 45);

    KeyRecorder recorder;
    keyboard.setDelegate(&recorder);
    // The index runs through the whole set and not through one page, so 26 is the single key of
    // the second page. The delegate receives the symbol, not the key it is listed under.
    keyboard.typeKey(26);
    EXPECT_EQ(recorder.typed, QStringList{"e26"});
    keyboard.changeSetButtonTapped();
    EXPECT_EQ(keyboard.choosedEmo(), 1);
    EXPECT_EQ(keyboard.numberOfPagesInPagedView(nullptr), 1u);
    keyboard.typeKey(0);
    EXPECT_EQ(recorder.typed.last(), "{wink}");
}

// The keyboard as the picker of the call screen's chat, made through the registry as that screen
// makes it: its keys and its backspace reach the picker's signals, the codes' pictures and
// spoken names are the composer's.
TEST_F(EmoKeyboardTest, ThePickerOfABarElsewhereIsTheSameKeyboard)
{
    // The screens have to be installed first, since the registry creates the picker by its name.
    MessagingScreens::install();
    std::unique_ptr<QWidget> made(widgets::ScreenRegistry::make(QLatin1String(widgets::SmileyPicker::kScreenName)));
    auto* picker = qobject_cast<SmileyPickerView*>(made.get());
    ASSERT_NE(picker, nullptr);
    QStringList picked;
    int erased = 0;
    QObject::connect(picker, &widgets::SmileyPicker::picked, [&](const QString& code) { picked << code; });
    QObject::connect(picker, &widgets::SmileyPicker::erased, [&] { ++erased; });
    picker->keyboard()->changeSetButtonTapped();
    // In the emoticon set index 1 is "{smile}", because the "Sorted" list begins with "{wink}".
    picker->keyboard()->typeKey(1);
    picker->backSpaceTapped();
    EXPECT_EQ(picked, QStringList{"{smile}"});
    EXPECT_EQ(erased, 1);
    EXPECT_EQ(picker->pictures().keys(), EmoKeyboard::emotsDict().keys());
    EXPECT_EQ(picker->spoken(QStringLiteral("Hi {smile}")), TextTransformer::spokenText(QStringLiteral("Hi {smile}")));
    // Placed and shown by its bar, the keyboard fills it.
    picker->setGeometry(0, 264, 480, 216);
    // Qt delivers the resize of a hidden widget when it is shown, so the keyboard's size is read
    // after this call. Its rectangle starts at 0, 0 because it is relative to the picker.
    picker->show();
    EXPECT_EQ(picker->keyboard()->geometry(), QRect(0, 0, 480, 216));
}

TEST_F(EmoKeyboardTest, OtherOrientationsKeepTheLayout)
{
    EmoKeyboard keyboard(QRect(0, 0, 320, 216));
    keyboard.setButtonsForOrientation(3);
    EXPECT_EQ(keyboard.size(), QSize(480, 162));
    // At 10 keys a row this height holds three rows: 30 places less the two control buttons give
    // 28.
    EXPECT_EQ(keyboard.emotsPerPage(), 28u);
    // The value 5 comes after 3 and leaves the size and the keys per row as they were.
    keyboard.setButtonsForOrientation(5);
    EXPECT_EQ(keyboard.size(), QSize(480, 162));
    EXPECT_EQ(keyboard.emotsPerRow(), 10u);
}

TEST_F(EmoKeyboardTest, AHeldBackspaceRepeatsAfterADelay)
{
    EmoKeyboard keyboard(QRect(0, 0, 320, 216));
    auto timers = std::make_unique<FakeTimers>();
    // The keyboard takes over the timers, so a plain pointer is kept to move the clock later.
    FakeTimers* clock = timers.get();
    keyboard.setTimers(std::move(timers));
    KeyRecorder recorder;
    recorder.clock = clock;
    keyboard.setDelegate(&recorder);
    keyboard.backSpaceTouchDown();
    clock->advanceTo(1000);
    keyboard.backSpaceTouchUp();
    // The first deletion happens at the touch itself, at 0. The repeats begin at 720 and follow
    // every 120, and the next would be at 1080, after the release at 1000.
    EXPECT_EQ(recorder.backspaces, (QList<qint64>{0, 720, 840, 960}));
    // Two more seconds pass without a further deletion, so the release has ended the repetition
    // and not merely skipped one step.
    clock->advanceTo(3000);
    EXPECT_EQ(recorder.backspaces.size(), 4);
    EXPECT_FALSE(clock->isActive(EmoKeyboard::kRepeatTimer));
}

} // namespace
