/*
 * Checks two menus with the same item and badge operations, one laid out as a grid of tiles and
 * the other as table rows. Badges are set by item text and summed per menu, and a tab bar object
 * turns these sums into badge texts for its tabs and its "more" entry. Taps reach both a hook that
 * the controller subclass overrides and the item's own target. The customizer in ApplicationHooks
 * is shared state, so the fixture resets it after each test.
 */
#include "ShellTestSupport.h"

#include "widgets/ApplicationHooks.h"
#include "widgets/ItemBadge.h"
#include "widgets/TabBarBadges.h"
#include "widgets/UIListViewController.h"
#include "widgets/UIPlateButton.h"
#include "widgets/UITilesItem.h"
#include "widgets/UITilesViewController.h"

#include <QTableWidget>
#include <QTest>

namespace {

// The action is given as the name "open", so the method has to be invokable by name.
class Taps : public QObject {
    Q_OBJECT
public:
    QStringList titles;
    Q_INVOKABLE void open(const QString& title) { titles << title; }
};

// The tests never register the hook; deriving from the interface and overriding the method is
// enough for taps to reach it.
class HookedTiles : public widgets::UITilesViewController, public widgets::UIItemsViewListItemHook {
public:
    QStringList hooked;
    void onActionForItemWithText(const QString& title) override { hooked << title; }
};

class HookedList : public widgets::UIListViewController, public widgets::UIItemsViewListItemHook {
public:
    QStringList hooked;
    void onActionForItemWithText(const QString& title) override { hooked << title; }
};

class UITilesViewControllerTest : public shell_testing::ShellTest {
protected:
    void TearDown() override
    {
        // The list test installs a customizer that captures a local counter by reference; left in
        // place, it would refer to a variable that is gone.
        widgets::ApplicationHooks::reset();
        ShellTest::TearDown();
    }
};

TEST_F(UITilesViewControllerTest, TheGridGrowsAndTilesMove)
{
    widgets::UITilesViewController tiles(host.get());
    tiles.setTopFree(20);
    for (int i = 0; i < 4; ++i)
        tiles.addItem(QStringLiteral("t%1").arg(i), {});
    // The left margin is 12, and the top is the same 12 plus the 20 kept free. Tile 3 is in the
    // second column and row: x is 12 + 145.5 + 4.5 = 162 and y is 32 + 165 + 9 = 206.
    EXPECT_EQ(tiles.tileFrame(0), QRectF(12, 32, 145.5, 165));
    EXPECT_EQ(tiles.tileFrame(3), QRectF(162, 206, 145.5, 165));
    EXPECT_EQ(tiles.listItems()[3]->geometry(), tiles.tileFrame(3).toRect());
    struct Step {
        int items, inRow, inColumn;
    };
    // Each count is one more than the grid before it could hold: 2x2 is full at 4, 2x3 at 6, 3x3
    // at 9 and 3x4 at 12. Rows and columns grow in turn.
    for (const Step& s : {Step{5, 2, 3}, Step{7, 3, 3}, Step{10, 3, 4}, Step{13, 4, 4}}) {
        while (tiles.listItems().size() < s.items)
            tiles.addItem(QStringLiteral("t%1").arg(tiles.listItems().size()), {});
        EXPECT_EQ(tiles.inRow(), s.inRow) << s.items;
        EXPECT_EQ(tiles.inColumn(), s.inColumn) << s.items;
        // Growing the grid moves and resizes the earlier tiles too, so all of them are checked,
        // not just the new ones.
        for (int i = 0; i < s.items; ++i)
            EXPECT_EQ(tiles.listItems()[i]->geometry(), tiles.tileFrame(i).toRect()) << s.items << " " << i;
    }
    // 2 per row in 3 rows: sx 1.5, sy 1.
    widgets::UITilesViewController five;
    for (int i = 0; i < 5; ++i)
        five.addItem("x", {});
    // Tile 4 opens the third row, two steps of 110 + 6 = 116 below the margin. In the 2x2 grid the
    // same measures are 1.5 times larger, 165 and 9.
    EXPECT_EQ(five.tileFrame(4), QRectF(12, 12 + 232, 145.5, 110));
    EXPECT_EQ(five.tileFrame(1), QRectF(162, 12, 145.5, 110));
}

TEST_F(UITilesViewControllerTest, BadgesShowCountsUpToPlus99)
{
    widgets::UITilesViewController tiles;
    tiles.addItem("Mail", {});
    tiles.addItem("Chat", {});
    tiles.addItem("Mail", {});
    tiles.setBadgeForText("Mail", 3);
    // Both "Mail" tiles take the badge, so the sum is 3 + 3, while a query by text still answers
    // 3.
    EXPECT_EQ(tiles.allBadges(), 6);
    EXPECT_EQ(tiles.badgeForText("Mail"), 3);
    EXPECT_EQ(tiles.badgeForText("Nobody"), 0);
    struct Case {
        int count;
        QString text;
    };
    widgets::UITilesItem* chat = tiles.listItems()[1];
    // Only the shown text is capped, from 100 on. Ending with 1 leaves the sum at 6 + 1 = 7 for
    // the check below.
    for (const Case& c : {Case{99, "99"}, Case{100, "+99"}, Case{5000, "+99"}, Case{1, "1"}}) {
        tiles.setBadgeForText("Chat", c.count);
        ASSERT_NE(chat->badge(), nullptr);
        EXPECT_EQ(chat->badge()->text(), c.text);
        EXPECT_FALSE(chat->badge()->isHidden());
    }
    EXPECT_EQ(tiles.allBadges(), 7);
    const int m = qMin(chat->button()->width(), chat->button()->height());
    EXPECT_EQ(chat->badge()->geometry(), QRectF(0.55 * m, 0.1 * m, 0.35 * m, 0.35 * m).toRect());
    tiles.setBadgeForText("Chat", 0);
    // A count of 0 hides the tile's badge but keeps the widget.
    EXPECT_TRUE(chat->badge()->isHidden());
    EXPECT_EQ(tiles.allBadges(), 6);
}

TEST_F(UITilesViewControllerTest, TapsCallTheHookThenTheAction)
{
    Taps taps;
    HookedTiles tiles;
    tiles.addItem("Rates", {}, &taps, "open");
    tiles.addItem("Help", {});
    tiles.show();
    QTest::mouseClick(tiles.listItems()[0]->button(), Qt::LeftButton);
    QTest::mouseClick(tiles.listItems()[1]->button(), Qt::LeftButton);
    EXPECT_EQ(tiles.hooked, (QStringList{"Rates", "Help"}));
    EXPECT_EQ(taps.titles, QStringList{"Rates"});
}

TEST_F(UITilesViewControllerTest, PlateButtonLayout)
{
    widgets::UIPlateButton plate(QRect(0, 0, 100, 120));
    EXPECT_EQ(plate.titleLabelFrame(), QRectF(5, 80, 90, 30));
    // The image side is nine tenths of the height left above the 30-pixel title: 0.9 * 90 = 81
    // here and 0.9 * 30 = 27 at height 60. It is centred across the width, as in (100 - 81) / 2 =
    // 9.5.
    EXPECT_EQ(plate.imageViewFrame(), QRectF(9.5, 0, 81, 81));
    plate.resize(100, 60);
    EXPECT_NEAR(plate.imageViewFrame().width(), 27, 1e-4);
    EXPECT_NEAR(plate.imageViewFrame().x(), 36.5, 1e-4);
}

TEST_F(UITilesViewControllerTest, ListRowsBadgesAndTaps)
{
    int styled = 0;
    widgets::ApplicationHooks::setCellCustomizer([&](QTableWidgetItem*, QTableWidget*, int) { ++styled; });
    Taps taps;
    HookedList list;
    list.resize(320, 400);
    list.addItem("Balance", {}, &taps, "open");
    list.addItem("Rates", {});
    list.setBadgeForText("Balance", 100);
    list.setBadgeForText("Rates", 99);
    // The sum uses the real counts, 100 + 99, although the first row shows "+99".
    EXPECT_EQ(list.allBadges(), 199);
    ASSERT_EQ(list.tableView()->rowCount(), 2);
    EXPECT_EQ(list.tableView()->item(0, 0)->text(), "Balance");
    EXPECT_EQ(list.tableView()->rowHeight(0), 45);
    auto* badge = qobject_cast<widgets::ItemBadge*>(list.accessoryView(0));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "+99");
    EXPECT_EQ(qobject_cast<widgets::ItemBadge*>(list.accessoryView(1))->text(), "99");
    list.setBadgeForText("Rates", 0);
    // Unlike a tile, a row loses its accessory view at 0.
    EXPECT_EQ(list.accessoryView(1), nullptr);
    EXPECT_GT(styled, 0);
    list.didSelectRow(0);
    list.didSelectRow(1);
    EXPECT_EQ(list.hooked, (QStringList{"Balance", "Rates"}));
    EXPECT_EQ(taps.titles, QStringList{"Balance"});
    // Choosing a row must not leave it selected.
    EXPECT_TRUE(list.tableView()->selectedItems().isEmpty());
}

