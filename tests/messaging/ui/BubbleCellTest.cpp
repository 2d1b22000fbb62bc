// The bubble geometry, the bubble cell's marks, the attachment cell's buttons and the rows of a
// conversation's message table.
#include "UiFixture.h"

#include "core/ProgrammingError.h"
#include "messaging/SmsUIData.h"
#include "messaging/ui/ConversationViewAttachmentCell.h"
#include "messaging/ui/ConversationViewCell.h"
#include "messaging/ui/SMSListDatasource.h"
#include "widgets/ImageView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <thread>

namespace {

using namespace messaging;

// Height follows the line count: 49 for the first line and 20 for each further one, so "a\nb\nc"
// gives 49 + 2 * 20 = 89. The width checks all use the one-letter text "x", so the step from 307
// to 467 to 755 comes from the second and third arguments and not from the text.
TEST(BubbleLayout, OneLineIs49HighAndEachFurtherLine20More)
{
    EXPECT_EQ(BubbleLayout::calcSize("Hello there").height(), 49);
    EXPECT_EQ(BubbleLayout::calcSize("Hello\nthere").height(), 69);
    EXPECT_EQ(BubbleLayout::calcSize("a\nb\nc").height(), 89);
    EXPECT_EQ(BubbleLayout::calcSize("x").width(), 307);
    EXPECT_EQ(BubbleLayout::calcSize("x", 3).width(), 467);
    EXPECT_EQ(BubbleLayout::calcSize("x", 1, true).width(), 755);
}

TEST(BubbleLayout, ALongLinkIsSetInPiecesShowingEveryCharacterOnce)
{
    const QFont font = BubbleLayout::font();
    const QString link = "http://www.example.org/a/very/long/path/that/never/ends/index.html?query=" + QString(30, 'q');
    const double width = 178;
    // The link is measured in the font the layout uses, and the assertion after it makes sure that
    // the link really needs breaking. If it fitted into 178, the checks on pieces below would have
    // nothing to look at.
    const double w = QFontMetricsF(font).horizontalAdvance(link);
    ASSERT_GT(w, width);
    QList<PlacedElement> placed;
    const QPointF end
        = BubbleLayout::layout({{WordElement::Label, "see"}, {WordElement::Label, link}}, width, 0, font, &placed);
    // An assertion and not an expectation, because placed[0] and the loop below index into the
    // list.
    ASSERT_GE(placed.size(), 2);
    EXPECT_FALSE(placed[0].piece);
    QString joined;
    double lastY = placed[0].frame.y();
    for (qsizetype i = 1; i < placed.size(); ++i) {
        EXPECT_TRUE(placed[i].piece);
        // A new line for the first piece, since "see" holds the line; then one line per piece.
        EXPECT_EQ(placed[i].frame.y(), lastY + 20);
        lastY = placed[i].frame.y();
        joined += placed[i].text;
    }
    EXPECT_EQ(joined, link);
    // The label "see" is taken off the count first. A link 400 wide on lines of 178 would need
    // floor(400 / 178) + 1 = 3 pieces.
    EXPECT_EQ(placed.size() - 1, qsizetype(std::floor(w / width)) + 1);
    // The point that layout returns lies on the line of the last element placed, so a caller can
    // take the text's depth from it without walking the list.
    EXPECT_EQ(end.y(), lastY);
}

// The counterpart of the link after "see": here nothing stands on the first line yet, so the break
// must not leave that line blank. The first piece keeps y = 8, the top of the first line, and the
// pieces joined together still give back all 80 letters.
TEST(BubbleLayout, AWordWiderThanTheLineOnAnEmptyLineStaysOnIt)
{
    const QString word(80, 'm');
    QList<PlacedElement> placed;
    BubbleLayout::layout({{WordElement::Label, word}}, 100, 0, BubbleLayout::font(), &placed);
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed[0].frame.y(), 8);
    QString joined;
    for (const PlacedElement& piece : placed)
        joined += piece.text;
    EXPECT_EQ(joined, word);
}

TEST(BubbleLayout, AnEmoticonFollowsItsLabelWithoutSpaceThreeAboveTheLine)
{
    const QFont font = BubbleLayout::font();
    QList<PlacedElement> placed;
    // The third argument moves the elements to the right. The emoticon's x is that 64, an inset of
    // 10, the width of "hi" and the width of one space, which already belongs to the label. Its y
    // of 5 is the first line's 8 less 3.
    BubbleLayout::layout({{WordElement::Label, "hi"}, {WordElement::Image, "{smile}"}}, 200, 64, font, &placed);
    ASSERT_EQ(placed.size(), 2);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(placed[1].frame,
              QRectF(64 + 10 + metrics.horizontalAdvance("hi") + metrics.horizontalAdvance(' '), 5, 20, 20));
}

