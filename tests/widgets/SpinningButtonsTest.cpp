/*
 * Drives a menu whose buttons spin out of a centre button onto an arc, and a side menu that slides
 * and lays out its own buttons. makeMenu() builds the spinning menu; spinIn() or a press on the
 * centre button opens it, a touch or spinOut() closes it. A spin can go on after the call returns,
 * so the tests wait until the Done delegate has counted its end before they read final positions.
 * The side menu is checked straight after each call.
 */
#include "ShellTestSupport.h"
#include "WidgetKitTestSupport.h"

#include "core/ProgrammingError.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/ShellImages.h"
#include "widgets/SpinningButtons.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>

using widgets::SpinningButtons;

namespace {

QImage disc(QColor color, int side = 36)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared first. The circle is inset by 1 because
    // half of the pen's width of 2 falls outside it: for side 36 the paint spans 0 to 36.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    return image;
}

struct Done : widgets::SpinningButtonsDelegate {
    int in = 0, out = 0;
    void onSpinInDone(SpinningButtons*) override { ++in; }
    void onSpinOutDone(SpinningButtons*) override { ++out; }
};

// Buttons name their action as text, "copy", which is looked up in the meta-object: hence
// Q_OBJECT, Q_INVOKABLE and the .moc included at the end of the file.
class Actions : public QObject {
    Q_OBJECT
public:
    int copied = 0;
    Q_INVOKABLE void copy() { ++copied; }
};

using shell_testing::PressCounter;

double degrees(double radians) { return radians * 180 / 3.141592654; }

using shell_testing::waitFor;

class SpinningButtonsTest : public shell_testing::ShellTest {
protected:
    // parentView is the view the menu opens over, holder the widget that carries the centre
    // button; for a table they differ, the holder being its viewport. The arc runs from 0 to 235
    // degrees at radius 70.
    std::unique_ptr<SpinningButtons> makeMenu(QWidget* parentView, QWidget* holder, QPoint centre, int count,
                                              std::shared_ptr<Done> done)
    {
        auto menu = std::make_unique<SpinningButtons>(disc(QColor(40, 90, 200), 32), centre.x(), centre.y(), 70);
        menu->setParentView(parentView);
        menu->setStartAngle(0);
        menu->setEndAngle(235);
        menu->setCount(count);
        const QColor colours[] = {QColor(200, 40, 40), QColor(40, 170, 70), QColor(230, 160, 30), QColor(120, 60, 200)};
        for (int i = 0; i < count; ++i)
            menu->setButton(i, &actions, "copy", disc(colours[i % 4]));
        menu->setDelegate(done);
        menu->centerButton()->setParent(holder);
        // QWidget::setParent() hides the widget, so it has to be shown again.
        menu->centerButton()->show();
        return menu;
    }
    Actions actions;
};

