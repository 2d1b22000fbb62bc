// The statistics screen (rows, plotted loss, quality levels, the timer) and the transfer chooser.
#include "ScreenFixture.h"

#include "calling/ui/CallTransferViewController.h"
#include "calling/ui/GraphView.h"
#include "calling/ui/StatsViewController.h"
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "core/Utils.h"
#include "sip/SIP.h"
#include "sip/SipCall.h"
#include "support/LoopWaits.h"
#include "widgets/Keys.h"
#include "widgets/OverlayPresenter.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace calling_ui_test;
using calling_ui::CallTransferViewController;
using calling_ui::StatsViewController;
using S = calling::CallViewState;

namespace {

// Counters are running totals kept as strings, so a test feeds growing figures to stand for
// successive answers of one call. The video entry has sent nothing and its loss has to come out as
// 0. An empty clockRate makes a value that is present but blank.
sip::CallStatsMap answer(int txPkt, int txLoss, const QString& clockRate = QStringLiteral("8 kHz"))
{
    return {{0,
             {{"media_type_str", "audio"},
              {"codec", "PCMU"},
              {"clock_rate", clockRate},
              {"rx_loss", "3"},
              {"tx_pkt", QString::number(txPkt)},
              {"tx_loss", QString::number(txLoss)}}},
            {1, {{"media_type_str", "video"}, {"tx_pkt", "0"}, {"tx_loss", "0"}}}};
}

// Puts one active call with id 1 on the screen and links a controller to that screen directly,
// without watchStats. Tests of the controllers the screen keeps for its calls go through
// watchStats and statsOf instead.
class Stats : public ScreenTest {
protected:
    void SetUp() override
    {
        // Written before anything else is set up, so the mode is in place for whatever reads it
        // while the screen and the controller are built.
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("qualityIndicatorNewMode"), mode);
        ScreenTest::SetUp();
        add(1, S::Calling);
        screen->callStateChanged(1, S::Active, 200);
        call = sip::SipCall::create(engine.get());
        call->setMySipUri(QStringLiteral("sip:alice@127.0.0.1;transport=udp"));
        stats = std::make_unique<StatsViewController>(call);
        stats->linkToCallViewManager(screen.get());
        // The lambda reads the mos member each time it is asked, so a test changes the score
        // between two answers by assigning the field. It captures the fixture, so the controller
        // must not outlive it.
        stats->setMosSource([this](sip::SipCall&) { return mos; });
    }
    void TearDown() override
    {
        // The controller goes first, while the screen it was linked to is still there.
        stats.reset();
        ScreenTest::TearDown();
        // An invalid QVariant takes the place of the mode, so that this test's choice isn't
        // carried over into the next one.
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("qualityIndicatorNewMode"), QVariant());
    }
    // Has to be changed before Stats::SetUp runs, which is the one place where it is copied to the
    // user defaults.
    int mode = 2;
    // High enough for level 3, whose lower bound the tests pin at 4.03.
    float mos = 4.2f;
    // Never started: the calls only need an engine object.
    std::shared_ptr<sip::SIP> engine = std::make_shared<sip::SIP>();
    // The controller doesn't keep the call alive. Tests that pass the call to nobody else can
    // reset this pointer to make the call go away, and then check that late answers are dropped.
    std::shared_ptr<sip::SipCall> call;
    std::unique_ptr<StatsViewController> stats;
};

class StatsModeZero : public Stats {
protected:
    // The order matters: the base SetUp stores the mode, so assigning it afterwards, or in the
    // test body, would leave the default in force.
    void SetUp() override
    {
        mode = 0;
        Stats::SetUp();
    }
};

} // namespace

TEST_F(Stats, EachMediaIsASectionStartingWithTheOwnUriAndOnlyLabelledValuesShow)
{
    // The two missing rows are missing for different reasons: the clock rate has a label but its
    // value is empty here, while rx_loss has a value but shows no row under its own name.
    stats->onInfoReady(answer(500, 5, QString()));
    EXPECT_EQ(stats->sectionTitle(0), "Audio (incoming)");
    EXPECT_EQ(stats->sectionTitle(1), "Video (incoming)");
    const QStringList audio = stats->sectionLines(0);
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(audio.first(), "sip uri = alice@127.0.0.1");
    EXPECT_EQ(audio.at(1), "media stream type = audio");
    EXPECT_TRUE(audio.contains("codec = PCMU"));
    EXPECT_FALSE(audio.join(",").contains("clock rate"));
    EXPECT_FALSE(audio.join(",").contains("rx_loss"));
    EXPECT_EQ(stats->sectionLines(1).first(), "sip uri = alice@127.0.0.1");
}