TEST(BubbleLayout, SearchInTextGivesTheShortestPrefixReachingTheWidth)
{
    const QFont font = BubbleLayout::font();
    const QFontMetricsF metrics(font);
    const QString text = "abcdefghij";
    // Half a unit less than the width of "abc" is more than "ab" covers, so "abc" is the first
    // prefix to reach it. When no prefix reaches the width the whole text comes back, and a width
    // of 0 is already reached by the empty prefix.
    const QString prefix = BubbleLayout::searchInText(text, metrics.horizontalAdvance("abc") - 0.5, font);
    EXPECT_EQ(prefix, "abc");
    EXPECT_EQ(BubbleLayout::searchInText(text, 1e6, font), text);
    EXPECT_TRUE(BubbleLayout::searchInText(text, 0, font).isEmpty());
}

class BubbleCellTest : public messaging_ui_test::StoreFixture {};

// One message object goes through all the states, and the cell is laid out after each change,
// because the mark is chosen from the message's state during layout. While the message is being
// sent the mark is shown and animates; the later states stop the animation and pick an image by
// name.
TEST_F(BubbleCellTest, AnOutgoingBubbleGoesSendingSentConfirmedOrFailed)
{
    auto sms = outgoing(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "hello", ssstrSending);
    ConversationViewCell cell;
    cell.resize(320, 60);
    cell.setMessage(sms);
    EXPECT_TRUE(cell.deliveryMarkAnimating());
    EXPECT_FALSE(cell.deliveryMark()->isHidden());
    sms->setTransportState(ssstrSent);
    cell.layoutSubviews();
    EXPECT_FALSE(cell.deliveryMarkAnimating());
    EXPECT_EQ(cell.deliveryMarkName(), "details_grey_small");
    // The transport state is still "sent" here, so this shows that a confirmation takes precedence
    // over the plain sent mark.
    sms->setConfirmed(true);
    cell.layoutSubviews();
    EXPECT_EQ(cell.deliveryMarkName(), "accept_icon");
    // The confirmation is taken back first, so that the failed state is tested on its own and not
    // in competition with it.
    sms->setConfirmed(false);
    sms->setTransportState(ssstrFailed);
    cell.layoutSubviews();
    EXPECT_EQ(cell.deliveryMarkName(), "decline_icon");
}

