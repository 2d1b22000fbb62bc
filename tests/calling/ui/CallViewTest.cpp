// The call panel: its buttons per state, the call time, recording, tint and badge.
#include "calling/ui/CallView.h"
#include "calling/ui/FittedLabel.h"
#include "calling/ui/KeyPad.h"
#include "calling/ui/SquareDialpadButton.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using calling::CallViewState;
using namespace calling_ui;

namespace {

// Answers each request with a picture whose red channel is the requested code and keeps the codes
// in order. Panels receive it as a plain pointer, so every test declares it before its panels and
// it is destroyed after them.
class Images : public CallViewImagesSourceProtocol {
public:
    QImage imageOfType(int code) override
    {
        asked << code;
        QImage image(4, 4, QImage::Format_ARGB32);
        // A QColor channel must lie in 0 to 255, which the button codes checked here, 20 to 35,
        // do.
        image.fill(QColor(code, 0, 0));
        return image;
    }
    QList<int> asked;
};

// Flattens each callback into one line, so a test can compare the whole sequence, its order
// included, with a single list.
class Presses : public CallViewCallBackProtocol {
public:
    void callViewButtonPressed(int id, int code, CallViewState state, QWidget*, bool justInfo) override
    {
        // The line reads id, code, state, then the kind: button 26 clicked on panel 3 in the
        // Failed state gives "3 26 7 press".
        lines << QStringLiteral("%1 %2 %3 %4").arg(id).arg(code).arg(int(state)).arg(justInfo ? "info" : "press");
    }
    void callViewTouched(int id, CallViewState state) override
    {
        // Touches go into the same list as presses, so an exact comparison of the lines also
        // proves that no touch was reported.
        lines << QStringLiteral("touch %1 %2").arg(id).arg(int(state));
    }
    QStringList lines;
};

// "code" of a button, "-" when hidden.
QString look(const QPushButton* b)
{
    // The panels passed here are never put on screen, and QWidget::isVisible() is false for every
    // child of an unshown window. That is why CallView::shown() is asked instead.
    return CallView::shown(b) ? QString::number(CallView::codeOf(b)) : QStringLiteral("-");
}

} // namespace

TEST(CallViewTime, TicksOfAFifthOfASecondAsText)
{
    // Five ticks make one second and a partial second is dropped: 4 ticks still give 00:00. 17999
    // ticks are 3599 whole seconds, 59:59, and one more tick brings the hour field, which has no
    // leading zero. The last case is 38100 ticks, 7620 seconds, or 2:07:00.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "00:00"},       {4, "00:00"},       {5, "00:01"},
        {299, "00:59"},     {300, "01:00"},     {17999, "59:59"},
        {18000, "1:00:00"}, {18005, "1:00:01"}, {36000 + 300 * 7, "2:07:00"},
    };
    for (const auto& [ticks, text] : cases)
        EXPECT_EQ(CallView::callTimeText(ticks), QString::fromLatin1(text)) << ticks;
}

TEST(CallViewButtons, LeftRightAndMainButtonPerState)
{
    Images images;
    // Each row gives the expected codes of the left, right and main buttons and the tint. Ended
    // hides all three buttons without a tint, while the five states below it share the pair 26 and
    // 20 and are tinted.
    const struct {
        CallViewState state;
        const char* left;
        const char* right;
        const char* main;
        bool tinted;
    } cases[] = {
        {CallViewState::Active, "31", "-", "29", false},
        {CallViewState::Hold, "31", "-", "30", false},
        {CallViewState::RemoteHold, "31", "-", "-", false},
        {CallViewState::Incoming, "27", "28", "21", false},
        {CallViewState::Calling, "-", "-", "21", false},
        {CallViewState::Ended, "-", "-", "-", false},
        {CallViewState::RemoteEnded, "26", "-", "20", true},
        {CallViewState::Failed, "26", "-", "20", true},
        {CallViewState::Busy, "26", "-", "20", true},
        {CallViewState::NotAnswered, "26", "-", "20", true},
        {CallViewState::PaymentRequired, "26", "-", "20", true},
    };
    for (const auto& c : cases) {
        // A new panel for each row keeps one state's buttons or tint from leaking into the next.
        // The Calling row sets the state the panel already has, so setting it again must also
        // leave the right buttons.
        CallView panel(CallViewState::Calling, 1, &images, "Bob", QImage());
        panel.setCallState(c.state);
        EXPECT_EQ(look(panel.leftButton()), c.left) << int(c.state);
        EXPECT_EQ(look(panel.rightButton()), c.right) << int(c.state);
        EXPECT_EQ(look(panel.cancelButton()), c.main) << int(c.state);
        EXPECT_EQ(panel.tinted(), c.tinted) << int(c.state);
        EXPECT_FALSE(panel.callStateLabel().isEmpty());
    }
    // Without video an incoming call offers the audio answer and the end only.
    CallView noVideo(CallViewState::Incoming, 2, &images, "Bob", QImage());
    noVideo.setVideoAvaible(false);
    EXPECT_EQ(look(noVideo.rightButton()), "-");
    EXPECT_EQ(look(noVideo.leftButton()), "27");
}