TEST_F(Stats, TheOwnUriOfAnIncomingCallShowsWithoutItsNameOrBrackets)
{
    // The first form only has the angle brackets. The second adds a display name, a URI parameter
    // inside the brackets and a header parameter after them, and both have to reduce to the same
    // row.
    for (const char* own : {"<sip:alice@127.0.0.1>", "\"Alice\" <sip:alice@127.0.0.1;transport=tcp>;tag=1"}) {
        call->setMySipUri(QString::fromLatin1(own));
        stats->onInfoReady(answer(500, 5, QString()));
        EXPECT_EQ(stats->sectionLines(0).first(), "sip uri = alice@127.0.0.1") << own;
    }
}

TEST_F(Stats, ThePlottedValueIsTheLossOfTheIntervalOverItsPackets)
{
    // A series starts with a 0, so three answers make four values. The first answer is measured
    // from zero, 5 / 500 = 0.01. The second counts only what was added, (30 - 5) / (1000 - 500) =
    // 0.05. The third adds no packets, and the empty interval has to give 0 instead of a division
    // by zero.
    stats->onInfoReady(answer(500, 5));
    stats->onInfoReady(answer(1000, 30));
    stats->onInfoReady(answer(1000, 30));
    const auto& audio = stats->graph()->graphPaths().at(0)->data;
    ASSERT_EQ(audio.size(), 4);
    EXPECT_DOUBLE_EQ(audio.at(1), 0.01);
    EXPECT_DOUBLE_EQ(audio.at(2), 0.05);
    EXPECT_DOUBLE_EQ(audio.at(3), 0.0);
    // A screen reader reads the lines' values, oldest first.
    EXPECT_EQ(stats->graph()->accessibleDescription(),
              "Audio: 0.000 0.010 0.050 0.000; Video: 0.000 0.000 0.000 0.000");
}

TEST_F(Stats, RowsAskedWhenTheScreenAppearsRefillTheTableAlone)
{
    mos = 3.0f;
    stats->onInfoReady(answer(500, 5));
    const qsizetype plotted = stats->graph()->graphPaths().at(0)->data.size();
    // Raised before takeRows so that a quality update would be noticed: 4.2 would turn the line to
    // the top level, and it has to stay at the Poor that 3.0 gave.
    mos = 4.2f;
    stats->takeRows(answer(800, 20, QStringLiteral("16 kHz")));
    EXPECT_TRUE(stats->sectionLines(0).contains("clock rate = 16 kHz"))
        << stats->sectionLines(0).join(", ").toStdString();
    EXPECT_EQ(stats->graph()->graphPaths().at(0)->data.size(), plotted) << "no interval of its own on the graph";
    EXPECT_EQ(stats->qualityText(), "Quality: Poor");
    // The next 10-s answer still covers the whole interval since the one before it.
    stats->onInfoReady(answer(1000, 30));
    EXPECT_DOUBLE_EQ(stats->graph()->graphPaths().at(0)->data.last(), 0.05);
    call.reset();
    stats->takeRows(answer(1200, 40, QStringLiteral("48 kHz")));
    EXPECT_FALSE(stats->sectionLines(0).contains("clock rate = 48 kHz")) << "rows of a call that went";
}