TEST_F(BubbleCellTest, AnIncomingBubbleHasNoMarkAndAvatarsStandAtTheEndsOfRuns)
{
    auto in = incoming(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "hi there");
    ConversationViewCell cell;
    cell.resize(320, 60);
    // The type is set before the message because setMessage lays the cell out, and the checks
    // below read the result without another layout. Type 3 is a bubble alone in its run, which
    // shows its avatar.
    cell.setBubbleType(3);
    cell.setMessage(in);
    EXPECT_TRUE(cell.deliveryMark()->isHidden());
    auto* avatar = cell.contentView()->findChild<widgets::ImageView*>("avatarImage");
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->pos(), QPoint(14, 4));
    EXPECT_FALSE(avatar->isHidden());

    auto out = outgoing(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "back", ssstrSent);
    cell.setMessage(out);
    // The avatar changes sides with the direction. An outgoing one is measured from the right
    // edge, 320 - 52 = 268, so it depends on the cell's width, while the incoming one stood at a
    // fixed 14. The pointer found earlier is still used, so the cell has to keep the same avatar
    // widget from message to message.
    EXPECT_EQ(avatar->pos(), QPoint(320 - 52, 4));
    // Type 1 is a bubble in the middle of a run. No setMessage follows the change, so the layout
    // is asked for explicitly.
    cell.setBubbleType(1);
    cell.layoutSubviews();
    EXPECT_TRUE(avatar->isHidden());
    // The peer's text is plain text, never markup.
    in->setText("<b>bold</b>");
    cell.setMessage(in);
    // Elements of other widget kinds are passed over. The format has to be set explicitly, since a
    // QLabel left at its default guesses the format and would render the tags as bold text.
    for (QWidget* view : cell.messageElements()) {
        if (auto* label = qobject_cast<QLabel*>(view)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

TEST_F(BubbleCellTest, EditModeShiftsTheContentAndShowsTheMark)
{
    auto sms = incoming(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "mark me");
    ConversationViewCell cell;
    cell.resize(320, 60);
    cell.setMessage(sms);
    EXPECT_TRUE(cell.selectionMark()->isHidden());
    cell.setEditing(true, false);
    EXPECT_EQ(cell.contentView()->x(), 30);
    EXPECT_FALSE(cell.selectionMark()->isHidden());
    EXPECT_EQ(cell.selectionMark()->property("imageName").toString(), "unselected");
    // The selection is kept in the data belonging to the message and not in the cell, so the table
    // can change it without knowing the cell. The mark follows at the next layout.
    SmsUIData::smsUiDataFor(sms.get())->selected = true;
    cell.layoutSubviews();
    EXPECT_EQ(cell.selectionMark()->property("imageName").toString(), "accept_icon");
}

// The message is set on the main thread, so the layout call is the one thing done on the other
// thread.
TEST_F(BubbleCellTest, LayoutOffTheMainThreadIsRefused)
{
    auto sms = incoming(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "x");
    ConversationViewCell cell;
    cell.setMessage(sms);
    QString error;
    // The exception has to be caught inside the thread, because one that leaves a thread's
    // function ends the program. The join comes before the check, so the text is written before it
    // is read.
    std::thread([&] {
        try {
            cell.layoutSubviews();
        } catch (const core::ProgrammingError& e) {
            error = e.message();
        }
    }).join();
    EXPECT_EQ(error, "Upsss... main thread required!");
}

// One row of the table below: the four inputs of buttonFor in the order of its parameters, then
// the button expected from them.
struct ButtonCase {
    bool incoming;
    int transferState;
    bool stored;
    bool failed;
    ConversationViewAttachmentCell::Button button;
};

class AttachmentButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(AttachmentButtons, TheMessageGetsAtMostOneButton)
{
    const ButtonCase c = GetParam();
    EXPECT_EQ(ConversationViewAttachmentCell::buttonFor(c.incoming, c.transferState, c.stored, c.failed), c.button);
}

using B = ConversationViewAttachmentCell::Button;
// A failed outgoing message offers Retry even though its file is stored. In state 3 a stored file
// gives View in both directions. Without the file an incoming attachment can be downloaded, while
// an outgoing one has nothing to offer.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttachmentButtons,
    ::testing::Values(ButtonCase{false, 0, true, true, B::Retry}, ButtonCase{false, 3, true, false, B::View},
                      ButtonCase{false, 3, false, false, B::None}, ButtonCase{true, 3, true, false, B::View},
                      ButtonCase{true, 3, false, false, B::Download},
                      // Still arriving, the part written so far: no View.
                      ButtonCase{true, 1, true, false, B::None}, ButtonCase{true, 2, true, false, B::None},
                      ButtonCase{true, 1, false, false, B::Download},
                      // Failed or never started: it can still be fetched,
                      // and what a failed download left is not viewed.
                      ButtonCase{true, 4, false, false, B::Download}, ButtonCase{true, 4, true, false, B::Download}));

// Counts the calls that the tests look at. The cell asks tableViewIsEditing for the mode, so a
// test changes the flag and lays the cell out again; nothing has to be announced to the cell.
struct Delegate : AttachmentCellProtocol {
    void downloadButtonTapped(const std::shared_ptr<QObject>&) override { ++downloads; }
    void viewButtonTapped(const std::shared_ptr<QObject>&) override {}
    void retryButtonTapped(const std::shared_ptr<QObject>&) override { ++retries; }
    bool tableViewIsEditing() const override { return editing; }
    void cellSizeChanged(const std::shared_ptr<QObject>&) override { ++sizeChanges; }
    int downloads = 0, retries = 0, sizeChanges = 0;
    bool editing = false;
};

TEST_F(BubbleCellTest, AnAttachmentCellMeasuresItselfOnceAndItsButtonReachesTheDelegate)
{
    auto sms = outgoing(messaging_test::party("Bob", "sip:bob@127.0.0.1"), "~[ATT pk:'77']", ssstrFailed);
    sms->setTime(double(QDateTime::currentSecsSinceEpoch()));
    Delegate delegate;
    ConversationViewAttachmentCell cell;
    cell.resize(320, 60);
    // The delegate is set before the message, because the size change is reported from within
    // setMessage and would otherwise be missed. It is declared before the cell and so outlives it,
    // which matters because the cell is given a bare pointer.
    cell.setDelegate(&delegate);
    cell.setMessage(sms);
    EXPECT_EQ(delegate.sizeChanges, 1);
    EXPECT_EQ(cell.thumbnailView()->size(), QSize(32, 32));
    EXPECT_EQ(cell.thumbnailView()->property("imageName").toString(), "file_icon.png");
    EXPECT_EQ(cell.shownButton(), B::Retry);
    cell.retryButton()->click();
    EXPECT_EQ(delegate.retries, 1);
    // Another layout of the same message must not report the size again, so the count stays at 1.
    cell.layoutSubviews();
    EXPECT_EQ(delegate.sizeChanges, 1);
    // In edit mode no button, but the progress bar is still looked after.
    delegate.editing = true;
    cell.layoutSubviews();
    EXPECT_EQ(cell.shownButton(), B::None);
    EXPECT_FALSE(cell.progress()->isHidden());
}

// A conversation's list as the rows read it.
struct VectorSource : MessageListSource {
    QList<SmsRef> items;
    std::recursive_mutex mutex;
    qint64 count() override { return items.size(); }
    // QList::value gives an empty pointer for an index outside the list, so the rows can ask for
    // any index without a range check here.
    std::shared_ptr<QObject> objectAtIndex(qint64 i) override { return items.value(i); }
    bool moreCanBeLoaded() override { return false; }
    void loadMore() override {}
    bool newerCanBeLoaded() override { return false; }
    void loadNewer() override {}
    void loadAll() override {}
    void unloadAll() override {}
    std::recursive_mutex& lock() override { return mutex; }
};

class ListSourceTest : public ::testing::Test {
protected:
    // Appends a message, so the order of the calls is the order of the list. An invalid date is
    // stored as time 0, and the keys run 1, 2, 3 and so on, so no two messages share one.
    SmsRef message(int type, const QDateTime& when, const QString& text = "t")
    {
        auto sms = std::make_shared<SipSimpleSms>();
        sms->setType(type);
        sms->setText(text);
        sms->setTime(when.isValid() ? double(when.toSecsSinceEpoch()) : 0);
        sms->setPrimKey(++key);
        source->items << sms;
        return sms;
    }
    void SetUp() override
    {
        rows.setSource(source);
        // The clock reads the member at each call, so "today" is the fixed noon below and not the
        // day on which the test runs. Noon leaves room to go an hour back without changing the
        // day.
        rows.setClock([this] { return now; });
    }
    std::shared_ptr<VectorSource> source = std::make_shared<VectorSource>();
    SMSListDatasource rows;
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0));
    qint64 key = 0;
};

