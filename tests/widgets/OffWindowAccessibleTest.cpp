// Controls slid out of their screen read as invisible to assistive technology, and as Qt reads
// them once they are back.
#include "widgets/OffWindowAccessible.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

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
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(end);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "End call");
    struct Case {
        QPoint barAt;
        bool invisible;
    };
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
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed == 1; }, 5000));
}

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
