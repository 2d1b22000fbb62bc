// The chat of the in-call screen: bubble runs and heights, clean-up, read marks, unread badges,
// the kept text and sending, smiley codes drawn as their pictures.
#include "ScreenFixture.h"

#include "calling/ui/CallViewMessageManager.h"
#include "widgets/ConversationTableView.h"
#include "widgets/MessageBar.h"
#include "widgets/PictureTextView.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/SmileyPicker.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>

using namespace calling_ui_test;
using calling_ui::CallViewMessage;
using calling_ui::CallViewMessageManager;
using S = calling::CallViewState;

namespace {

// Messages are maps {id, text, time, incoming}; confirmations are written down.
class FakeStore : public calling::InCallMessaging {
public:
    // Gives back an invalid value and writes nothing down; the sending tests read the bridge's
    // lines instead.
    QVariant sendText(const QString&, const QString&, const QString&, int) override { return {}; }
    // A key absent from the map gives 0, an empty text or false, since QVariantMap::value returns
    // an invalid QVariant that converts to those.
    calling::InCallMessageFields fieldsOf(const QVariant& message) const override
    {
        const QVariantMap m = message.toMap();
        return {m.value("id").toLongLong(), m.value("text").toString(), m.value("time").toDouble(),
                m.value("incoming").toBool()};
    }
    void setConfirmed(const QVariant& message) override { confirmed << message.toMap().value("id").toLongLong(); }
    int attachmentType(const QString&) const override { return type; }
    // The same path whatever the message says, so a test picks the file an attachment opens by
    // setting it.
    QString attachmentPath(const QString&) const override { return path; }