TEST_F(UITilesViewControllerTest, TabTotalsAreRecomputedNotAccumulated)
{
    // Declared before the controllers, which are given its address, so it is destroyed after them.
    widgets::TabBarBadges bar;
    bar.setHasMoreItem(true);
    widgets::UITilesViewController inTab;
    widgets::UITilesViewController underMoreA;
    widgets::UIListViewController underMoreB;
    bar.addTab(&inTab);
    // The element type is spelled out because the three pointers differ in type and need
    // converting to the shared base.
    for (auto* menu : std::initializer_list<widgets::UIItemsViewListProtocol*>{&inTab, &underMoreA, &underMoreB})
        menu->addItem("Inbox", {});
    inTab.setTabBarBadges(&bar);
    underMoreA.setTabBarBadges(&bar);
    underMoreB.setTabBarBadges(&bar);

    inTab.setBadgeForText("Inbox", 4);
    EXPECT_EQ(bar.tabBadge(&inTab), "4");
    inTab.setBadgeForText("Inbox", 0);
    EXPECT_TRUE(bar.tabBadge(&inTab).isNull());

    // Neither of these controllers was added as a tab, so their sums go to the "more" badge
    // together: 3 + 5 = 8, then 5 once the first is back at 0.
    underMoreA.setBadgeForText("Inbox", 2);
    underMoreA.setBadgeForText("Inbox", 3); // replaces 2, does not add to it
    underMoreB.setBadgeForText("Inbox", 5);
    EXPECT_EQ(bar.moreBadge(), "8");
    underMoreA.setBadgeForText("Inbox", 0);
    EXPECT_EQ(bar.moreBadge(), "5");
    underMoreB.setBadgeForText("Inbox", 0);
    EXPECT_TRUE(bar.moreBadge().isNull());
}

} // namespace

#include "UITilesViewControllerTest.moc"