TEST_F(ListSourceTest, TwoDaysGiveTwoDayRowsAndTheDayIndices)
{
    const QDateTime day1(QDate(2026, 12, 15), QTime(9, 0));
    const QDateTime day2(QDate(2026, 12, 16), QTime(9, 0));
    message(0, day1);
    message(1, day1.addSecs(60));
    message(0, day2);
    rows.rebuildCache();
    ASSERT_EQ(rows.rowsCount(), 5);
    const QList<bool> dayRows{true, false, false, true, false};
    // The index counts the day rows above a row, not the row itself, so day row 3 still has 1. A
    // message row less its index gives its place in the source: row 4 - 2 = item 2. Rows past the
    // end take the last count and negative ones take 0.
    const QList<quint32> indices{0, 1, 1, 1, 2};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(rows.isDayRow(row), dayRows[row]) << row;
        EXPECT_EQ(rows.messageDayIndex(row), indices[row]) << row;
    }
    EXPECT_EQ(rows.messageDayIndex(99), 2u);
    EXPECT_EQ(rows.messageDayIndex(-4), 0u);
    EXPECT_EQ(rows.heightForRow(0), 18);
    EXPECT_EQ(rows.indexOfMessage(source->items[2].get()), 4);
}

// Time 0 and an hour before now share today's day row, which makes 1 + 2 = 3 rows. In the second
// list the first day returns after another one and gets a day row of its own again, so three
// messages make 3 + 3 = 6. The second rebuild must also drop the rows of the first.
TEST_F(ListSourceTest, TimeZeroIsTodayAndOutOfOrderDaysRepeat)
{
    message(0, QDateTime());
    message(0, now.addSecs(-3600));
    rows.rebuildCache();
    EXPECT_EQ(rows.rowsCount(), 3);

    source->items.clear();
    const QDateTime a(QDate(2026, 12, 1), QTime(9, 0));
    const QDateTime b(QDate(2026, 12, 2), QTime(9, 0));
    message(0, a);
    message(0, b);
    message(0, a.addSecs(60));
    rows.rebuildCache();
    EXPECT_EQ(rows.rowsCount(), 6);
}