    QList<qint64> confirmed;
    int type = 0;
    QString path;
};

// The time is in seconds with a fraction, counted back from now: an age of 600 makes a message ten
// minutes old. The default age of 0 makes it a recent one.
QVariant msg(qint64 id, bool incoming, double ageSeconds = 0, const QString& text = QStringLiteral("hello"))
{
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return QVariantMap{{"id", id}, {"text", text}, {"time", now - ageSeconds}, {"incoming", incoming}};
}

// The chat's picker: "{smile}" is pure blue and said "smile".
class ChatSmileys : public widgets::SmileyPicker {
public:
    // The null picture for "{nope}" is deliberate test data: a code that is listed but cannot be
    // drawn has to stay text.
    QMap<QString, QImage> pictures() const override
    {
        QImage blue(20, 20, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        return {{"{smile}", blue}, {"{nope}", QImage()}};
    }
    QString spoken(const QString& text) const override
    {
        return QString(text).replace(QStringLiteral("{smile}"), QStringLiteral("smile"));
    }
};

// The character a Qt text document holds in the place of an embedded picture, so counting it
// counts the pictures.
const QChar kPicture = QChar::ObjectReplacementCharacter;

// Draws the widget into an image, which needs no visible window, and counts the pixels of exactly
// this blue. Blended edge pixels are not counted, so callers should ask only whether there are
// any.
int bluePixels(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blue += shot.pixelColor(x, y) == QColor(Qt::blue) ? 1 : 0;
    return blue;
}

// The messages of a test share one store, so its list of confirmations covers them all. Rows
// follow the order in which add() is called.
class Store : public ::testing::Test {
protected:
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    CallViewMessageManager manager;
    void add(int call, qint64 id, bool incoming, double age = 0, bool read = false)
    {
        auto m = std::make_shared<CallViewMessage>(msg(id, incoming, age), call, store);
        m->setRead(read);
        manager.addMessage(m);
    }
};

} // namespace

TEST_F(Store, ThreeReceivedThenTwoSentMakeTwoRunsWithGapsUnderTheirLastBubbles)
{
    for (int i = 0; i < 3; ++i)
        add(7, i + 1, true);
    add(7, 4, false);
    add(7, 5, false);
    // heightForRow() takes no call id and works on the current call, so this has to come before
    // the heights are asked for.
    manager.setActualCallId(7);
    const auto& list = *manager.arrayForCall(7);
    QList<int> types;
    for (int row = 0; row < list.size(); ++row)
        types << manager.bubbleTypeForMessage(*list[row], row);
    // The types are 0 for the first bubble of a run, 1 for one in the middle and 2 for the last. A
    // change of direction starts a new run, so rows 0 to 2 and rows 3 to 4 are numbered
    // separately.
    EXPECT_EQ(types, (QList<int>{0, 1, 2, 0, 2}));
    // Heights are compared with the first row and not with a fixed number, because they depend on
    // the font. Only rows 2 and 4, the last of their runs, are 10 taller.
    const int base = manager.heightForRow(0, 300);
    EXPECT_EQ(manager.heightForRow(1, 300), base);
    EXPECT_EQ(manager.heightForRow(2, 300), base + 10);
    EXPECT_EQ(manager.heightForRow(3, 300), base);
    EXPECT_EQ(manager.heightForRow(4, 300), base + 10);
}

TEST_F(Store, ASingleMessageIsSoloAndACallWithoutMessagesHasNoRows)
{
    add(1, 1, false);
    manager.setActualCallId(1);
    // Type 3 is a run of one, first and last at once.
    EXPECT_EQ(manager.bubbleTypeForMessage(*manager.arrayForCall(1)->at(0), 0), 3);
    // A call that has no messages is a normal case for these methods: they answer with zero or a
    // null cell and do not fail.
    EXPECT_EQ(manager.cellsCountForCallId(2), 0);
    EXPECT_EQ(manager.cellForCallId(2, 0, 300, 3), nullptr);
    EXPECT_EQ(manager.removeReadAndOldMessagesForCallId(2), 0);
    EXPECT_EQ(manager.unReadMessagesCountForCall(2), 0);
}

TEST_F(Store, CleanUpKeepsFiveRecentReadOnesTheNewestOldOneAndStopsAtAnUnreadOne)
{
    // Recent read messages are kept up to five, so 8 - 5 = 3 go. Of the old ones only the newest
    // stays, so 4 - 1 = 3 go. The walk starts at the oldest and ends at the first unread one, so
    // nothing goes in the last case although seven read ones follow.
    const struct {
        const char* name;
        int count;
        double age;
        bool oldestUnread;
        int removed;
    } cases[] = {
        {"eight recent read", 8, 10, false, 3},
        {"four old read", 4, 600, false, 3},
        {"oldest unread", 8, 600, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, since all of them use call 3 and their messages would add
        // up.
        CallViewMessageManager fresh;
        for (int i = 0; i < c.count; ++i) {
            auto m = std::make_shared<CallViewMessage>(msg(i + 1, true, c.age), 3, store);
            // Only the first message added, which is the oldest, can be unread.
            m->setRead(!(c.oldestUnread && i == 0));
            fresh.addMessage(m);
        }
        EXPECT_EQ(fresh.removeReadAndOldMessagesForCallId(3), c.removed);
        EXPECT_EQ(fresh.messagesCountForCall(3), c.count - c.removed);
    }
}

TEST_F(Store, MarkingReadConfirmsOnlyReceivedMessagesAndUnreadIgnoresSentOnes)
{
    add(1, 1, true);
    add(1, 2, false);
    add(1, 3, true);
    EXPECT_EQ(manager.unReadMessagesCountForCall(1), 2);
    manager.makeMessagesReadForCallId(1);
    EXPECT_EQ(manager.unReadMessagesCountForCall(1), 0);
    // The confirmations come in row order and leave out id 2, which was sent from here. Its read
    // flag is set all the same, as the loop below checks.
    EXPECT_EQ(store->confirmed, (QList<qint64>{1, 3}));
    for (const auto& m : *manager.arrayForCall(1))
        EXPECT_TRUE(m->read());
}

TEST_F(Store, ALocationIsAPlainBubbleAndAnAttachmentGetsItsButtons)
{
    manager.addMessage(std::make_shared<CallViewMessage>(msg(1, true, 0, "~[LOC 52.1,21.0]"), 1, store));
    manager.addMessage(std::make_shared<CallViewMessage>(msg(2, true, 0, "~[ATT 12 pic.jpg]"), 1, store));
    // The cell comes back without an owner, so the test holds it and deletes it.
    std::unique_ptr<QWidget> plain(manager.cellForCallId(1, 0, 300, 0));
    std::unique_ptr<QWidget> attachment(manager.cellForCallId(1, 1, 300, 2));
    EXPECT_NE(plain->findChild<QWidget*>("textBubble"), nullptr);
    EXPECT_NE(attachment->findChild<QPushButton*>("viewButton"), nullptr);
}

TEST_F(Store, APeersTextShowsAsWritten)
{
    const QStringList texts{"<b>x</b>", "<img src=x>", "<a href=x>y</a>"};
    for (int i = 0; i < texts.size(); ++i)
        manager.addMessage(std::make_shared<CallViewMessage>(msg(i + 1, true, 0, texts[i]), 1, store));
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        std::unique_ptr<QWidget> cell(manager.cellForCallId(1, i, 300, 0));
        const auto* bubble = cell->findChild<QLabel*>("textBubble");
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->textFormat(), Qt::PlainText);
        EXPECT_EQ(bubble->text(), texts[i]);
    }
}

