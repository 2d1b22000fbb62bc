/*
 * Checks the button mode, state titles, backgrounds and content geometry of PushButton, then the
 * call widgets around it: the six-button menu, the bottom bars and an overlay that lets touches
 * through. In button mode a button keeps the titles set on it but reports none, and it swaps to a
 * second pair of backgrounds; mode 0 brings the ordinary ones back. In the menu one position
 * number ties together a button's frame, its click report and its activity state.
 */
#include "ShellTestSupport.h"
#include "WidgetKitTestSupport.h"

#include "widgets/ActivityIndicator.h"
#include "widgets/ApplicationHooks.h"
#include "widgets/BackToCallView.h"
#include "widgets/BottomTrioButtonBar.h"
#include "widgets/ImageView.h"
#include "widgets/MenuCallView.h"
#include "widgets/PushButton.h"

#include <QTest>

using widgets::PushButton;

namespace {

// One colour throughout, so a single sampled pixel tells which image was drawn, however it was
// scaled.
QImage filled(QColor c)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

class PushButtonTest : public shell_testing::ShellTest {
protected:
    void TearDown() override
    {
        // The resource device path is set through a static call and would otherwise carry over
        // from the grid test into later ones.
        widgets::ApplicationHooks::reset();
        ShellTest::TearDown();
    }
};

TEST_F(PushButtonTest, ButtonModeWithdrawsTitlesAndGivesThemBack)
{
    PushButton button(QRect(0, 0, 90, 100));
    button.setTitle("Mute", PushButton::Normal);
    button.setTitle("Muted", PushButton::Selected);
    button.setTitle("Other", 2); // a state the button does not keep
    button.startButtonMode(1);
    EXPECT_EQ(button.mode(), 1);
    EXPECT_TRUE(button.title(PushButton::Normal).isNull());
    button.setTitle("Hold", PushButton::Normal); // kept, not shown
    EXPECT_TRUE(button.title(PushButton::Normal).isNull());
    // The title set during the mode replaces the kept "Mute", so leaving the mode shows "Hold".
    EXPECT_EQ(button.keptTitle(0), "Hold");
    button.startButtonMode(0);
    EXPECT_EQ(button.title(PushButton::Normal), "Hold");
    EXPECT_EQ(button.title(PushButton::Selected), "Muted");
    // A null QString also equals "", so this shows only that there is no text; the isNull checks
    // above are stricter.
    EXPECT_EQ(button.title(PushButton::Highlighted), "");
}

TEST_F(PushButtonTest, PseudoStateBackgroundsWaitForButtonMode)
{
    PushButton button(QRect(0, 0, 90, 100));
    const QImage normal = filled(Qt::gray), pressed = filled(Qt::blue), modeNormal = filled(Qt::green),
                 modePressed = filled(Qt::red);
    button.setBackgroundImage(normal, PushButton::Normal);
    button.setBackgroundImage(pressed, PushButton::Highlighted);
    button.setBackgroundImage(modeNormal, PushButton::ButtonModeNormal);
    button.setBackgroundImage(modePressed, PushButton::ButtonModePressed);
    button.setBackgroundImage(filled(Qt::black), 8); // ignored
    EXPECT_EQ(button.backgroundImage(PushButton::Normal), normal);
    EXPECT_EQ(button.backgroundImage(PushButton::Highlighted), pressed);
    // The point lies outside the 8 x 8 image, so the background has to fill the whole button and
    // not just its own size.
    EXPECT_EQ(button.grab().toImage().pixelColor(40, 40), QColor(Qt::gray));
    button.startButtonMode(2);
    EXPECT_EQ(button.backgroundImage(PushButton::Normal), modeNormal);
    // In button mode selected and highlighted share the one pressed image.
    EXPECT_EQ(button.backgroundImage(PushButton::Selected), modePressed);
    EXPECT_EQ(button.backgroundImage(PushButton::Highlighted), modePressed);
    EXPECT_EQ(button.grab().toImage().pixelColor(40, 40), QColor(Qt::green));
    button.startButtonMode(0);
    // No image was set for the selected state; outside button mode it falls back to the
    // highlighted one.
    EXPECT_EQ(button.backgroundImage(PushButton::Selected), pressed);
}

TEST_F(PushButtonTest, ContentRectangleGivesImageAndTitleAreas)
{
    PushButton button(QRect(0, 0, 90, 100));
    button.setContentRect(QRectF(11, 13, 72, 75));
    // Once a content rectangle is set, the bounds passed in no longer matter; the image rectangle
    // ignores its argument in the same way.
    EXPECT_EQ(button.contentRectForBounds(QRectF(0, 0, 5, 5)), QRectF(11, 13, 72, 75));
    EXPECT_EQ(button.imageRectForContentRect(QRectF()), QRectF(11, 13, 72, 75));
    // Without a title there is nothing to measure, so the area is empty.
    EXPECT_EQ(button.titleRectForContentRect(button.contentRect()).size(), QSizeF(0, 0));
    button.setTitle("Speaker", PushButton::Normal);
    const QRectF title = button.titleRectForContentRect(button.contentRect());
    // The title starts at 75 while the content ends at 13 + 75 = 88, so it overlaps the lower part
    // of the image area. It is centred on 11 + 72 / 2 = 47.
    EXPECT_EQ(title.y(), 75);
    EXPECT_NEAR(title.x() + title.width() / 2, 11 + 36, 1e-6);
    button.initActivityIndicator();
    EXPECT_EQ(button.activityIndicator()->parentWidget(), &button);
    EXPECT_EQ(button.activityIndicator()->geometry().center(), QPoint(45, 40)); // (w / 2, h / 2 - 10)
}

TEST_F(PushButtonTest, SixButtonGridAndItsPositions)
{
    widgets::ApplicationHooks::setResourceDevicePath("iPhone");
    // The device name goes between the directory and the file name.
    EXPECT_EQ(widgets::ApplicationHooks::resourcePath("Res/CallView", "decline.png"),
              "Res/CallView/iPhone/decline.png");
    struct Clicks : widgets::MenuCallViewDelegate {
        QList<int> positions;
        void menuButtonClicked(int position) override { positions << position; }
    };
    auto clicks = std::make_shared<Clicks>();
    widgets::MenuCallView menu(QRect(0, 0, 280, 214), host.get());
    menu.setDelegate(clicks);
    struct Case {
        unsigned position;
        QRect frame;
        QRectF content;
    };
    // Columns are 93 apart. The second row starts at 102 although the buttons are 111 high, so the
    // rows overlap by 9. The content is inset by 16 in the first column and 11 in the others, and
    // by 13 in the upper row and 11 in the lower.
    const Case cases[] = {
        {0, QRect(0, 0, 93, 111), QRectF(16, 13, 72, 75)},    {1, QRect(93, 0, 93, 111), QRectF(11, 13, 72, 75)},
        {2, QRect(186, 0, 93, 111), QRectF(11, 13, 72, 75)},  {3, QRect(0, 102, 93, 111), QRectF(16, 11, 72, 75)},
        {4, QRect(93, 102, 93, 111), QRectF(11, 11, 72, 75)}, {5, QRect(186, 102, 93, 111), QRectF(11, 11, 72, 75)},
    };
    host->show();
    for (const Case& c : cases) {
        PushButton* button = menu.buttonAtPosition(c.position);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), c.frame) << c.position;
        EXPECT_EQ(button->contentRect(), c.content) << c.position;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(clicks->positions, (QList<int>{0, 1, 2, 3, 4, 5}));
    // Positions run from 0 to 5; beyond them the lookup gives null and setting a title has no
    // effect.
    EXPECT_EQ(menu.buttonAtPosition(6), nullptr);
    menu.setTitle("Nope", filled(Qt::red), 6); // ignored
    menu.setTitle("Mute", filled(Qt::red), 1);
    EXPECT_EQ(menu.buttonAtPosition(1)->title(PushButton::Normal), "Mute");
    EXPECT_EQ(menu.buttonAtPosition(1)->font().pixelSize(), 13);
    menu.startActivity(4);
    EXPECT_TRUE(menu.isActivated(4));
    EXPECT_FALSE(menu.isActivated(3));
    menu.stopActivity(4);
    EXPECT_FALSE(menu.isActivated(4));
    menu.showBackground();
    widgets::ImageView* background = menu.backgroundView();
    menu.showBackground();
    // Asking twice must not stack a second background; the first one is kept until it is hidden.
    EXPECT_EQ(menu.backgroundView(), background);
    EXPECT_EQ(background->geometry(), QRect(3, 0, 278, 214));
    menu.hideBackground();
    EXPECT_EQ(menu.backgroundView(), nullptr);
    menu.showBackground();
    saveScreenshot("menu_call_view", &menu);
}

