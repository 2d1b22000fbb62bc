/*
 * Checks a popup menu and a hint bubble. The menu measures its labels as they are added, shows
 * them in a popover by an anchor rectangle, and on a choice hides first and runs the item's action
 * later from the event loop, so the tests wait for the result. An item without an action goes to
 * the default delegate. The hint reports its button to a delegate and can store its dismissal
 * under a key in the user defaults.
 */
#include "ShellTestSupport.h"

#include "platform/UserDefaults.h"
#include "widgets/HintViewController.h"
#include "widgets/PopupContentViewController.h"
#include "widgets/UIMenuPopup.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using widgets::UIMenuPopup;

namespace {

// Receives an item's action by method name, which is why pick() must be invokable and the class
// needs the moc file included at the end.
class Target : public QObject {
    Q_OBJECT
public:
    QStringList got;
    Q_INVOKABLE void pick(const QString& label) { got << label; }
};

struct Captions : widgets::UIMenuPopupDelegate {
    QStringList got;
    void onPopupMenuItemWithCaption(const QString& caption) override { got << caption; }
};

// A label whose width in the measuring font lies in [low, high).
QString labelMeasuring(const QFont& font, double low, double high)
{
    QString text;
    // Stops at the first width that is not below `low`, so it overshoots by less than one letter.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    while (QFontMetricsF(font).horizontalAdvance(text) < low)
        text += QLatin1Char('m');
    EXPECT_LT(QFontMetricsF(font).horizontalAdvance(text), high + 40);
    return text;
}

class UIMenuPopupTest : public shell_testing::ShellTest {};

TEST_F(UIMenuPopupTest, RowsAreMeasuredAndCappedAt250)
{
    UIMenuPopup menu(host.get(), QRect(100, 40, 40, 20));
    EXPECT_TRUE(menu.isHidden());
    EXPECT_EQ(menu.possibleArrowDirections(), 1u);
    EXPECT_EQ(menu.tempFont().pixelSize(), 23);
    const QString shortLabel = labelMeasuring(menu.tempFont(), 100, 130);
    // A row's width is the text width cut to whole pixels plus 12; the second label, at 300 or
    // more, runs into the cap of 250.
    const int shortWidth = int(QFontMetricsF(menu.tempFont()).horizontalAdvance(shortLabel)) + 12;
    menu.addItem(shortLabel, nullptr, nullptr);
    EXPECT_EQ(menu.maxW(), shortWidth);
    menu.addItem(labelMeasuring(menu.tempFont(), 300, 330), nullptr, nullptr);
    EXPECT_EQ(menu.maxW(), 250);
    EXPECT_EQ(menu.controller()->contentSizeForViewInPopover(), QSize(250, 63));

    UIMenuPopup big(host.get(), QRect(), true);
    EXPECT_EQ(big.tempFont().pixelSize(), 32);
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QString label = labelMeasuring(big.tempFont(), 40, 60);
    big.addItem(label, nullptr, nullptr, icon);
    // An icon adds a fixed 48, not its own width of 20.
    EXPECT_EQ(big.maxW(), int(QFontMetricsF(big.tempFont()).horizontalAdvance(label)) + 12 + 48);
    EXPECT_EQ(big.withImages(), 1);
    EXPECT_EQ(big.controller()->contentSizeForViewInPopover().height(), 49);
}

TEST_F(UIMenuPopupTest, RemovingItemsKeepsTheWidth)
{
    UIMenuPopup menu(host.get(), QRect());
    for (const char* label : {"Copy", "Paste", "Copy", "Copy"})
        menu.addItem(label, nullptr, nullptr);
    const int width = menu.maxW();
    EXPECT_EQ(menu.removeItemsWithLabel("Copy"), 3);
    EXPECT_EQ(menu.itemsCount(), 1);
    // Removing items does not measure the rest again; only clearItems() brings the width back to
    // 0.
    EXPECT_EQ(menu.maxW(), width);
    EXPECT_EQ(menu.removeItemsWithLabel("Copy"), 0);
    menu.clearItems();
    EXPECT_EQ(menu.maxW(), 0);
    EXPECT_EQ(menu.itemsCount(), 0);
}

TEST_F(UIMenuPopupTest, ChoosingRunsTheActionAfterHiding)
{
    // Declared before the menu, which is given its address, so it is destroyed after the menu.
    Target target;
    auto captions = std::make_shared<Captions>();
    UIMenuPopup menu(host.get(), QRect(100, 40, 40, 20));
    menu.setDefaultDelegate(captions);
    menu.addItem("Call", "pick", &target);
    menu.addItem("Chat", nullptr, nullptr);
    host->show();
    menu.show();
    QWidget* popover = menu.popoverController();
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(menu.isHidden());
    EXPECT_GE(popover->y(), 60); // below the anchor: the arrow points up at it
    menu.show(); // already shown: nothing new
    EXPECT_EQ(menu.popoverController(), popover);

    // Row 0 has a target, so "Call" goes to pick() and not to the delegate. The menu is already
    // hidden when this returns, while the action is still waiting.
    menu.controller()->didSelectRow(0);
    EXPECT_TRUE(menu.isHidden());
    EXPECT_EQ(menu.popoverController(), nullptr);
    EXPECT_TRUE(target.got.isEmpty()); // after the current event
    EXPECT_TRUE(QTest::qWaitFor([&] { return !target.got.isEmpty(); }, 5000));
    EXPECT_EQ(target.got, QStringList{"Call"});

    menu.showHide();
    EXPECT_FALSE(menu.isHidden());
    // Row 1 has neither target nor method, so its caption goes to the default delegate.
    menu.controller()->didSelectRow(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !captions->got.isEmpty(); }, 5000));
    EXPECT_EQ(captions->got, QStringList{"Chat"});
    menu.hide(); // hidden already: nothing
    EXPECT_TRUE(menu.isHidden());
}