TEST_F(Store, WithThePickerItsCodesShowAsPicturesAndAreSaidByNameTheRestAsWritten)
{
    struct Case {
        QString text;
        bool incoming;
        int pictures;
        QString spoken;
    };
    // (a code without a picture stays text, and so does markup)
    const QList<Case> cases{{"Hello {smile}", false, 1, "Hello smile"},
                            {"<b>Hi</b> {smile}{smile}", true, 2, "<b>Hi</b> smilesmile"},
                            {"{nope} <img src=x>", true, 0, "{nope} <img src=x>"},
                            {"words that wrap over the lines of their bubble {smile} and on", false, 1,
                             "words that wrap over the lines of their bubble smile and on"}};
    ChatSmileys picker;
    // With a picker the manager makes a PictureTextView as the bubble, without one a QLabel. The
    // picker is a local that dies before the fixture's manager, so it is taken out again further
    // down.
    manager.setSmileys(&picker);
    for (int i = 0; i < cases.size(); ++i)
        manager.addMessage(
            std::make_shared<CallViewMessage>(msg(i + 1, cases[i].incoming, 0, cases[i].text), 1, store));
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text.toStdString());
        std::unique_ptr<QWidget> cell(manager.cellForCallId(1, i, 300, 3));
        auto* bubble = cell->findChild<widgets::PictureTextView*>("textBubble");
        ASSERT_NE(bubble, nullptr);
        // text() gives the codes back, while the document holds one object character for each
        // picture: "Hello {smile}" becomes "Hello " and that character.
        EXPECT_EQ(bubble->text(), c.text);
        EXPECT_EQ(bubble->toPlainText().count(kPicture), c.pictures);
        EXPECT_EQ(cell->accessibleName(), c.spoken);
        // The character alone would not prove that a picture was painted; blue on the bubble does,
        // and its absence shows that "{nope}" left none.
        EXPECT_EQ(bluePixels(bubble) > 0, c.pictures > 0);
        // The whole text fits its bubble, drawn as it is: nothing scrolls out of sight.
        QTextCursor end(bubble->document());
        end.movePosition(QTextCursor::End);
        // cursorRect() is measured in the viewport, so a view scrolled to its end would pass this
        // too. The scroll bar at 0 rules that out.
        EXPECT_LE(bubble->cursorRect(end).bottom(), bubble->viewport()->height());
        EXPECT_EQ(bubble->verticalScrollBar()->value(), 0);
    }
    // Without the picker a bubble shows the codes as text.
    manager.setSmileys(nullptr);
    std::unique_ptr<QWidget> cell(manager.cellForCallId(1, 0, 300, 3));
    const auto* label = cell->findChild<QLabel*>("textBubble");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Hello {smile}");
    EXPECT_EQ(cell->accessibleName(), "Hello {smile}");
}

TEST_F(Store, AnAttachmentThatDoesNotDecodeOpensNothing)
{
    QTemporaryDir dir;
    store->path = dir.filePath("broken.jpg");
    // The file exists and can be read, but its bytes are no picture in spite of the name. It is
    // closed before the tap so that they are on the disk. The second tap covers an empty path.
    QFile file(store->path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    CallViewMessage message(msg(1, true, 0, "~[ATT 1 broken.jpg]"), 1, store);
    message.viewButtonTapped(message.message());
    EXPECT_EQ(message.popup(), nullptr);
    store->path.clear();
    message.viewButtonTapped(message.message());
    EXPECT_EQ(message.popup(), nullptr);
}

namespace {
// Each test begins with one active call, number 1, which may send text and attachments. The base
// SetUp has to come first because it makes the screen that the other lines use.
class Chat : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        screen->setMessaging(store);
        add(1, S::Calling);
        screen->callStateChanged(1, S::Active, 200);
        screen->setMessagesPosibility(calling::MessagesPossibility::TextAndAttachments, 1);
    }
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
};
} // namespace

TEST_F(Chat, AHeldCallsMessageRaisesOnlyItsOwnBadge)
{
    add(2, S::Calling);
    screen->callStateChanged(2, S::Hold, 200);
    // Call 2 is on hold behind call 1, so its message can reach only its own badge.
    screen->makeCallFront(1);
    screen->newMessage(msg(10, true), 2);
    settle();
    EXPECT_EQ(screen->unreadOf(2), 1);
    EXPECT_EQ(screen->unreadOf(1), 0);
    // Being in front is not enough to count as read: the chat is closed, so the front call's
    // message raises its badge as well.
    screen->newMessage(msg(11, true), 1);
    settle();
    EXPECT_EQ(screen->unreadOf(1), 1);
}