TEST(CallViewButtons, CompactModeKeepsTheMainButtonRightOfTheRightButtonOnlyWhileItShows)
{
    Images images;
    CallView ringing(CallViewState::Incoming, 1, &images, "Bob", QImage());
    // The order is read from x alone: with the right button showing, the main button stands to its
    // right.
    EXPECT_GT(ringing.cancelButton()->x(), ringing.rightButton()->x());
    CallView calling(CallViewState::Calling, 2, &images, "Bob", QImage());
    // Code 28 is hidden while calling, and the main button then sits left of the hidden button's
    // position.
    EXPECT_LT(calling.cancelButton()->x(), calling.rightButton()->x());
    // The same panel moves to Incoming with no event processing in between, so the positions must
    // be updated within setCallState() itself.
    calling.setCallState(CallViewState::Incoming);
    EXPECT_GT(calling.cancelButton()->x(), calling.rightButton()->x());
}

TEST(CallViewButtons, FailedLabelShowsItsCodeOnceAndPressesReportCodes)
{
    Images images;
    Presses presses;
    CallView panel(CallViewState::Calling, 3, &images, "Bob", QImage());
    panel.setButtonsDelegate(&presses);
    // The code is given before the state, so it is already known when the Failed label is made.
    // The two calls after the state change must neither append the suffix a second time nor, with
    // the zero, remove it.
    panel.setFailureCode(486);
    panel.setCallState(CallViewState::Failed);
    panel.setVideoAvaible(false);
    panel.setFailureCode(0);
    EXPECT_TRUE(panel.callStateLabel().endsWith(" (code 486)")) << panel.callStateLabel().toStdString();
    EXPECT_EQ(panel.callStateLabel().count("(code"), 1);
    // Emitting pressed() alone produces just an "info" line. The click() after it emits pressed()
    // again and then clicked(), which adds one "info" and one "press" line, three in all.
    emit panel.leftButton()->pressed();
    panel.leftButton()->click();
    EXPECT_FALSE(panel.tinted()) << "pressing retry takes the tint away";
    EXPECT_EQ(presses.lines, (QStringList{"3 26 7 info", "3 26 7 info", "3 26 7 press"}));
}

TEST(CallViewButtons, RecordingAlternatesItsPicturesAndCodes)
{
    Images images;
    CallView panel(CallViewState::Active, 1, &images, "Bob", QImage());
    EXPECT_EQ(CallView::codeOf(panel.leftButton()), 31);
    // The flag changes the button's code from 31 to 35 without a change of call state.
    panel.setIsRecording(true);
    EXPECT_EQ(CallView::codeOf(panel.leftButton()), 35);
    QList<int> frames;
    // The picture follows the tick count with a period of three: ticks 0, 1 and 2 give 31, 32 and
    // 33, and tick 3 starts again at 31.
    for (int t = 0; t < 4; ++t) {
        panel.setTicks(t);
        // The refresh is asked for explicitly, so the frame read next belongs to the tick just
        // set.
        panel.recalculateButtonsVisible();
        frames << panel.leftButton()->property("recordingFrame").toInt();
    }
    EXPECT_EQ(frames, (QList<int>{31, 32, 33, 31}));
    panel.setCallState(CallViewState::Hold);
    EXPECT_EQ(CallView::codeOf(panel.leftButton()), 35) << "a held call keeps its recording flag";
    panel.setIsRecording(false);
    EXPECT_EQ(CallView::codeOf(panel.leftButton()), 31);
    // Shows that the picture for the recording code was really requested from the source, not just
    // noted on the button.
    EXPECT_TRUE(images.asked.contains(35));
}

TEST(CallViewBadge, ShownForBackPanelsInFullModeOnly)
{
    Images images;
    CallView panel(CallViewState::Active, 1, &images, "Bob", QImage());
    panel.setUnreadMessages(2);
    // isHidden() reads the widget's own hidden flag, so it is meaningful although the panel itself
    // is never shown. Two unread messages alone are not enough to bring the badge up.
    EXPECT_TRUE(panel.messagesBadge()->isHidden());
    panel.setIsFullMode(true);
    EXPECT_FALSE(panel.messagesBadge()->isHidden());
    EXPECT_EQ(panel.messagesBadge()->text(), "2");
    // Coming to the front hides the badge although the count and the full mode are unchanged.
    panel.setIsFront(true);
    EXPECT_TRUE(panel.messagesBadge()->isHidden());
}