TEST_F(Stats, ARefillKeepsTheRowsTheUserScrolledTo)
{
    stats->show();
    stats->onInfoReady(answer(500, 5));
    QScrollBar* bar = stats->table()->verticalScrollBar();
    // Without an overflow the bar could only stand at 0, and the checks below would hold whatever
    // a refill did.
    ASSERT_GT(bar->maximum(), 0) << "two sections overflow the table";
    EXPECT_FALSE(bar->isHidden()) << "and it shows a scroll bar";
    EXPECT_EQ(stats->table()->focusPolicy(), Qt::StrongFocus) << "the keys scroll it";
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    stats->onInfoReady(answer(600, 6));
    EXPECT_EQ(bar->value(), scrolled);
    stats->takeRows(answer(700, 7));
    EXPECT_EQ(bar->value(), scrolled);
    // A keyboard user moved to the last row: it stays current and in view through the refills.
    QTreeWidget* table = stats->table();
    QTreeWidgetItem* section = table->topLevelItem(table->topLevelItemCount() - 1);
    // NoUpdate makes the row current without selecting it, so the refill has to carry over the
    // current row by itself and can't lean on a selection.
    table->setCurrentItem(section->child(section->childCount() - 1), 0, QItemSelectionModel::NoUpdate);
    table->scrollToBottom();
    ASSERT_EQ(bar->value(), bar->maximum());
    // The text is kept and not the item, because a refill may replace the items and leave an old
    // pointer dangling. For the same reason the current item is asked for again after the refill.
    const QString last = table->currentItem()->text(0);
    stats->onInfoReady(answer(800, 8));
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(stats->table()->currentItem());
    EXPECT_EQ(stats->table()->currentItem()->text(0), last);
}

// The table took the keys before it had a current row, and the user scrolled it with the wheel:
// the refill gives it its first row as the current one and keeps the place scrolled to.
TEST_F(Stats, ARefillOfTheTableThatHoldsTheKeysKeepsThePlace)
{
    QWidget host;
    host.resize(widgets::Environment::keyWindowBounds().size());
    stats->setParent(&host);
    host.show();
    // A widget only reports the focus while its window is the active one, so the host is shown,
    // activated and waited for before the table is given the keys.
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    stats->onInfoReady(answer(500, 5));
    QTreeWidget* table = stats->table();
    table->setFocus(Qt::PopupFocusReason);
    ASSERT_TRUE(table->hasFocus());
    // Cleared after the focus is set, since a Qt item view that takes the focus without a current
    // row picks one itself. This leaves the table focused with no current row.
    table->setCurrentIndex(QModelIndex());
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    stats->takeRows(answer(600, 6));
    // Pending events are run before the position is read, so that a scroll the refill had merely
    // queued would show up here.
    EXPECT_TRUE(testing_support::drainEvents());
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(table->currentItem());
    EXPECT_EQ(table->currentItem()->text(0), stats->sectionTitle(0));
    // Taken out of the host before the host is destroyed. A QWidget deletes its children, and this
    // one already belongs to the fixture's unique_ptr, so it would be deleted twice.
    stats->setParent(nullptr);
}

TEST_F(Stats, EachCallGathersFromItsPanelAndTheIndicatorShowsTheFrontCallsLevel)
{
    add(2, S::Calling);
    // Which call is in front isn't assumed but looked up. As the ids are 1 and 2, 3 - frontId
    // names the other one: 3 - 1 = 2 and 3 - 2 = 1.
    const int frontId = screen->frontCallView() == screen->callForId(1) ? 1 : 2;
    ASSERT_EQ(screen->frontCallView(), screen->callForId(frontId));
    const auto second = sip::SipCall::create(engine.get());
    screen->watchStats(1, call);
    screen->watchStats(2, second);
    StatsViewController* front = screen->statsOf(frontId);
    StatsViewController* other = screen->statsOf(3 - frontId);
    ASSERT_TRUE(front && other && front != other);
    EXPECT_TRUE(front->timerRunning() && other->timerRunning()) << "gathering without being shown";
    // The source set in SetUp belongs to the fixture's own controller. These two were made by the
    // screen, so each gets a score of its own, far enough apart to tell whose level reached the
    // indicator.
    front->setMosSource([](sip::SipCall&) { return 4.2f; });
    other->setMosSource([](sip::SipCall&) { return 3.0f; });

    other->onInfoReady(answer(500, 5));
    EXPECT_EQ(other->qualityText(), "Quality: Poor");
    // The score 3.0 is level 0, so a 0 here could only have come from the call behind.
    EXPECT_NE(screen->callQualityValue(), 0) << "a call behind the front one moved the indicator";
    front->onInfoReady(answer(500, 5));
    EXPECT_EQ(screen->callQualityValue(), 3);
    QPushButton* indicator = screen->button(QStringLiteral("statsButton"));
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->accessibleDescription(), "Excellent quality") << "the string table's words";
}