TEST_F(PushButtonTest, BottomBarsSetUpTheirButtons)
{
    widgets::BottomButtonBar end(host.get());
    end.initForEndCall();
    // The bar ends at 364 + 96 = 460, as the taller trio bar does with 304 + 156. The button
    // leaves 18 free on both sides: 320 - 36 = 284.
    EXPECT_EQ(end.geometry(), QRect(0, 364, 320, 96));
    EXPECT_EQ(end.button()->geometry(), QRect(18, 24, 284, 48));
    EXPECT_EQ(end.button()->text(), "End call");
    EXPECT_FALSE(widgets::BottomButtonBar::createdButtonBackground(end.button(), false).isNull());

    widgets::BottomDualButtonBar dual;
    dual.initForIncomingCallWaiting();
    EXPECT_EQ(dual.button()->text(), "Decline");
    EXPECT_EQ(dual.button()->geometry(), QRect(18, 24, 132, 48));
    // Two buttons of 132 with a gap of 20 between them take up the same 284 as the single wide
    // one.
    EXPECT_EQ(dual.button2()->geometry(), QRect(170, 24, 132, 48));
    EXPECT_EQ(dual.button2()->text(), "Answer");
    dual.setBigTitle("Reject");
    // Without its second button the bar widens the first to the full 284 and gives it the big
    // title.
    dual.setButton2(nullptr);
    EXPECT_EQ(dual.button()->geometry(), QRect(18, 24, 284, 48));
    EXPECT_EQ(dual.button()->text(), "Reject");
    dual.setBigTitle(QString());
    dual.setSmallTitle(QString());
    // Adding and removing a button goes through both layouts, each with an empty title, so
    // "Reject" from before has to survive both.
    dual.setButton2(new QPushButton);
    dual.setButton2(nullptr);
    EXPECT_EQ(dual.button()->text(), "Reject"); // empty titles are not applied

    widgets::BottomTrioButtonBar trio(host.get());
    trio.initForIncomingCallWaiting();
    EXPECT_EQ(trio.geometry(), QRect(0, 304, 320, 156));
    // The third button sits alone in the upper row; the lower row starts at 82, which is 24 + 48
    // plus a gap of 10.
    EXPECT_EQ(trio.button3()->geometry(), QRect(170, 24, 132, 48));
    EXPECT_EQ(trio.button3()->text(), "Video");
    EXPECT_EQ(trio.button()->geometry(), QRect(18, 82, 132, 48));
    EXPECT_EQ(trio.button2()->geometry(), QRect(170, 82, 132, 48));
    trio.show();
    saveScreenshot("bottom_trio_button_bar", &trio);
}

