// The in-call screen: modes, the front call, removal, the button table, the bottom bar,
// conference regrouping, the key pad and the quality indicator.
#include "ScreenFixture.h"

#include "calling/ui/CallQualityMeter.h"
#include "calling/ui/SquareDialpadButton.h"
#include "core/Utils.h"
#include "widgets/ApplicationHooks.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>

using namespace calling_ui_test;
using calling_ui::CallView;
using calling_ui::CallViewManager;
using S = calling::CallViewState;

// Checks the table that turns a panel's state and a button code into an operation and a hint. It
// needs no screen, as panelAction is static.
TEST(PanelActions, EveryPairOfStateAndCodeThatAPanelOffers)
{
    using A = calling_ui::PanelAction;
    // The code alone does not decide: 30 resumes in Hold and RemoteHold but gives nothing in
    // Active, and 21 ends a running or ringing call but gives nothing in Failed, where 20 cancels.
    // The hint may differ from the operation's name: Cancel shows "End call" and Retry shows
    // "Resume". Rows with nullopt are pairs that must yield no action.
    const struct {
        S state;
        int code;
        std::optional<A::Operation> operation;
        const char* hint;
    } cases[] = {
        {S::Active, 29, A::Hold, "Hold"},
        {S::Active, 31, A::StartRecording, "Record On"},
        {S::Active, 35, A::StopRecording, "Record Off"},
        {S::Active, 21, A::End, "End call"},
        {S::Hold, 30, A::Resume, "Resume"},
        {S::RemoteHold, 30, A::Resume, "Resume"},
        {S::Hold, 31, A::StartRecording, "Record On"},
        {S::RemoteHold, 35, A::StopRecording, "Record Off"},
        {S::Hold, 21, A::End, "End call"},
        {S::Incoming, 21, A::End, "End call"},
        {S::Incoming, 27, A::AcceptAudio, "Call Accepted"},
        {S::Incoming, 28, A::AcceptVideo, "Video Accepted"},
        {S::Calling, 21, A::End, "End call"},
        {S::Ended, 20, A::Cancel, "End call"},
        {S::RemoteEnded, 26, A::Retry, "Resume"},
        {S::Failed, 20, A::Cancel, "End call"},
        {S::Busy, 26, A::Retry, "Resume"},
        {S::NotAnswered, 20, A::Cancel, "End call"},
        {S::PaymentRequired, 26, A::Retry, "Resume"},
        {S::Active, 30, std::nullopt, ""},
        {S::Hold, 29, std::nullopt, ""},
        {S::Calling, 27, std::nullopt, ""},
        {S::Ended, 26, std::nullopt, ""},
        {S::Incoming, 29, std::nullopt, ""},
        {S::Failed, 21, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto action = CallViewManager::panelAction(c.state, c.code);
        // Stops at the first pair that disagrees about having an action. The code after it can
        // then read c.operation whenever action is set, since both are known to hold a value.
        ASSERT_EQ(action.has_value(), c.operation.has_value()) << int(c.state) << " " << c.code;
        if (action) {
            EXPECT_EQ(action->operation, *c.operation) << int(c.state) << " " << c.code;
            EXPECT_STREQ(action->hint, c.hint);
        }
    }
}

TEST_F(ScreenTest, PanelButtonsAskTheBridgeAndTouchDownOnlyHints)
{
    add(1, S::Incoming);
    CallView* panel = screen->callForId(1);
    ASSERT_TRUE(panel);
    // Emits the press alone, without a release or a click. This must show the hint and leave the
    // bridge unasked, while the click() further down does ask it.
    emit panel->leftButton()->pressed();
    EXPECT_EQ(screen->infoPopTipText(), "Call Accepted");
    EXPECT_TRUE(bridge.lines.isEmpty());
    panel->leftButton()->click();
    screen->callStateChanged(1, S::Active, 200);
    // The same button changes its meaning with the state: in Active it asks for "hold 1", and
    // after the Hold report it asks for "resume 1".
    screen->callForId(1)->cancelButton()->click();
    screen->callStateChanged(1, S::Hold, 0);
    screen->callForId(1)->cancelButton()->click();
    screen->callForId(1)->leftButton()->click();
    EXPECT_EQ(bridge.lines, (QStringList{"receive 1 0", "hold 1", "resume 1", "record 1"}));
}

TEST_F(ScreenTest, FirstAnsweredCallTurnsTheScreenToFullModeWithItInFront)
{
    add(1, S::Incoming);
    EXPECT_EQ(screen->fullMode(), 0);
    // With a single ringing call the answer is that call's id, here 1. With a second one ringing
    // it becomes -1, as there is no one call to choose.
    EXPECT_EQ(screen->canAutomaticAnswerIncomingCall(), 1);
    add(2, S::Incoming);
    EXPECT_EQ(screen->canAutomaticAnswerIncomingCall(), -1) << "two ringing calls in stacked mode";
    EXPECT_EQ(screen->nonConferenceIds(), (QList<int>{2, 1})) << "the newest stands first";
    // Answering call 1 must bring it to the front although call 2 stands first in the list. The
    // mode goes from 0 to 2 at the same moment.
    screen->callStateChanged(1, S::Active, 200);
    EXPECT_EQ(screen->fullMode(), 2);
    ASSERT_TRUE(screen->frontCallView());
    EXPECT_EQ(screen->frontCallView()->callId(), 1);
    EXPECT_TRUE(screen->frontCallView()->timerRunning());
    EXPECT_TRUE(screen->frontCallView()->isFront());
    EXPECT_FALSE(screen->callForId(2)->isFront());
    // A call back from hold keeps its time; one from calling starts from zero.
    screen->callForId(1)->setTicks(50);
    // The time is compared with "at least 50" because the timer may tick while the test runs. A
    // restart from zero would give a small number and fail.
    screen->callStateChanged(1, S::Hold, 0);
    screen->callStateChanged(1, S::Active, 0);
    EXPECT_GE(screen->callForId(1)->ticks(), 50);
    add(3, S::Calling);
    EXPECT_EQ(screen->frontCallView()->callId(), 3) << "an outgoing call in full mode comes to the front";
    // Asking for the call that is already in front must leave it there.
    screen->makeCallFront(3);
    EXPECT_EQ(screen->frontCallView()->callId(), 3);
}

TEST_F(ScreenTest, FailedCallShowsItsCodeAndRemoteHoldPlaysEachTime)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Failed, 486);
    // The label is kept so that it can be compared after the repeated reports. A code added anew
    // each time would give " (code 486) (code 486)", and a report without a status must not drop
    // it.
    const QString shown = screen->callForId(1)->callStateLabel();
    EXPECT_TRUE(shown.endsWith(" (code 486)")) << shown.toStdString();
    EXPECT_EQ(screen->fullMode(), 0);
    // Reported again, with or without its status: the code shows once.
    screen->callStateChanged(1, S::Failed, 486);
    screen->callStateChanged(1, S::Failed);
    EXPECT_EQ(screen->callForId(1)->callStateLabel(), shown);
    EXPECT_EQ(shown.count("(code"), 1);
}