TEST_F(Stats, TheShownScreenIsTheCallsOwnAndGoesWithItsPanel)
{
    screen->watchStats(1, call);
    // A QPointer turns null when its object is deleted, which lets the test tell a controller that
    // was merely closed from one that was destroyed.
    QPointer<StatsViewController> own = screen->statsOf(1);
    ASSERT_TRUE(own);
    own->onInfoReady(answer(500, 5));
    screen->presentStats(1, call);
    EXPECT_EQ(screen->statsScreen(), own.data());
    // Two values are the starting 0 and the one from the answer above. A controller created anew
    // for showing would have just the first.
    EXPECT_EQ(own->graph()->graphPaths().at(0)->data.size(), 2) << "the value from before it was shown";
    screen->dismissStats();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->timerRunning()) << "still gathering once closed";
    screen->presentStats(1, call);
    EXPECT_EQ(screen->statsScreen(), own.data());
    screen->dismissStats();

    screen->removeCall(1);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->timerRunning());
    EXPECT_EQ(screen->statsOf(1), nullptr);
    // Removing the call stops the timer and forgets the controller at once, but the object itself
    // goes by deferred deletion. No event loop is running here to carry that out, so the test
    // sends those events itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(own);
}

// Shown over the calls, the statistics hold the keys: Tab and Shift+Tab go round them and their
// Close, never to the covered call screen, and closed from the keyboard (Esc, or Space on Close)
// the focus is back on the call screen's control that opened them.
TEST_F(Stats, TheKeysGoRoundTheShownStatisticsAndBackToTheCallsWhenClosed)
{
    QWidget host;
    host.resize(widgets::Environment::keyWindowBounds().size());
    auto presenter = std::make_shared<widgets::OverlayPresenter>(&host);
    // Registered under the key by which the screen finds where to present, so the statistics open
    // as an overlay inside the host window.
    core::Askable::registerConstValue(presenter, widgets::kDorvoViewsInstance.text());
    QWidget* calls = screen->view();
    calls->setParent(&host);
    calls->show();
    screen->watchStats(1, call);
    screen->statsOf(1)->onInfoReady(answer(500, 5));
    QPushButton* opener = screen->button(QStringLiteral("statsButton"));
    ASSERT_TRUE(opener);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(opener->isVisible()) << "the indicator shows with the first answer";

    for (const Qt::Key closing : {Qt::Key_Escape, Qt::Key_Space}) {
        // The control that has the focus when the statistics open is the one that must get it
        // back, so it is focused anew for each way of closing.
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(opener->hasFocus());
        screen->presentStats(1, call);
        StatsViewController* shown = screen->statsScreen();
        ASSERT_TRUE(shown && presenter->top());
        EXPECT_TRUE(shown->table()->hasFocus()) << "the keys go to the opened statistics";
        QSet<QWidget*> round;
        // Eight steps forward and eight back, with the focus checked after each one, so a single
        // stray stop on the covered screen fails. The widgets visited are collected to prove that
        // the table and Close are both on the round.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab})
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget* now = QApplication::focusWidget();
                ASSERT_TRUE(now && presenter->top()->isAncestorOf(now))
                    << "Tab left the statistics for " << (now ? now->objectName().toStdString() : "nothing");
                round << now;
            }
        auto* close = qobject_cast<widgets::PopupWrappingView*>(presenter->top())->closeBtn();
        EXPECT_TRUE(round.contains(close) && round.contains(shown->table()));
        if (closing == Qt::Key_Space) {
            // Walks on with Tab until Close has the focus. Landing on a widget that wasn't on the
            // round ends the walk, and the assertion below then reports it.
            while (QApplication::focusWidget() != close && round.contains(QApplication::focusWidget()))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(close->hasFocus());
        }
        QTest::keyClick(QApplication::focusWidget(), closing);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(presenter->depth(), 0) << "closed with key " << closing;
        EXPECT_TRUE(opener->hasFocus()) << "the focus back on the calls after key " << closing;
    }
    // The view came from the screen and has to outlive the host, which would otherwise delete it
    // as its child.
    calls->setParent(nullptr);
    core::Askable::unregisterKey(widgets::kDorvoViewsInstance);
}