using shell_testing::PressCounter;

TEST_F(PushButtonTest, BackToCallViewTakesOnlyTouchesOnItsButton)
{
    PressCounter below(host.get());
    below.setGeometry(host->rect());
    // Created after the counter and just as large, so it lies on top and would take every touch if
    // it did not let them through.
    widgets::BackToCallView over(host->rect(), host.get());
    auto* back = new QPushButton("Back To Calls", &over);
    back->setGeometry(0, 0, 320, 30);
    int backs = 0;
    QObject::connect(back, &QPushButton::clicked, [&] { ++backs; });
    host->show();
    EXPECT_TRUE(over.pointInside(QPoint(10, 10)));
    EXPECT_FALSE(over.pointInside(QPoint(10, 200)));
    // The click goes to whichever widget childAt finds, so the lookup itself decides whether the
    // overlay is passed over.
    QTest::mouseClick(host->childAt(QPoint(10, 200)), Qt::LeftButton);
    EXPECT_EQ(host->childAt(QPoint(10, 200)), &below);
    EXPECT_EQ(below.presses, 1);
    QTest::mouseClick(host->childAt(QPoint(10, 10)), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    // The touchable area follows the button: after the move y = 310 hits it, and y = 10 falls
    // through to the widget below.
    back->move(0, 300);
    EXPECT_EQ(host->childAt(QPoint(10, 310)), back);
    EXPECT_EQ(host->childAt(QPoint(10, 10)), &below);
}

} // namespace