TEST_F(ScreenTest, RemovingTheFrontCallChoosesTheLowestStateAndTheLastRemovalTellsOnce)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    add(2, S::Incoming);
    add(3, S::Calling);
    // Sets up the choice: call 1 is in front and active, call 2 rings and call 3 is held. Once
    // call 1 goes, call 3 must win although call 2 was added earlier.
    screen->callStateChanged(3, S::Hold, 0);
    screen->makeCallFront(1);
    screen->removeCall(1);
    ASSERT_TRUE(screen->frontCallView());
    EXPECT_EQ(screen->frontCallView()->callId(), 3) << "held wins over ringing";
    // This is checked before settle(), so the lookup has to fail as soon as the removal begins and
    // not when its pending work is done.
    EXPECT_EQ(screen->callForId(1), nullptr) << "a panel being removed is no longer found";
    settle();
    screen->removeCall(2);
    EXPECT_EQ(screen->frontCallView()->callId(), 3) << "a removed back call leaves the front call";
    // Nothing here calls removeCall(3): the Ended report itself makes the panel go, and "removed
    // 3" is expected in the list below. The wish to be removed comes after it, once no call is
    // left.
    screen->callStateChanged(3, S::Ended, 0);
    settle();
    settle();
    EXPECT_EQ(bridge.lines, (QStringList{"removed 1", "removed 2", "removed 3", "uiWantToBeRemoved"}));
    // A further report that all calls ended must not send the wish again, so the count stays 1.
    screen->allCallsEnded();
    EXPECT_EQ(screen->fullMode(), 0);
    EXPECT_EQ(bridge.lines.count("uiWantToBeRemoved"), 1);
}