TEST_F(SpinningButtonsTest, ThreeButtonsLandAtTheirAnglesAndLeaveAQuarterTurnOn)
{
    QTableWidget table(30, 1, host.get());
    table.setGeometry(0, 0, 320, 480);
    host->show();
    auto done = std::make_shared<Done>();
    auto menu = makeMenu(&table, table.viewport(), QPoint(160, 200), 3, done);
    menu->onCenterButtonPress();
    ASSERT_TRUE(waitFor([&] { return done->in == 1; }));
    EXPECT_EQ(menu->elementCounter(), 3);
    EXPECT_EQ(menu->fixedStartAngle(), 0);
    EXPECT_EQ(menu->fixedEndAngle(), 235);
    // Three buttons split the arc into two equal steps: (235 - 0) / (3 - 1) = 117.5 degrees.
    const double expected[] = {0, 117.5, 235};
    const QPointF centre(menu->width() / 2.0, menu->height() / 2.0);
    for (int i = 0; i < 3; ++i) {
        double start, end;
        bool cw;
        menu->calcSpinInStartAngle(&start, &end, &cw, i);
        EXPECT_TRUE(cw);
        EXPECT_NEAR(degrees(end), expected[i], 1e-6);
        // A spin covers 90 degrees towards growing angles: the middle button comes in from 27.5 to
        // 117.5 and later leaves from there to 207.5.
        EXPECT_NEAR(degrees(start), expected[i] - 90, 1e-6);
        menu->calcSpinOutStartAngle(&start, &end, &cw, i);
        EXPECT_NEAR(degrees(start), expected[i], 1e-6) << i;
        EXPECT_NEAR(degrees(end), expected[i] + 90, 1e-6) << i;
        // Button geometry is relative to the menu, so it is measured from the menu's middle. y
        // grows downwards, so a positive sine lies below the centre. The tolerance takes up the
        // rounding to whole pixels.
        const QPointF landed = QRectF(menu->buttons()[i]->geometry()).center();
        const double a = expected[i] * 3.141592654 / 180;
        EXPECT_NEAR(landed.x(), centre.x() + 70 * std::cos(a), 1.5) << i;
        EXPECT_NEAR(landed.y(), centre.y() + 70 * std::sin(a), 1.5) << i;
    }
    EXPECT_TRUE(menu->spinOutButton()->isVisible());
    saveScreenshot("spinning_menu_open");
    menu->spinOut();
    ASSERT_TRUE(waitFor([&] { return done->out == 1; }));
    // Closing takes both widgets out of the views; the menu object itself lives on in the
    // unique_ptr.
    EXPECT_EQ(menu->parentWidget(), nullptr);
    EXPECT_EQ(menu->centerButton()->parentWidget(), nullptr);
    EXPECT_EQ(menu->elementCounter(), 0);
}

TEST_F(SpinningButtonsTest, ArcTurnsAwayFromTheEdgesOfTheVisibleTable)
{
    struct Case {
        int centreY;
        double start, end;
    };
    // At radius 70 a centre at y 30 would reach up to -40 and one at 440 down to 510, past the
    // table's 0 to 480. Start and end move by different amounts: -40 and -50 near the top, +60 and
    // +30 near the bottom.
    for (const Case& c : {Case{200, 0, 235}, Case{30, -40, 185}, Case{440, 60, 265}}) {
        QTableWidget table(30, 1, host.get());
        table.setGeometry(0, 0, 320, 480);
        host->show();
        auto done = std::make_shared<Done>();
        auto menu = makeMenu(&table, table.viewport(), QPoint(160, c.centreY), 3, done);
        menu->spinIn();
        EXPECT_EQ(menu->fixedStartAngle(), c.start) << c.centreY;
        EXPECT_EQ(menu->fixedEndAngle(), c.end) << c.centreY;
        ASSERT_TRUE(waitFor([&] { return done->in == 1; }));
    }
}

TEST_F(SpinningButtonsTest, AnimatedSpinTakesItsTimeAndLandsTheSame)
{
    widgets::Environment::setAnimationsEnabled(true);
    PressCounter view(host.get());
    view.setGeometry(host->rect());
    host->show();
    auto done = std::make_shared<Done>();
    auto menu = makeMenu(&view, &view, QPoint(160, 240), 3, done);
    QElapsedTimer clock;
    clock.start();
    menu->spinIn();
    EXPECT_EQ(done->in, 0);
    EXPECT_TRUE(menu->isHandled());
    ASSERT_TRUE(waitFor([&] { return done->in == 1; }));
    // Only the shortest time is checked, since a busy machine may stretch the animation.
    EXPECT_GE(clock.elapsed(), 300);
    const QPointF landed = QRectF(menu->buttons()[2]->geometry()).center();
    const double a = 235 * 3.141592654 / 180;
    EXPECT_NEAR(landed.x(), menu->width() / 2.0 + 70 * std::cos(a), 1.5);
    EXPECT_NEAR(landed.y(), menu->height() / 2.0 + 70 * std::sin(a), 1.5);
    menu->spinOut();
    ASSERT_TRUE(waitFor([&] { return done->out == 1; }));
}