TEST_F(ListSourceTest, BubbleTypesFollowTheNeighboursDirections)
{
    const QDateTime t(QDate(2026, 12, 15), QTime(9, 0));
    // All six messages carry the same time, so there is a single day row and the direction alone
    // decides the types.
    for (int type : {1, 0, 1, 0, 0, 0})
        message(type, t);
    rows.rebuildCache();
    // Row 0 is the day row.
    const QList<int> expected{3, 3, 3, 0, 1, 2};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows.bubbleTypeForMessage(rows.messageAtRow(i + 1).get(), i + 1), expected[i]) << i;
    // End and solo rows are 10 taller.
    const auto data = SmsUIData::smsUiDataFor(rows.messageAtRow(1).get());
    EXPECT_EQ(rows.heightForRow(1), 49 + 10);
    EXPECT_EQ(data->rowInTable, 1);
    // Row 5 holds the middle bubble of the run, so it keeps the plain height of one line.
    EXPECT_EQ(rows.heightForRow(5), 49);
}

TEST_F(ListSourceTest, AttachmentsTakeTheAttachmentCellAndMissesAnswerTheLargestValue)
{
    const QDateTime t(QDate(2026, 12, 15), QTime(9, 0));
    message(0, t, "~[ATT pk:'3']");
    message(0, t, "plain");
    rows.rebuildCache();
    QString identifier = "Message";
    // The identifier is written just for an attachment. For other texts it keeps what the caller
    // put in, so the caller has to set the default before each call.
    EXPECT_TRUE(rows.determineCellClass("~[ATT pk:'3']", &identifier));
    EXPECT_EQ(identifier, "Att");
    identifier = "Message";
    EXPECT_FALSE(rows.determineCellClass("plain", &identifier));
    EXPECT_EQ(identifier, "Message");
    // The caller owns the widget that cellForRow returns, hence the unique pointers. With one day
    // row and two messages the last row is 2, and row 9 still yields an empty cell instead of a
    // null pointer.
    std::unique_ptr<QWidget> cell(rows.cellForRow(1));
    EXPECT_TRUE(qobject_cast<ConversationViewAttachmentCell*>(cell.get()));
    std::unique_ptr<QWidget> day(rows.cellForRow(0));
    EXPECT_EQ(day->objectName(), "Timestamp");
    std::unique_ptr<QWidget> beyond(rows.cellForRow(9));
    EXPECT_EQ(beyond->objectName(), "EmptyCell");
    SipSimpleSms stranger;
    stranger.setPrimKey(4242);
    // A message that is not in the list gives the largest value and not -1, so callers must
    // compare with that before using the result as a row.
    EXPECT_EQ(rows.indexOfMessage(&stranger), std::numeric_limits<qint64>::max());
    EXPECT_FALSE(rows.canEditRow(0));
    EXPECT_TRUE(rows.canEditRow(1));
}

TEST_F(ListSourceTest, AnEmptyListHasNoRowsAndDayRowsShowTheYearOnlyWhenEarlier)
{
    EXPECT_EQ(rows.rowsCount(), 0);
    EXPECT_EQ(rows.messageDayIndex(3), 0u);
    // The year is left out when it equals that of the second argument. The dates are built with a
    // null time, which Qt takes as the start of the day.
    EXPECT_EQ(SMSListDatasource::dayText(QDateTime(QDate(2026, 3, 5), QTime()), now), "Mar 05");
    EXPECT_EQ(SMSListDatasource::dayText(QDateTime(QDate(2025, 3, 5), QTime()), now), "Mar 05, 2025");
}

} // namespace

TEST(BubbleLayout, ALongTextIsShownCutWithoutSplittingACharacter)
{
    const qsizetype limit = ConversationViewCell::ShownTextLimit;
    // This character takes two UTF-16 units, and QString counts and cuts in such units.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        QString text;
        QString shown;
    };
    // A text of exactly the limit stays whole. One unit more is cut to the limit and gets an
    // ellipsis. In the third case the emoji takes units limit and limit + 1, so a cut at the limit
    // would leave half of it; the cut goes one unit earlier.
    const Case cases[] = {
        {QString(limit, QLatin1Char('a')), QString(limit, QLatin1Char('a'))},
        {QString(limit + 1, QLatin1Char('a')), QString(limit, QLatin1Char('a')) + QChar(0x2026)},
        {QString(limit - 1, QLatin1Char('a')) + emoji, QString(limit - 1, QLatin1Char('a')) + QChar(0x2026)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConversationViewCell::shownText(c.text), c.shown) << c.text.size();
    // The bubble's size follows what it shows, not the whole text.
    EXPECT_EQ(ConversationViewCell::calcSize(QString(60000, QLatin1Char('a'))),
              ConversationViewCell::calcSize(QString(limit, QLatin1Char('a')) + QChar(0x2026)));
}