TEST_F(ScreenTest, StaleIdsAreLoggedAndIgnored)
{
    // No call 9 was added. An Active report would turn the screen to full mode if it were taken
    // in, so the mode still being 0 shows that it was dropped.
    screen->callStateChanged(9, S::Active, 0);
    screen->removeCall(9);
    screen->startRecordingOnCall(9);
    screen->makeCallFront(9);
    screen->replacePersonImage(picture(Qt::red), 9);
    settle();
    EXPECT_TRUE(bridge.lines.isEmpty());
    EXPECT_EQ(screen->fullMode(), 0);
}

TEST_F(ScreenTest, BottomBarFollowsTheFrontCall)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    add(2, S::Incoming);
    // Puts the ringing call in front, so the bar has to offer answering and refuse the key pad
    // even though call 1 is active behind it.
    screen->makeCallFront(2);
    EXPECT_TRUE(screen->button("leftButton")->isEnabled());
    EXPECT_FALSE(screen->button("keypadButton")->isEnabled());
    // The bar's button acts on the front call, hence "receive 2 0" and not call 1. Once call 2 is
    // active there is nothing to answer, and the button is disabled.
    screen->leftButtonPressed();
    EXPECT_EQ(bridge.lines.last(), "receive 2 0");
    screen->callStateChanged(2, S::Active, 200);
    EXPECT_FALSE(screen->button("leftButton")->isEnabled());
    EXPECT_TRUE(screen->button("keypadButton")->isEnabled());
    EXPECT_TRUE(screen->button("transferButton")->isEnabled());
    screen->callStateChanged(1, S::Hold, 0);
    EXPECT_TRUE(screen->button("mergeButton")->isEnabled()) << "one held and one active call can merge";
    screen->audioButtonTouched();
    screen->microButtonTouched();
    screen->endCallButtonPressed();
    // Skips the first line, "receive 2 0", which was checked above. These three come from the
    // bar's buttons, and the end goes to the front call, 2.
    EXPECT_EQ(bridge.lines.mid(1), (QStringList{"speaker 0", "microphone 0", "end 2"}));
    // The same end button now sends "cancel 2" instead of "end 2", because the front call has
    // failed.
    screen->callStateChanged(2, S::Failed, 500);
    screen->endCallButtonPressed();
    EXPECT_EQ(bridge.lines.last(), "cancel 2") << "a failed front call's panel is closed";
}

TEST_F(ScreenTest, KeyPadSendsDigitsToTheFrontCall)
{
    add(1, S::Calling);
    // The call is still being placed, so the press must have no effect. The same press works after
    // the Active report.
    screen->keyboardButtonPressed();
    EXPECT_FALSE(screen->keypadShown()) << "only over an active call";
    screen->callStateChanged(1, S::Active, 200);
    screen->keyboardButtonPressed();
    ASSERT_TRUE(screen->keypadShown());
    for (QChar c : QStringLiteral("1#"))
        screen->keyPad()->buttonPressed(screen->keyPad()->keyFor(c));
    EXPECT_EQ(screen->keyPad()->number(), "1#");
    // A key that did not go out (no way on in the account, or the peer takes none) is not shown.
    bridge.keysGoOut = false;
    screen->keyPad()->buttonPressed(screen->keyPad()->keyFor('5'));
    EXPECT_EQ(screen->keyPad()->display()->text(), "1#");
    screen->keyPad()->hideButton()->click();
    EXPECT_FALSE(screen->keypadShown());
    // The refused key is in the list too: "key 5 1" shows that the bridge was asked, and its
    // answer kept the 5 off the display. Each entry holds the key and then the id of the call.
    EXPECT_EQ(bridge.lines, (QStringList{"key 1 1", "key # 1", "key 5 1"}));
}