TEST_F(SpinningButtonsTest, ALoneButtonGoesToTheStartAngle)
{
    PressCounter view(host.get());
    view.setGeometry(host->rect());
    host->show();
    auto done = std::make_shared<Done>();
    auto menu = makeMenu(&view, &view, QPoint(160, 240), 1, done);
    menu->setStartAngle(30);
    menu->spinIn();
    ASSERT_TRUE(waitFor([&] { return done->in == 1; }));
    double start, end;
    bool cw;
    menu->calcSpinInStartAngle(&start, &end, &cw, 0);
    // Splitting the arc by count - 1 would divide by zero for one button and could give NaN. The
    // button takes the start angle, 30, and the end angle of 235 from makeMenu() plays no part.
    EXPECT_FALSE(std::isnan(end));
    EXPECT_NEAR(degrees(end), 30, 1e-6);
    const QPointF landed = QRectF(menu->buttons()[0]->geometry()).center();
    EXPECT_NEAR(landed.x(), menu->width() / 2.0 + 70 * std::cos(30 * 3.141592654 / 180), 1.5);
}

TEST_F(SpinningButtonsTest, TouchesWhileOpen)
{
    PressCounter view(host.get());
    view.setGeometry(host->rect());
    host->show();
    auto done = std::make_shared<Done>();
    auto menu = makeMenu(&view, &view, QPoint(160, 240), 3, done);
    menu->onCenterButtonPress();
    ASSERT_TRUE(waitFor([&] { return done->in == 1; }));

    // The empty part of the circle belongs to the view below; the menu stays open.
    const QPoint empty = menu->mapTo(&view, QPoint(menu->width() / 2 - 45, menu->height() / 2 - 20));
    // The point is about 49 from the centre, inside the radius of 70, at some 204 degrees and so
    // between the buttons at 117.5 and 235. This makes sure that no button covers it.
    ASSERT_EQ(menu->childAt(menu->mapFrom(&view, empty)), nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, empty);
    EXPECT_EQ(view.presses, 1);
    EXPECT_FALSE(menu->isHandled());

    // A menu button runs its action and closes the menu.
    QPushButton* first = menu->buttons()[0];
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(actions.copied, 1);
    EXPECT_TRUE(menu->isHandled());
    ASSERT_TRUE(waitFor([&] { return done->out == 1; }));

    // Open again: a touch elsewhere only closes; a second touch during the animation starts nothing.
    menu->rebuildCenterButton();
    menu->centerButton()->setParent(&view);
    menu->centerButton()->show();
    menu->spinIn();
    ASSERT_TRUE(waitFor([&] { return done->in == 2; }));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // Still the one press from the empty part: the touch that closes the menu is kept from the
    // view.
    EXPECT_EQ(view.presses, 1);
    EXPECT_TRUE(menu->isHandled());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(view.presses, 1);
    ASSERT_TRUE(waitFor([&] { return done->out == 2; }));
    // Gives a second closing, had one been started, the time to report itself before the count is
    // read.
    QTest::qWait(50);
    EXPECT_EQ(done->out, 2);
    EXPECT_EQ(actions.copied, 1);
}

TEST_F(SpinningButtonsTest, ProgrammingErrors)
{
    PressCounter view(host.get());
    auto done = std::make_shared<Done>();
    SpinningButtons noParent(disc(Qt::blue), 100, 100, 50);
    noParent.setStartAngle(0);
    noParent.setEndAngle(90);
    EXPECT_THROW(noParent.spinIn(), core::ProgrammingError);
    EXPECT_THROW(noParent.onCenterButtonPress(), core::ProgrammingError);
    SpinningButtons sameAngles(disc(Qt::blue), 100, 100, 50);
    sameAngles.setParentView(&view);
    // Neither angle has been set, and the exact message shows which check threw.
    try {
        sameAngles.spinIn();
        FAIL();
    } catch (const core::ProgrammingError& e) {
        EXPECT_EQ(e.message(), "It looks like you didn't set angles properties!");
    }
    auto menu = makeMenu(&view, &view, QPoint(100, 100), 2, done);
    menu->spinIn();
    EXPECT_THROW(menu->setCount(1), core::ProgrammingError);
    ASSERT_TRUE(waitFor([&] { return done->in == 1; }));
    EXPECT_THROW(menu->spinIn(), core::ProgrammingError);
}