TEST(SquareDialpadButtonTest, CharacterAboveLettersBelow)
{
    SquareDialpadButton one;
    // The first character goes to the big label and the rest below it, so a single character
    // leaves the lower label empty, and a button without letters leaves both empty.
    one.setLetters("1");
    EXPECT_EQ(one.bigLetter()->text(), "1");
    EXPECT_EQ(one.bottomLetters()->text(), "");
    SquareDialpadButton none;
    EXPECT_EQ(none.letters(), "");
    EXPECT_EQ(none.bigLetter()->text(), "");
    SquareDialpadButton two(QRect(0, 0, 100, 60));
    two.setLetters("2ABC");
    // The frame changes after the letters are set, so the checks below also prove that the labels
    // follow a new size.
    two.setFrame(QRect(0, 0, 120, 80));
    // The labels sit 12 pixels above and below the middle: in a height of 80 the centre is y 39,
    // so they are centred at 27 and 51.
    EXPECT_EQ(two.bigLetter()->geometry().center().y() + 12, two.rect().center().y());
    EXPECT_EQ(two.bottomLetters()->geometry().center().y() - 12, two.rect().center().y());
    EXPECT_EQ(two.bottomLetters()->text(), "ABC");
    EXPECT_FALSE(two.accessibleName().isEmpty());
}

namespace {
// Records each key it is offered, then answers with the accept flag, which lets a test switch
// between agreeing and refusing midway. With the default of true it is a mere observer.
class Refuser : public KeyPadProtocol {
public:
    bool keyPressed(const QString& key) override
    {
        keys << key;
        return accept;
    }
    void hideButtonPressed() override { hidden = true; }
    QStringList keys;
    bool accept = true;
    bool hidden = false;
};
} // namespace

TEST(KeyPadTest, KeysTheirCharactersAndADelegateThatMayRefuse)
{
    KeyPad pad(QRect(0, 0, 320, 350));
    // No delegate is set yet, so each key is added to the number unasked.
    for (QChar c : QStringLiteral("0*#5"))
        pad.buttonPressed(pad.keyFor(c));
    EXPECT_EQ(pad.number(), "0*#5");
    EXPECT_EQ(pad.display()->text(), "0*#5");

    Refuser refuser;
    pad.setDelagate(&refuser);
    refuser.accept = false;
    pad.buttonPressed(pad.keyFor('9'));
    EXPECT_EQ(pad.number(), "0*#5");
    EXPECT_EQ(pad.lastKey(), pad.keyFor('9')) << "a refused key still shows as the last one";
    refuser.accept = true;
    // The delegate now agrees, but with automatic adding off the number still stays as it was; the
    // delegate is asked all the same.
    pad.setAddKeyToNumberAutomatic(false);
    pad.buttonPressed(pad.keyFor('1'));
    EXPECT_EQ(pad.number(), "0*#5");
    // Only the two keys pressed since the delegate was attached are listed, the refused one among
    // them.
    EXPECT_EQ(refuser.keys, (QStringList{"9", "1"}));

    pad.setNumberField(false);
    pad.setBottomHideButton(true);
    // The two flags are followed by a reload before the pad is inspected. After it display() is
    // null, so code using the pad must not count on having a display.
    pad.reloadAnimated();
    EXPECT_EQ(pad.display(), nullptr);
    // An ASSERT, because the next line dereferences the button.
    ASSERT_NE(pad.hideButton(), nullptr);
    pad.hideButton()->click();
    EXPECT_TRUE(refuser.hidden);
    pad.setBottomHideButton(false);
    pad.reloadAnimated();
    EXPECT_EQ(pad.hideButton(), nullptr);
}