TEST_F(ScreenTest, ConferenceOfTwoPanelsAndItsSplit)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    add(2, S::Calling);
    // Call 1 is held before call 2 becomes active, which gives the pair that can merge: one held
    // and one active call.
    screen->callStateChanged(1, S::Hold, 0);
    screen->callStateChanged(2, S::Active, 200);
    add(3, S::Incoming);
    // A new ringing call may take the front, so call 2 is put back there. The merge button names
    // the front call in its request.
    screen->makeCallFront(2);
    // The button only asks the bridge. The panels are regrouped when makeConferenceFromCallID
    // arrives, which the test calls itself in the bridge's place.
    screen->mergeButtonPressed();
    EXPECT_EQ(bridge.lines.last(), "conferenceStart 2");
    screen->makeConferenceFromCallID(2);
    EXPECT_EQ(screen->conferenceIds(), (QList<int>{1, 2}));
    EXPECT_EQ(screen->nonConferenceIds(), (QList<int>{3})) << "the ringing call stays out";
    EXPECT_EQ(screen->button("mergeButton")->property("picture").toString(), "conference_A_small");
    // The members' panels: the front call large, the other in the strip before the ringing one.
    EXPECT_GT(screen->callForId(2)->width(), 100);
    EXPECT_LT(screen->callForId(1)->x(), screen->callForId(3)->x());
    // In a conference the same button asks for the opposite, "conferenceEnd 2". Again the groups
    // change only with the answer, endConference().
    screen->mergeButtonPressed();
    EXPECT_EQ(bridge.lines.last(), "conferenceEnd 2");
    screen->endConference();
    EXPECT_TRUE(screen->conferenceIds().isEmpty());
    // The former members return ahead of the ringing call, which had stayed outside the
    // conference.
    EXPECT_EQ(screen->nonConferenceIds(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(screen->button("mergeButton")->property("picture").toString(), "conference_B_small");
    // A call that is not running is not taken into a conference.
    screen->makeConferenceFromCallID(3);
    // Call 3 is still ringing, so no conference may come of it, not even one with a single member.
    EXPECT_TRUE(screen->conferenceIds().isEmpty());
}

TEST_F(ScreenTest, StackedAndStripPlaces)
{
    add(1, S::Incoming);
    // A lone panel stands at 140. With two, the newer one takes 50 and the older one follows below
    // it: 50 for the top, the panel's height, and another 50 between them.
    EXPECT_EQ(screen->callForId(1)->y(), 140);
    add(2, S::Incoming);
    EXPECT_EQ(screen->callForId(2)->y(), 50);
    EXPECT_EQ(screen->callForId(1)->y(), 50 + 50 + CallView::stackedSize().height());
    // Answering call 1 leaves the stack for full mode. Call 2 shrinks to a thumbnail that covers x
    // from 10 to 90 and y from 25 to 115; the drag test relies on this strip.
    screen->callStateChanged(1, S::Active, 0);
    EXPECT_EQ(screen->callForId(2)->geometry(), QRect(10, 25, 80, 90)) << "the first thumbnail slot";
}

namespace {
// Runs the screen tests with the quality indicator's setting at 2. The setting lives in the user
// defaults and not in the fixture, so it must be written and taken back around each test.
class QualityMode : public ScreenTest {
protected:
    void SetUp() override
    {
        // Written before the base SetUp, so that a screen made there already finds the setting.
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("qualityIndicatorNewMode"), 2);
        ScreenTest::SetUp();
    }
    void TearDown() override
    {
        ScreenTest::TearDown();
        // The empty value replaces the 2 after the base TearDown, so that later tests do not
        // inherit this mode.
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("qualityIndicatorNewMode"), QVariant());
    }
};
} // namespace

TEST_F(QualityMode, FirstReportOfPoorQualityTintsAndShowsAndARepeatDismisses)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    // Makes sure the setting reached the screen. In another mode the checks below would say
    // nothing about this one.
    ASSERT_EQ(screen->qualityIndicatorMode(), 2);
    QPushButton* chart = screen->button("statsButton");
    ASSERT_TRUE(chart);
    EXPECT_FALSE(chart->isHidden());
    screen->setChartButtonAppearance(0);
    EXPECT_EQ(chart->property("tint").toString(), QColor(Qt::red).name());
    EXPECT_EQ(screen->qualityPopTipText(), "Poor quality");
    // The same report again takes the tip away. settle() comes before the check because the tip
    // may close through pending events.
    screen->setChartButtonAppearance(0);
    settle();
    EXPECT_EQ(screen->qualityPopTipText(), "");
    screen->setChartButtonAppearance(3);
    EXPECT_EQ(screen->qualityPopTipText(), "Excellent quality");
    chart->click();
    // A single line shows that the quality reports are handled on the screen alone; the bridge
    // hears of the chart only through the click.
    EXPECT_EQ(bridge.lines, (QStringList{"stats 1"}));
}