TEST_F(SpinningButtonsTest, SetCountKeepsTheFirstButtons)
{
    SpinningButtons menu(disc(Qt::blue), 100, 100, 50);
    menu.setCount(5);
    // A copy of the pointers; the last three may dangle after setCount(2), so only the first two
    // are compared.
    QList<QPushButton*> before = menu.buttons();
    menu.setCount(2);
    ASSERT_EQ(menu.buttons().size(), 2);
    EXPECT_EQ(menu.buttons()[0], before[0]);
    EXPECT_EQ(menu.buttons()[1], before[1]);
    EXPECT_EQ(menu.centerButton()->geometry(), QRect(82, 82, 36, 36));
}

TEST_F(SpinningButtonsTest, SideMenuSlidesByItsDirection)
{
    struct Case {
        int direction;
        int shownX;
    };
    // The menu is 100 wide and 40 high: directions 1 and 2 shift x by the width, 0 and 3 by the
    // height, and 7, which is none of these, not at all.
    for (const Case& c : {Case{0, 40}, Case{1, 100}, Case{2, -100}, Case{3, -40}, Case{7, 0}}) {
        widgets::AnimatedSideMenu menu(QRect(0, 100, 100, 40));
        menu.setDirection(c.direction);
        menu.setAnimationView(host.get());
        EXPECT_TRUE(menu.isHidden());
        menu.show(true);
        EXPECT_EQ(menu.x(), c.shownX) << c.direction;
        EXPECT_TRUE(menu.isShown());
        menu.show(true);
        EXPECT_EQ(menu.x(), c.shownX) << "shown twice";
        menu.show(false);
        EXPECT_EQ(menu.x(), 0);
        EXPECT_TRUE(menu.isHidden());
        menu.show(false);
        EXPECT_EQ(menu.x(), 0) << "hidden twice";
    }
}

TEST_F(SpinningButtonsTest, SideMenuLaysOutItsButtons)
{
    widgets::AnimatedSideMenu row(QRect(0, 0, 0, 52));
    EXPECT_EQ(row.addButton(nullptr), 0);
    EXPECT_EQ(row.addButton(nullptr), 1);
    EXPECT_EQ(row.addButton(new QPushButton), 2);
    // Gaps of 10 and buttons of 32 give a step of 42, so x is 10, 52 and 94. The width ends with
    // the last button, 94 + 32 = 126, with no gap after it.
    EXPECT_EQ(row.buttons()[0]->geometry(), QRect(10, 10, 32, 32));
    EXPECT_EQ(row.buttons()[1]->geometry(), QRect(52, 10, 32, 32));
    EXPECT_EQ(row.buttons()[2]->geometry(), QRect(94, 10, 32, 32));
    EXPECT_EQ(row.width(), 126);
    row.hideButtonAtIndex(true, 1);
    EXPECT_EQ(row.buttons()[2]->geometry(), QRect(52, 10, 32, 32));
    // The row is never shown, so isVisible() would be false for its other buttons too;
    // isVisibleTo() tells whether this one was hidden itself.
    EXPECT_FALSE(row.buttons()[1]->isVisibleTo(&row));
    row.removeButtonAtIndex(0);
    ASSERT_EQ(row.buttons().size(), 2);
    // The hidden button is now first in the list but takes no space, so the one after it moves to
    // the first place.
    EXPECT_EQ(row.buttons()[1]->geometry(), QRect(10, 10, 32, 32));
    row.removeButtonAtIndex(9); // not held: ignored
    EXPECT_EQ(row.buttons().size(), 2);

    widgets::AnimatedSideMenu column(QRect(0, 0, 52, 0), 10, 1, 10, 32);
    column.addButton(nullptr);
    column.addButton(nullptr);
    EXPECT_EQ(column.buttons()[1]->geometry(), QRect(10, 52, 32, 32));
}

} // namespace

#include "SpinningButtonsTest.moc"
