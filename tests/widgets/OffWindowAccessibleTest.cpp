// Controls slid out of their screen read as invisible to assistive technology, and as Qt reads
// them once they are back.
#include "widgets/OffWindowAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Moves a bar that holds a button around a marked window and asks the button's accessible
// interface after each move. The button never moves within its bar, so the answer has to come from
// the widgets that hold it.
TEST(OffWindowAccessible, ACutOffControlIsInvisibleUntilItSlidesIn)
{
    auto root = std::make_unique<QWidget>();
    root->resize(320, 480);
    widgets::reportOffWindowAsHidden(root.get());
    auto* bar = new QWidget(root.get());
    bar->setGeometry(0, 480, 320, 60);
    auto* end = new QPushButton(QStringLiteral("End call"), bar);
    end->setGeometry(10, 10, 40, 40);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // Fetched once and asked again after each move, so its state must be worked out at the time of
    // asking. Qt keeps and frees the interface, so the test does not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(end);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "End call");
    struct Case {
        QPoint barAt;
        bool invisible;
    };
    // The window is 320 by 480 and the button sits at (10, 10) in the bar, 40 by 40. With the bar
    // at y 450 it covers y 460 to 500, so 20 pixels are in sight. At x -300 it covers -290 to -250
    // and is wholly outside, though the bar still shows. At x -40 it covers -30 to 10, and those
    // 10 pixels make it visible.
    const Case cases[] = {
        {{0, 480}, true}, // below the screen's edge
        {{0, 450}, false}, // half in: a user sees it
        {{0, 420}, false},   {{-320, 420}, true}, // beside the screen
        {{-300, 420}, true}, // the bar in sight, its button still beside
        {{-40, 420}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("bar at %1,%2").arg(c.barAt.x()).arg(c.barAt.y()).toStdString());
        bar->move(c.barAt);
        EXPECT_EQ(widgets::cutOffByHolders(end), c.invisible);
        EXPECT_EQ(face->state().invisible, c.invisible);
        EXPECT_EQ(face->state().offscreen, c.invisible);
    }
    // Pressed through its interface as Qt's own.
    int pressed = 0;
    QObject::connect(end, &QPushButton::clicked, [&pressed] { ++pressed; });
    // Qt answers this action with an animated click, so the clicked signal comes a little later
    // and is waited for.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed == 1; }, 5000));
}

TEST(OffWindowAccessible, TabPassesOverCutOffControls)
{
    auto root = std::make_unique<QWidget>();
    root->resize(320, 480);
    widgets::reportOffWindowAsHidden(root.get());
    // The buttons are made in the order first, end, last, and Qt's Tab order follows the order of
    // making. Tab from `first` would therefore land on `end` if nothing skipped it.
    auto* first = new QPushButton(QStringLiteral("Hold"), root.get());
    first->setGeometry(10, 10, 40, 40);
    auto* bar = new QWidget(root.get());
    bar->setGeometry(0, 480, 320, 60);
    auto* end = new QPushButton(QStringLiteral("End call"), bar);
    end->setGeometry(10, 10, 40, 40);
    auto* last = new QPushButton(QStringLiteral("Mute"), root.get());
    last->setGeometry(60, 10, 40, 40);
    for (QPushButton* button : {first, end, last})
        button->setFocusPolicy(Qt::TabFocus);
    root->show();
    // Being exposed is not enough here: a widget has the keyboard focus only while its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    struct Case {
        QPoint barAt;
        Qt::Key key;
        QPushButton* from;
        QPushButton* to;
    };
    const Case cases[] = {
        {{0, 480}, Qt::Key_Tab, first, last}, // the bar waits below the edge
        {{0, 480}, Qt::Key_Backtab, last, first}, // and backwards
        {{0, 420}, Qt::Key_Tab, first, end}, // slid in: Tab reaches it
        {{0, 420}, Qt::Key_Backtab, last, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("bar at %1 from %2").arg(c.barAt.y()).arg(c.from->text()).toStdString());
        bar->move(c.barAt);
        // Each case sets its own starting point, so it does not depend on where the previous one
        // left the focus.
        c.from->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&c] { return c.from->hasFocus(); }, 5000));
        QTest::keyClick(QApplication::focusWidget(), c.key);
        // Waiting runs the event loop, so a focus that is passed on only after the key event still
        // counts.
        EXPECT_TRUE(QTest::qWaitFor([&c] { return c.to->hasFocus(); }, 5000))
            << "focus on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "");
    }
}