TEST(FittedLabelTest, WholeWordsThenAnEllipsisAndTheWholeTextDescribed)
{
    FittedLabel label;
    QFont font = label.font();
    // The expected widths are measured with the same font the label uses, so the cases hold
    // whatever font the machine provides.
    font.setPixelSize(13);
    label.setFont(font);
    const QFontMetrics metrics(font);
    const QString failed = QStringLiteral("Call failed (code 408)");
    const QString ellipsis = QStringLiteral("\u2026");
    // The cases narrow step by step. At full width nothing is cut. With room for "Call failed
    // (code" and the ellipsis, the text ends after that word. One letter less and the whole word
    // "(code" goes, leaving "Call failed…".
    const struct {
        QString text;
        int width;
        QString shown;
    } cases[] = {
        {failed, metrics.horizontalAdvance(failed), failed},
        {failed, metrics.horizontalAdvance(QStringLiteral("Call failed (code")) + metrics.horizontalAdvance(ellipsis),
         QStringLiteral("Call failed (code") + ellipsis},
        {failed, metrics.horizontalAdvance(QStringLiteral("Call failed (cod")) + metrics.horizontalAdvance(ellipsis),
         QStringLiteral("Call failed") + ellipsis},
        {QStringLiteral("Ended by the other side"), 2000, QStringLiteral("Ended by the other side")},
    };
    for (const auto& c : cases) {
        // setFixedWidth() sets the width of the whole widget, so the margins are added to leave
        // exactly the measured width for the text.
        label.setFixedWidth(c.width + label.contentsMargins().left() + label.contentsMargins().right());
        label.setFullText(c.text);
        EXPECT_EQ(label.text(), c.shown) << c.width;
        // Shortening affects only the visible text; the full text remains available from the label
        // and to assistive tools.
        EXPECT_EQ(label.fullText(), c.text);
        EXPECT_EQ(label.accessibleDescription(), c.text);
    }
    // One word wider than the label: its beginning, marked as cut.
    const QString address = QStringLiteral("bob@127.0.0.1");
    // One pixel too narrow for a text without spaces, so there is no word boundary to cut at.
    const QString cut = FittedLabel::fitted(address, metrics, metrics.horizontalAdvance(address) - 1);
    EXPECT_TRUE(cut.endsWith(ellipsis)) << cut.toStdString();
    // chopped(1) takes off the ellipsis, and what remains must be an unchanged beginning of the
    // address.
    EXPECT_TRUE(address.startsWith(cut.chopped(1)));
    // Markup from a peer's display name is shown as written.
    label.setFixedWidth(2000);
    label.setFullText(QStringLiteral("<b>x</b>"));
    // QLabel's default format guesses whether a text is rich and would render these tags as bold.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(FittedLabelTest, APanelsNameAndStateFitItsFrontLayout)
{
    // The panel is built without a picture source here, so it has to cope with a null one.
    CallView panel(CallViewState::Calling, 1, nullptr, QStringLiteral("bob@127.0.0.1"), QImage());
    panel.setFailureCode(408);
    panel.setCallState(CallViewState::Failed);
    panel.layoutFront(130);
    panel.show();
    EXPECT_EQ(panel.callPerson()->text(), "bob@127.0.0.1");
    // callStateLabel() gives the uncut state text, so equality means that nothing was shortened at
    // this width.
    EXPECT_EQ(panel.callLabel()->text(), panel.callStateLabel()) << panel.callLabel()->text().toStdString();
}

TEST(KeyPadTest, TypedKeysPressTheirKeysAndEscOrBackspaceHideThePad)
{
    KeyPad pad(QRect(0, 0, 320, 350));
    pad.setBottomHideButton(true);
    // The hide button is needed as a typing target below, so the pad is rebuilt with it first.
    pad.reloadAnimated();
    pad.show();
    Refuser watcher;
    pad.setDelagate(&watcher);
    // Typed on the pad itself, on a focused key and on the hide button: each digit goes as its key.
    for (QWidget* target :
         {static_cast<QWidget*>(&pad), static_cast<QWidget*>(pad.keyFor('1')), static_cast<QWidget*>(pad.hideButton())})
        QTest::keyClicks(target, QStringLiteral("0123456789*#"));
    // Twelve characters typed on three targets make 36, in typing order and with none lost or
    // doubled.
    EXPECT_EQ(pad.number(), QStringLiteral("0123456789*#").repeated(3));
    QTest::keyClicks(&pad, QStringLiteral("a+ "));
    EXPECT_EQ(pad.number().size(), 36) << "only the pad's own characters are keys";
    EXPECT_FALSE(watcher.hidden);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Backspace}) {
        // Cleared on each round, so Backspace cannot pass on the strength of the earlier Escape.
        watcher.hidden = false;
        QTest::keyClick(pad.keyFor('5'), key);
        EXPECT_TRUE(watcher.hidden) << key;
    }
    // Enter on a focused key presses that key.
    QTest::keyClick(pad.keyFor('7'), Qt::Key_Return);
    // The number ended in '#' before, so a final 7 can only come from this key press.
    EXPECT_TRUE(pad.number().endsWith(QLatin1Char('7')));
}