TEST_F(Chat, AMessageForTheShownChatStaysRead)
{
    // With the chat open the message is read on arrival: both the badge and the manager count 0
    // unread, yet the row is there.
    screen->messagesButtonPressed();
    ASSERT_TRUE(screen->messagesShown());
    screen->newMessage(msg(10, true), 1);
    settle();
    EXPECT_EQ(screen->unreadOf(1), 0);
    EXPECT_EQ(screen->messagesManager().unReadMessagesCountForCall(1), 0);
    EXPECT_EQ(screen->messagesView()->rowCount(), 1);
}

TEST_F(Chat, TheBubblesDrawTheCodesWithTheRegisteredPickerAndTheirRowsSayThemByName)
{
    // The screen finds its picker through this registry when the chat opens. The entry is removed
    // right after that and before the first assertion, so a failure cannot leave it to other
    // tests; the message that comes later still gets its picture.
    widgets::ScreenRegistry::registerScreen(QLatin1String(widgets::SmileyPicker::kScreenName),
                                            [] { return new ChatSmileys; });
    screen->messagesButtonPressed();
    widgets::ScreenRegistry::unregisterScreen(QLatin1String(widgets::SmileyPicker::kScreenName));
    ASSERT_TRUE(screen->messagesShown());
    screen->newMessage(msg(10, true, 0, "Hi {smile}"), 1);
    settle();
    auto* list = screen->messagesView();
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NE(list->item(0, 0), nullptr);
    // The table item behind the cell widget carries the spoken text, so the row is read by name
    // while the widget draws the picture.
    EXPECT_EQ(list->item(0, 0)->data(Qt::AccessibleTextRole).toString(), "Hi smile");
    auto* bubble = list->cellWidget(0, 0)->findChild<widgets::PictureTextView*>("textBubble");
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->toPlainText(), QStringLiteral("Hi ") + kPicture);
}

TEST_F(Chat, UnsentTextComesBackWithSendEnabled)
{
    // The same button opens and closes the chat, so the three presses mean open, close with the
    // text kept, and open again. Send must be enabled although nothing is typed after the last
    // one.
    screen->messagesButtonPressed();
    screen->composer()->textView()->setPlainText("half typed");
    screen->messagesButtonPressed();
    EXPECT_FALSE(screen->messagesShown());
    screen->messagesButtonPressed();
    ASSERT_TRUE(screen->messagesShown());
    EXPECT_EQ(screen->composer()->textView()->toPlainText(), "half typed");
    EXPECT_TRUE(screen->composer()->sendButton()->isEnabled());
}

TEST_F(Chat, SendingSendsTheTextToTheFrontCallAndAnEmptySendOnlyCloses)
{
    screen->messagesButtonPressed();
    screen->sendButtonPressed();
    EXPECT_FALSE(screen->messagesShown());
    // The lines are joined so that no bridge line of any kind may contain "send".
    EXPECT_FALSE(bridge.lines.join(",").contains("send"));
    screen->messagesButtonPressed();
    screen->composer()->textView()->setPlainText("hi there");
    screen->sendButtonPressed();
    EXPECT_FALSE(screen->messagesShown());
    // The bridge writes the call id before the text, so this also checks that call 1 was
    // addressed.
    EXPECT_TRUE(bridge.lines.contains("send 1 hi there"));
}

TEST_F(Chat, AnOutgoingMessageIsStoredUnderItsOwnCall)
{
    add(2, S::Calling);
    screen->callStateChanged(2, S::Active, 200);
    // The other call is put in front, so storing the message under the front call would be caught.
    screen->makeCallFront(2);
    screen->newOutgoingMessage(msg(20, false), 1);
    EXPECT_EQ(screen->messagesManager().messagesCountForCall(1), 1);
    EXPECT_EQ(screen->messagesManager().messagesCountForCall(2), 0);
}

TEST_F(Chat, PossibilityForAGonePanelIsIgnoredAndVideoCountStaysAtZero)
{
    // Call 99 was never added. The next line likewise removes a video that was never attached, and
    // the count has to stay at 0 and not drop to -1.
    EXPECT_NO_THROW(screen->setMessagesPosibility(calling::MessagesPossibility::TextOnly, 99));
    screen->removeVideoViewOnCall(1);
    EXPECT_EQ(screen->videoAttachedCount(), 0);
}

TEST_F(Chat, TheAttachmentMenuOffersTheGallery)
{
    screen->createAttachmentMenu();
    ASSERT_NE(screen->attachmentMenu(), nullptr);
    EXPECT_EQ(screen->attachmentMenu()->buttons().size(), 1);
    screen->attachmentsButtonPressed();
    EXPECT_TRUE(screen->attachmentMenu()->isShown());
    // Opening the gallery makes the picker and also puts the menu away, which was shown just
    // before.
    screen->showGallery();
    EXPECT_NE(screen->galleryPicker(), nullptr);
    EXPECT_FALSE(screen->attachmentMenu()->isShown());
}