// A marked layer hides what lies under it from assistive technology and from Tab, but only while
// it is visible, above the panel and large enough. Later children of a window lie on top, so the
// order here from the bottom is panel, layer, `end`.
TEST(OffWindowAccessible, WhatALayerCoversIsOutOfSightUntilTheLayerGoes)
{
    auto root = std::make_unique<QWidget>();
    root->resize(320, 480);
    widgets::reportOffWindowAsHidden(root.get());
    auto* panel = new QWidget(root.get());
    panel->setGeometry(root->rect());
    auto* hold = new QPushButton(QStringLiteral("Hold"), panel);
    hold->setGeometry(10, 10, 40, 40);
    auto* layer = new QWidget(root.get());
    layer->setGeometry(root->rect());
    widgets::setCoversSiblings(layer, true);
    auto* key = new QPushButton(QStringLiteral("1"), layer);
    key->setGeometry(10, 100, 40, 40);
    // Raised over the layer, a bar stays in sight.
    auto* end = new QPushButton(QStringLiteral("End call"), root.get());
    end->setGeometry(10, 420, 40, 40);
    for (QPushButton* button : {hold, key, end})
        button->setFocusPolicy(Qt::TabFocus);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    QAccessibleInterface* holdFace = QAccessible::queryAccessibleInterface(hold);
    QAccessibleInterface* endFace = QAccessible::queryAccessibleInterface(end);
    struct Case {
        const char* name;
        std::function<void()> make;
        bool covered;
    };
    // The cases build on each other and must keep their order. The shrunk layer, 240 high, still
    // lies over Hold but no longer fills the panel, and so it covers nothing. Raising the panel
    // puts it over `end` too, yet `end` stays in sight because the panel is not marked as
    // covering. Deleting the layer deletes `key` with it, so that case has to be last and may not
    // expect focus on `key`.
    const Case cases[] = {
        {"layer up", [] {}, true},
        {"layer shrunk", [layer] { layer->setGeometry(0, 0, 320, 240); }, false},
        {"layer back", [layer, &root] { layer->setGeometry(root->rect()); }, true},
        {"layer hidden", [layer] { layer->hide(); }, false},
        {"layer shown", [layer] { layer->show(); }, true},
        {"panel raised over it", [panel] { panel->raise(); }, false},
        {"layer raised again",
         [layer, end] {
             // This puts the layer over `end` as well, so `end` has to be raised after it or it
             // would be covered too.
             layer->raise();
             end->raise();
         },
         true},
        {"layer deleted", [layer] { delete layer; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(holdFace->state().invisible, c.covered);
        EXPECT_FALSE(endFace->state().invisible);
        end->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([end] { return end->hasFocus(); }, 5000));
        // `end` is last in the Tab order, so Tab wraps round to Hold, the first. When Hold is
        // covered the next one is `key`, on the layer itself.
        QTest::keyClick(end, Qt::Key_Tab);
        // Covered, Tab passes over Hold.
        QPushButton* next = c.covered ? key : hold;
        EXPECT_TRUE(QTest::qWaitFor([next] { return next->hasFocus(); }, 5000))
            << "focus on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "");
        EXPECT_FALSE(c.covered && hold->hasFocus());
    }
}

// The window is not marked with reportOffWindowAsHidden, so a button at y 200 in a window 100 high
// is still not reported as invisible. The changed reading must stay limited to marked windows.
TEST(OffWindowAccessible, ControlsOfUnmarkedScreensKeepQtsReading)
{
    auto root = std::make_unique<QWidget>();
    root->resize(100, 100);
    auto* away = new QPushButton(QStringLiteral("Away"), root.get());
    away->setGeometry(0, 200, 40, 40);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(away)->state().invisible);
}

} // namespace