TEST_F(UIMenuPopupTest, AnItemWithoutActionOrDelegateOnlyHides)
{
    UIMenuPopup menu(host.get(), QRect(10, 10, 20, 20));
    menu.addItem("Alone", nullptr, nullptr);
    host->show();
    menu.show();
    // The menu drops its own pointer on hiding; this one turns null only when the widget is really
    // destroyed, which happens later in the event loop.
    const QPointer<QWidget> popover = menu.popoverController();
    menu.controller()->didSelectRow(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isNull(); }, 5000));
    EXPECT_TRUE(menu.isHidden());
}

TEST_F(UIMenuPopupTest, APressOutsideThePopoverHidesIt)
{
    UIMenuPopup menu(host.get(), QRect(100, 40, 40, 20));
    menu.addItem("Copy", nullptr, nullptr);
    menu.addItem("Forward", nullptr, nullptr);
    host->show();
    menu.show();
    // Taken before the click, while the popover is still open.
    saveScreenshot("popup_menu");
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(10, 400));
    EXPECT_TRUE(menu.isHidden());
}

struct HintButtons : widgets::HintViewControllerDelegate {
    QList<int> pressed;
    void onHintButtonPressed(int button) override { pressed << button; }
};

TEST_F(UIMenuPopupTest, HintWithoutKeyOrDelegateShowsOnlyTheRightButton)
{
    widgets::HintViewController hint;
    hint.showHint("Swipe left to see your calls.");
    EXPECT_EQ(presenter->depth(), 1);
    EXPECT_TRUE(hint.leftBtn()->isHidden());
    EXPECT_EQ(hint.rightBtn()->text(), "OK");
    EXPECT_EQ(hint.bubble()->width(), 240);
    EXPECT_EQ(hint.textLabel()->geometry().topLeft(), QPoint(10, 28));
    EXPECT_EQ(hint.textLabel()->width(), 220);
    // The left button's height counts even though that button is hidden here. The final 28 equals
    // the label's top offset.
    EXPECT_EQ(hint.bubble()->height(), hint.textLabel()->height() + 40 + hint.leftBtn()->height() + 28);
    EXPECT_EQ(hint.bubble()->geometry().center().y(), hint.rect().center().y());
    saveScreenshot("hint", &hint);
    hint.onRightButtonPress();
    EXPECT_EQ(presenter->depth(), 0);
}

TEST_F(UIMenuPopupTest, LeftButtonRemembersTheDismissal)
{
    auto& defaults = platform::UserDefaults::standard();
    for (bool left : {true, false}) {
        // Each pass has its own key, so the value stored by the left button cannot show up in the
        // check for the right one.
        const QString key = left ? "hint.left.seen" : "hint.right.seen";
        // The hint gets a plain pointer to this object, so it is declared first and outlives the
        // hint.
        HintButtons buttons;
        widgets::HintViewController hint;
        hint.setDissmisKey(key);
        hint.setDelegate(&buttons);
        hint.showHint("Hold a message for more.", "Never again", "Later");
        EXPECT_FALSE(hint.leftBtn()->isHidden());
        EXPECT_EQ(hint.leftBtn()->text(), "Never again");
        if (left)
            hint.onLeftButtonPress();
        else
            hint.onRightButtonPress();
        EXPECT_EQ(presenter->depth(), 0);
        EXPECT_EQ(buttons.pressed, QList<int>{left ? 0 : 1});
        // Only the left button stores true; after the right one the key still reads false.
        EXPECT_EQ(defaults.boolValue(key), left);
    }
}

} // namespace

#include "UIMenuPopupTest.moc"