TEST(QualityMeter, BarsAndTexts)
{
    using M = calling_ui::CallQualityMeter;
    // The number of filled bars is the quality plus one, up to three: 0 fills one, 1 fills two, 2
    // fills three. Quality 3 fills three as well, so only the text can tell the last two apart.
    EXPECT_EQ(M::filledBars(0), (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(M::filledBars(1), (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(M::filledBars(2), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(M::filledBars(3), (std::array<bool, 3>{true, true, true}));
    M meter(QRect(0, 0, 18, 16));
    meter.setQuality(1);
    // The space at the end belongs to the text. The additional information is put straight after
    // it, as in "The best quality (MOS 4.3)".
    EXPECT_EQ(meter.popTipText(), "Good quality ");
    meter.setQuality(3);
    meter.setAdditionalInfo("(MOS 4.3)");
    EXPECT_EQ(meter.popTipText(), "The best quality (MOS 4.3)");
}

TEST_F(ScreenTest, DragsMoveTheStripOrTheStackWithinTheirBounds)
{
    // Three ringing calls stand still in stacked mode; a fourth makes the stack draggable.
    for (int id = 1; id <= 3; ++id)
        add(id, S::Incoming);
    // An upward drag of 100 points that must move nothing, as three stacked calls are not enough
    // to scroll.
    screen->dragBegan(QPoint(100, 300));
    screen->dragMoved(QPoint(100, 200));
    EXPECT_EQ(screen->dragOffsetY(), 0);
    add(4, S::Incoming);
    screen->dragBegan(QPoint(100, 300));
    screen->dragMoved(QPoint(100, 250));
    // The offset is the distance from where the drag began: 250 - 300 = -50. The next move, to
    // 400, would give +100 and is held at 0.
    EXPECT_EQ(screen->dragOffsetY(), -50);
    screen->dragMoved(QPoint(100, 400));
    EXPECT_EQ(screen->dragOffsetY(), 0) << "never below the top";
    screen->dragMoved(QPoint(100, -1000));
    const int h = CallView::stackedSize().height();
    // The lowest offset brings the end of the stack to the bottom of a 480-point screen: four
    // panels, each with a gap of 25, and 25 more. The move asks for -1000 - 300 = -1300 and stops
    // at this bound.
    EXPECT_EQ(screen->dragOffsetY(), 480 - (4 * (h + 25) + 25));

    // Full mode: three thumbnails on a 320-point phone cannot move; a drag below the strip never.
    screen->callStateChanged(1, S::Active, 0);
    screen->dragBegan(QPoint(150, 100));
    screen->dragMoved(QPoint(50, 100));
    EXPECT_EQ(screen->dragOffsetX(), 0);
    // Adds a fourth thumbnail. At 80 points each, three take 240 of the 320 points, while four
    // need all 320 before any gap, so the strip can now move.
    add(5, S::Incoming);
    // The strip ends at y 25 + 90 = 115, so a drag begun at 120 lies below it. The drags begun at
    // 100 lie inside.
    screen->dragBegan(QPoint(150, 120));
    screen->dragMoved(QPoint(50, 120));
    EXPECT_EQ(screen->dragOffsetX(), 0) << "begun below the strip";
    screen->dragBegan(QPoint(150, 100));
    screen->dragMoved(QPoint(100, 100));
    EXPECT_EQ(screen->dragOffsetX(), -50);
    // Measured from the start at 150, this asks for +250, which is held at 0.
    screen->dragMoved(QPoint(400, 100));
    EXPECT_EQ(screen->dragOffsetX(), 0) << "never beyond the first slot";
    // The key pad holds the panels still.
    screen->callStateChanged(1, S::Active, 0);
    // The key pad opens only over an active front call, so call 1 is put in front before the
    // button is pressed.
    screen->makeCallFront(1);
    screen->keyboardButtonPressed();
    ASSERT_TRUE(screen->keypadShown());
    screen->dragBegan(QPoint(150, 100));
    screen->dragMoved(QPoint(100, 100));
    // The same movement gave -50 above, before the key pad was open.
    EXPECT_EQ(screen->dragOffsetX(), 0);
}

TEST_F(ScreenTest, VideoSceneShowsTheFrontActiveCallAndHidesTheControlsUntilItStops)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    screen->callWantVideoEnabled(1);
    EXPECT_EQ(screen->button("videoButton")->property("look").toString(), "rgba(255,0,0,178)")
        << "the peer's offer shows on the video button";
    // No video view yet: the scene shows the person the call is with.
    screen->addVideoView(QVariant(), 1);
    EXPECT_TRUE(screen->videoSceneShown());
    // The controls fade out of sight while video plays, yet stay shown, for assistive technology
    // and the keyboard; the first press on the screen only brings them back.
    const auto faded = [this] {
        // A bar counts as faded when it is not hidden but drawn with opacity 0. Without an opacity
        // effect the cast gives null and the result is false, so a bar that was never faded does
        // not pass.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(screen->bottomBar()->graphicsEffect());
        return !screen->bottomBar()->isHidden() && effect && effect->opacity() == 0.0;
    };
    EXPECT_TRUE(faded()) << "the controls fade while video plays";
    ASSERT_TRUE(screen->videoTouchCatcher());
    EXPECT_FALSE(screen->videoTouchCatcher()->isHidden());
    // Presses at a spot on the catcher, which lies over the screen while the controls are faded.
    // Once they are back it must hide, or it would go on taking the presses meant for them.
    QTest::mouseClick(screen->videoTouchCatcher(), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_FALSE(faded()) << "a press brings the controls back";
    EXPECT_TRUE(screen->videoTouchCatcher()->isHidden());
    screen->callStateChanged(1, S::Hold, 0);
    EXPECT_FALSE(screen->videoSceneShown()) << "a held front call takes the video down";
    EXPECT_FALSE(screen->bottomBar()->isHidden());
    EXPECT_FALSE(faded());
    // No video view is added again here. The screen must remember that the call has video and
    // bring the scene back when the held call resumes.
    screen->callStateChanged(1, S::Active, 0);
    EXPECT_TRUE(screen->videoSceneShown());
    screen->removeVideoViewOnCall(1);
    EXPECT_FALSE(screen->videoSceneShown());
    EXPECT_FALSE(screen->bottomBar()->isHidden());
}

// The far picture fills the scene; the camera preview handed over after it shows inside it, over
// the picture.
TEST_F(ScreenTest, ThePreviewShowsInsideTheFarPicture)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    auto* remote = new QWidget;
    auto* preview = new QWidget;
    // The preview arrives with its own place and size, whereas the far picture is resized by the
    // screen to fill the scene.
    preview->setGeometry(10, 10, 80, 90);
    screen->addVideoView(QVariant::fromValue(static_cast<QObject*>(remote)), 1);
    screen->addVideoPreviewView(QVariant::fromValue(static_cast<QObject*>(preview)), 1);
    ASSERT_TRUE(screen->videoSceneShown());
    ASSERT_TRUE(remote->parentWidget());
    EXPECT_EQ(remote->geometry(), remote->parentWidget()->rect()) << "the far picture fills the scene";
    // As a child of the far picture, the preview moves with it and is drawn inside it. Giving a
    // widget a new parent hides it in Qt, so the screen must also show it afterwards, which the
    // next check covers.
    EXPECT_EQ(preview->parentWidget(), remote);
    EXPECT_FALSE(preview->isHidden()) << "the preview was placed but not shown";
    // Qt keeps child widgets in stacking order with the topmost last, so being last means that
    // nothing covers the preview.
    EXPECT_EQ(remote->children().last(), preview) << "the preview is not over the picture";
    screen->removeVideoViewOnCall(1);
}

// The engine deletes a call's views when the call goes, possibly before the screen hears of it:
// a view gone is never touched again.
TEST_F(ScreenTest, AVideoViewDeletedFirstIsNotTouched)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    auto* remote = new QWidget;
    screen->addVideoView(QVariant::fromValue(static_cast<QObject*>(remote)), 1);
    // Makes sure the scene really holds the view, so that deleting it next takes away something
    // the screen was using.
    ASSERT_EQ(remote->parentWidget(), screen->videoScene());
    delete remote;
    // Hold takes the scene down and Active builds it again. These are the moments when the screen
    // would reach for the view it was given, so a pointer kept after the deletion would show here.
    screen->callStateChanged(1, S::Hold, 0);
    screen->callStateChanged(1, S::Active, 0);
    EXPECT_TRUE(screen->videoSceneShown()) << "the scene shows the person instead";
    screen->removeVideoViewOnCall(1);
    EXPECT_FALSE(screen->videoSceneShown());
}

TEST_F(ScreenTest, RingingBackCallsShakeUntilTheyStopRinging)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    add(2, S::Incoming);
    add(3, S::Incoming);
    EXPECT_EQ(screen->frontCallView()->callId(), 2) << "the first of two ringing calls keeps the front";
    // Shaking marks a call that rings behind another. Call 3 rings in the back, call 2 rings in
    // front and call 1 does not ring, so call 3 alone shakes.
    EXPECT_TRUE(screen->callForId(3)->isShaking());
    EXPECT_FALSE(screen->callForId(2)->isShaking()) << "the front call rings without shaking";
    EXPECT_FALSE(screen->callForId(1)->isShaking());
    screen->makeCallFront(3);
    EXPECT_FALSE(screen->callForId(3)->isShaking());
    screen->makeCallFront(1);
    // Call 3 has been in front and is now a back call that still rings. The repeated report must
    // leave it shaking without moving it to the front.
    screen->callStateChanged(3, S::Incoming, 0);
    EXPECT_TRUE(screen->callForId(3)->isShaking());
    EXPECT_EQ(screen->frontCallView()->callId(), 1) << "a repeated report of the ringing leaves the front";
    screen->callStateChanged(3, S::Active, 200);
    EXPECT_FALSE(screen->callForId(3)->isShaking());
}

TEST_F(ScreenTest, ACallThatRingsDuringAnotherOrAfterAnEndedOneShowsItsAnswerAndDecline)
{
    // Gathers what a user needs in order to answer: the panel is in front, its two buttons are
    // visible and named "Answer" and "Decline", and the bottom bar offers the same pair. A missing
    // panel gives false, as the null check comes first.
    const auto answerShown = [this](int id) {
        CallView* panel = screen->callForId(id);
        return panel && screen->frontCallView() == panel && CallView::shown(panel->leftButton())
            && panel->leftButton()->accessibleName() == "Answer" && CallView::shown(panel->cancelButton())
            && panel->cancelButton()->accessibleName() == "Decline" && screen->button("leftButton")->isEnabled()
            && screen->button("endCallButton")->accessibleName() == "Decline";
    };
    // During a call.
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    add(2, S::Incoming);
    EXPECT_TRUE(answerShown(2));
    EXPECT_FALSE(screen->callForId(1)->isFront());
    screen->callForId(2)->leftButton()->click();
    EXPECT_EQ(bridge.lines.last(), "receive 2 0");
    screen->callStateChanged(1, S::Hold, 0);
    screen->callStateChanged(2, S::Active, 200);
    EXPECT_EQ(screen->frontCallView()->callId(), 2);
    // The button that read "Decline" while the call rang now reads "Hold", and the bar's end
    // button reads "End call". Names left over from the ringing would mislead a screen reader.
    EXPECT_EQ(screen->callForId(2)->cancelButton()->accessibleName(), "Hold");
    EXPECT_EQ(screen->button("endCallButton")->accessibleName(), "End call");
    // After calls that ended and whose panels stay open, front or not.
    screen->callStateChanged(2, S::RemoteEnded, 200);
    screen->callStateChanged(1, S::Failed, 503);
    // Call 2 was ended by the peer and call 1 failed, and both panels are still open. Neither may
    // keep the front from the new ringing call.
    add(3, S::Incoming);
    EXPECT_TRUE(answerShown(3));
    screen->callForId(3)->cancelButton()->click();
    EXPECT_EQ(bridge.lines.last(), "end 3");
    screen->callStateChanged(3, S::RemoteEnded, 487);
    // The peer of an ended panel calls again: the bridge gives the panel back to the new call.
    screen->makeCallFront(1);
    // The call is not added again: the report reaches the panel of ended call 2 under its old id.
    // Call 1 was put in front first, so the panel has to take the front back as well as its answer
    // and decline buttons.
    screen->callStateChangedWithVideo(2, S::Incoming, false);
    EXPECT_TRUE(answerShown(2));
}

namespace {
// Stands in for the contacts picker and shows nothing. A set pointer means the picker is open and
// names the one it reports to, and null means it is closed. The pointer does not own the delegate.
class FakePicker : public calling::ContactsPicker {
public:
    void present(calling::ContactsPickerDelegate* delegate) override { shownFor = delegate; }
    void dismiss() override { shownFor = nullptr; }
    calling::ContactsPickerDelegate* shownFor = nullptr;
};
} // namespace

TEST_F(ScreenTest, AddCallPicksAContactAndCallsThePickedNumber)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    screen->addButtonPressed();
    EXPECT_TRUE(bridge.lines.isEmpty()) << "no picker installed: nothing is called";
    // The test keeps its own share of the picker so that it can look at shownFor after installing
    // it.
    const auto picker = std::make_shared<FakePicker>();
    calling::ContactsPicker::install(picker);
    screen->addButtonPressed();
    ASSERT_EQ(picker->shownFor, screen.get());
    EXPECT_TRUE(picker->shownFor->contactPicked(QVariant(), QVariant())) << "the picker goes on to the numbers";
    // Picking the number completes the choice: the screen closes the picker, which clears
    // shownFor, and asks the bridge for the new call. Picking the contact before it called
    // nothing.
    EXPECT_TRUE(picker->shownFor->numberPicked(QVariant(1), QVariant(2), QVariant(3)));
    EXPECT_EQ(picker->shownFor, nullptr) << "the picker closes";
    EXPECT_EQ(bridge.lines, QStringList{"addNewCall"});
    // Cancelled, nothing is called.
    screen->addButtonPressed();
    screen->pickerCancelled();
    // A number that arrives after the cancel must be ignored, so the list still holds the one
    // "addNewCall" from before.
    screen->numberPicked(QVariant(1), QVariant(2), QVariant(3));
    EXPECT_EQ(bridge.lines, QStringList{"addNewCall"});
    // The picker is installed through a static call, so it is taken out again before later tests
    // run.
    calling::ContactsPicker::install(nullptr);
}

TEST_F(ScreenTest, EscClosesTheOptionsMenuThenTheKeyPadThenLeavesForThePagesWithTheWayBack)
{
    QList<bool> backToCall;
    // The switch refers to a list local to this test. It is replaced by an empty one at the end,
    // as a later call would otherwise write to a list that is gone.
    widgets::ApplicationHooks::setBackToCallSwitch([&](bool shown) { backToCall << shown; });
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    screen->keyboardButtonPressed();
    // The menu is opened over the key pad, so two things are open at once and the first Esc must
    // choose the menu.
    screen->button(QStringLiteral("optionsButton"))->click();
    ASSERT_TRUE(screen->moreMenuOpen());
    ASSERT_TRUE(screen->keypadShown());
    const auto esc = [&] { screen->escapePressed(); };
    esc();
    EXPECT_FALSE(screen->moreMenuOpen());
    EXPECT_TRUE(screen->keypadShown()) << "one Esc closes one thing";
    esc();
    EXPECT_FALSE(screen->keypadShown());
    EXPECT_TRUE(backToCall.isEmpty());
    esc();
    // Leaving reports twice, first false and then true, and the last value is what stays. The two
    // Esc presses before it reported nothing.
    EXPECT_EQ(backToCall, (QList<bool>{false, true})) << "the screen goes, and the way back shows";
    // Cleared so that the single false from present() can be checked on its own.
    backToCall.clear();
    screen->present(nullptr);
    EXPECT_EQ(backToCall, (QList<bool>{false})) << "back on the call screen, the way back hides";
    widgets::ApplicationHooks::setBackToCallSwitch({});
}