TEST_F(Stats, MosLevelsAndTheirLines)
{
    // The scores stand on either side of two bounds: 3.09 and 3.1 part level 0 from 1, 4.02 and
    // 4.03 part level 2 from 3. Levels 1 and 2 share one text, so only the number tells them
    // apart.
    const struct {
        float mos;
        int level;
        const char* line;
    } cases[] = {{3.09f, 0, "Quality: Poor"},
                 {3.1f, 1, "Quality: Good"},
                 {4.02f, 2, "Quality: Good"},
                 {4.03f, 3, "Quality: Excelent"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mos);
        EXPECT_EQ(StatsViewController::calculateQualityFromMos(c.mos), c.level);
        mos = c.mos;
        // The same totals are fed for each case, so from the second one on the interval is empty
        // and the level can only follow the score.
        stats->onInfoReady(answer(500, 5));
        EXPECT_EQ(stats->qualityText(), c.line);
        EXPECT_EQ(screen->callQualityValue(), c.level);
    }
}

TEST_F(Stats, NoMosDataLeavesTheLineAndTheButtonAlone)
{
    mos = 3.0f;
    stats->onInfoReady(answer(500, 5));
    mos = 0.0f;
    stats->onInfoReady(answer(600, 5));
    EXPECT_EQ(stats->qualityText(), "Quality: Poor");
    EXPECT_EQ(screen->callQualityValue(), 0);
}

TEST_F(StatsModeZero, ModeZeroChangesNeitherTheLineNorTheScreen)
{
    mos = 3.0f;
    stats->onInfoReady(answer(500, 5));
    EXPECT_EQ(stats->qualityText(), "Quality:");
    // The value -1 lies outside the levels 0 to 3, so an untouched indicator can't be taken for a
    // poor call, which is 0.
    EXPECT_EQ(screen->callQualityValue(), -1);
}

TEST_F(Stats, ASeriesHoldsThirteenValuesAtMost)
{
    calling_ui::GraphView graph(QRect(0, 0, 345, 170));
    // Twelve steps along the axis are bounded by thirteen values, hence the 13 below.
    ASSERT_EQ(graph.numberOfPoints(), 12);
    auto path = std::make_shared<calling_ui::GraphPath>();
    graph.addGraphPath(path, Qt::red);
    // With the starting 0 this makes 21 values, of which the newest 13 stay. The last is 0.20 and
    // the first is the 8th added, 20 - 13 + 1 = 8, so 0.08.
    for (int i = 1; i <= 20; ++i)
        graph.addValue(i / 100.0, 0);
    ASSERT_EQ(path->data.size(), 13);
    EXPECT_DOUBLE_EQ(path->data.last(), 0.20);
    EXPECT_DOUBLE_EQ(path->data.first(), 0.08);
    graph.graphButtonTaped(graph.legendButton(0));
    EXPECT_TRUE(path->hidden);
}

TEST_F(Stats, NoRequestsAfterTheTimerIsInvalidatedAndNoAnswerAfterTheCallWent)
{
    stats->invalidateTimer();
    EXPECT_FALSE(stats->timerRunning());
    // An answer already on its way is still shown.
    stats->onInfoReady(answer(100, 1));
    EXPECT_EQ(stats->rows().size(), 2);
    // An empty answer must neither clear the rows nor add to the graph. The checks at the end
    // still find what the answer with 100 packets left.
    stats->onInfoReady({});
    const int before = stats->requestsMade();
    call.reset();
    stats->grabCallInfo();
    EXPECT_EQ(stats->requestsMade(), before);
    stats->onInfoReady(answer(500, 7));
    EXPECT_EQ(stats->rows().value(0).size(), 4) << "the answer after the call went is dropped";
    // The value is 1 / 100 from the last answer that counted. Had the late one been taken, it
    // would be (7 - 1) / (500 - 100) = 0.015.
    EXPECT_DOUBLE_EQ(stats->graph()->graphPaths().at(0)->data.last(), 0.01);
}

namespace {
// The chooser stands alone here, with the fixture's bridge as its delegate. Call 4 isn't on the
// screen: the id is only handed on, and each transfer shows up as a line in bridge.lines.
class Transfer : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        chooser = std::make_unique<CallTransferViewController>();
        chooser->setDelegate(&bridge);
        chooser->setCallId(4);
        chooser->show();
    }
    void TearDown() override
    {
        // The chooser points at the bridge as its delegate, so it goes before the base fixture is
        // torn down.
        chooser.reset();
        ScreenTest::TearDown();
    }
    std::unique_ptr<CallTransferViewController> chooser;
};
} // namespace

TEST_F(Transfer, AnEmptyFieldShakesAndSendsNothing)
{
    chooser->onTransferPressed();
    EXPECT_EQ(chooser->shakes(), 1);
    EXPECT_TRUE(bridge.lines.isEmpty());
}

TEST_F(Transfer, TheTypedTextGoesUnchangedToTheOpenersCall)
{
    // The space and the letters are there on purpose: nothing is filtered or normalised on the
    // way, and the text follows the call id as typed.
    QTest::keyClicks(chooser->phoneField(), "12 ab");
    chooser->onTransferPressed();
    EXPECT_EQ(bridge.lines, QStringList{"transfer 4 12 ab"});
}

TEST_F(Transfer, AKeyAfterAPickReplacesThePickedNumber)
{
    chooser->numberPicked(QVariant("contact"), QVariant("number"), QVariant());
    EXPECT_TRUE(chooser->hasSelection());
    QTest::keyClick(chooser->phoneField(), '5');
    // The replacement may come after the key event, so the test runs the event loop until the
    // field holds the new digit alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser->phoneField()->text() == "5"; }, 5000));
    EXPECT_FALSE(chooser->hasSelection());
    EXPECT_EQ(chooser->phoneField()->text(), "5");
    chooser->onTransferPressed();
    EXPECT_EQ(bridge.lines, QStringList{"transfer 4 5"});
}

TEST_F(Transfer, APickedNumberTransfersToTheContact)
{
    chooser->numberPicked(QVariant("contact"), QVariant("number"), QVariant());
    chooser->onTransferPressed();
    // No text follows the call id, unlike after typing: the transfer goes by the picked contact
    // and not by what the field shows.
    EXPECT_EQ(bridge.lines, QStringList{"transfer 4"});
}

TEST_F(Transfer, ALineBreakIsRefused)
{
    QTest::keyClicks(chooser->phoneField(), "12");
    EXPECT_FALSE(chooser->textFieldShouldChange(2, 0, "3\n4"));
    QTest::keyClick(chooser->phoneField(), Qt::Key_Return);
    EXPECT_EQ(chooser->phoneField()->text(), "12");
    // The same insertion without the line break is accepted, so it was the break that got the
    // other one refused.
    EXPECT_TRUE(chooser->textFieldShouldChange(2, 0, "34"));
}

TEST_F(Transfer, WithoutADelegateItIsAProgrammingError)
{
    // The field is empty too, and the missing delegate is reported all the same instead of being
    // passed over as an empty field.
    chooser->setDelegate(nullptr);
    EXPECT_THROW(chooser->onTransferPressed(), core::ProgrammingError);
}

TEST_F(ScreenTest, TheChooserTransfersTheCallItWasOpenedFor)
{
    add(1, S::Calling);
    screen->callStateChanged(1, S::Active, 200);
    screen->transferButtonPressed();
    auto* chooser = screen->transferChooser();
    ASSERT_NE(chooser, nullptr);
    // A second call comes up and is brought to the front while the chooser is open. The transfer
    // still has to name call 1, so the id is fixed on opening and not looked up when the button is
    // pressed.
    add(2, S::Calling);
    screen->callStateChanged(2, S::Active, 200);
    screen->makeCallFront(2);
    QTest::keyClicks(chooser->phoneField(), "5");
    chooser->onTransferPressed();
    EXPECT_TRUE(bridge.lines.contains("transfer 1 5"));
    settle();
}
