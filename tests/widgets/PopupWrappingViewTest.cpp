/*
 * Checks how PopupWrappingView takes over a view: it moves the view into its content widget, below
 * the close button, and on closing hands it back with its old frame and tells the delegate once.
 * The last test does the same for PopupWrappingV2ViewViewController, which insets the view, puts
 * the close button on the corner and deletes itself after closing. Where PopupWrappingView is
 * closed, the tests wait for the delegate's count, since the notice can come after the click has
 * returned.
 */
#include "ShellTestSupport.h"

#include "core/ProgrammingError.h"
#include "widgets/PopupProtocols.h"
#include "widgets/PopupWrappingV2ViewViewController.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using widgets::PopupWrappingView;

namespace {

class PopupWrappingViewTest : public shell_testing::ShellTest {};

struct CountingDelegate : widgets::PopupWrappingViewDelegate {
    int closes = 0;
    void onPopupWrappingViewCloseButton(QWidget*) override { ++closes; }
};

// Adopts the protocol by inheriting from it, which is what entitles it to the call.
struct ShowingView : QWidget, widgets::PopupWrappingViewWrappedViewProtocol {
    int shows = 0;
    void onShow() override { ++shows; }
};

// Has an onShow of its own but does not adopt the protocol.
struct LookalikeView : QWidget {
    int shows = 0;
    void onShow() { ++shows; }
};

TEST_F(PopupWrappingViewTest, PhonePopupPlacesTheViewBelowTheCloseButton)
{
    CountingDelegate delegate;
    QWidget view;
    view.setGeometry(10, 0, 300, 300);
    // The popup is declared after the view and so dies first, while the view is still inside it.
    // It has to release the view and not delete it, because the view lives on the stack.
    std::unique_ptr<PopupWrappingView> popup(PopupWrappingView::popupWithView(&view, &delegate));
    // The top moves from 0 to 70 and the height shrinks by the same 70, so the bottom edge stays
    // at 300.
    EXPECT_EQ(popup->contentFrame(), QRect(10, 70, 300, 230));
    EXPECT_EQ(view.geometry(), QRect(10, 70, 300, 230));
    EXPECT_EQ(view.parentWidget(), popup->content());
    // The frame from before the move is kept, because closing has to restore it.
    EXPECT_EQ(popup->oldWrappedViewFrame(), QRect(10, 0, 300, 300));
    EXPECT_EQ(popup->geometry(), QRect(0, 0, 320, 480));
    EXPECT_EQ(popup->closeBtn()->geometry(), QRect(16, 26, 32, 32));
    EXPECT_EQ(widgets::background(popup->content()).color(),
              QColor::fromRgbF(77 / 255.0f, 78 / 255.0f, 83 / 255.0f, 0.75f));
}

TEST_F(PopupWrappingViewTest, TabletPopupStartsLower)
{
    widgets::Environment::setTablet(true);
    CountingDelegate delegate;
    QWidget view;
    view.setGeometry(0, 0, 600, 500);
    std::unique_ptr<PopupWrappingView> popup(PopupWrappingView::popupWithView(&view, &delegate));
    // On a tablet the view starts at 100, which leaves 500 - 100 = 400 of its height.
    EXPECT_EQ(popup->contentFrame(), QRect(0, 100, 600, 400));
    EXPECT_EQ(popup->closeBtn()->size(), QSize(45, 45));
}

TEST_F(PopupWrappingViewTest, NilDelegateIsAProgrammingError)
{
    QWidget view;
    try {
        // The factory is expected to throw; the delete matters only if it returns a popup after
        // all, which is then freed before the failure is reported.
        delete PopupWrappingView::popupWithView(&view, nullptr);
        FAIL() << "no error";
    } catch (const core::ProgrammingError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Delegate can't be nil"));
    }
}

TEST_F(PopupWrappingViewTest, SecondCloseTapTellsTheDelegateOnce)
{
    // With animations on, closing takes time, which leaves a gap for the second click and the
    // direct call to arrive while it is under way.
    widgets::Environment::setAnimationsEnabled(true);
    CountingDelegate delegate;
    auto* view = new QLabel(QStringLiteral("content"));
    view->setGeometry(0, 0, 300, 300);
    auto* popup = PopupWrappingView::popupWithView(view, &delegate);
    popup->setParent(host.get());
    host->show();
    popup->show();
    QTest::mouseClick(popup->closeBtn(), Qt::LeftButton);
    QTest::mouseClick(popup->closeBtn(), Qt::LeftButton);
    popup->onCloseAnimated();
    // Nothing is reported yet after three requests to close; the delegate hears of it only later.
    EXPECT_EQ(delegate.closes, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.closes == 1; }, 5000)) << testing::PrintToString(delegate.closes);
    // Gives a second notice time to arrive, so that a late duplicate would be counted.
    QTest::qWait(600);
    // The popup is still used through its raw pointer here, so closing must not delete it. A
    // direct close after the animated one must not report again either.
    popup->onClose();
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(popup->closeBtn()->isEnabled());
    // The view is handed back with its old frame.
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 300));
    // The view was handed back without a parent, so nothing else will delete it.
    delete view;
}

TEST_F(PopupWrappingViewTest, EscapeClosesAndTheCloseButtonHasAName)
{
    CountingDelegate delegate;
    auto* view = new QLabel(QStringLiteral("content"));
    auto* popup = PopupWrappingView::popupWithView(view, &delegate);
    popup->setParent(host.get());
    host->show();
    popup->show();
    EXPECT_EQ(popup->closeBtn()->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(popup->closeBtn()->toolTip(), QStringLiteral("Close"));
    EXPECT_NE(popup->closeBtn()->focusPolicy() & Qt::TabFocus, 0);
    // The key goes to the button, so Escape has to work while the button has the focus.
    QTest::keyClick(popup->closeBtn(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.closes == 1; }, 5000)) << testing::PrintToString(delegate.closes);
    delete view;
}

TEST_F(PopupWrappingViewTest, RotateWithTheDefaultGuideDoesNothing)
{
    CountingDelegate delegate;
    QWidget view;
    view.resize(300, 300);
    std::unique_ptr<PopupWrappingView> popup(PopupWrappingView::popupWithView(&view, &delegate));
    // An odd frame, so that any new layout by rotate would show.
    view.setGeometry(1, 2, 3, 4);
    popup->rotate();
    EXPECT_EQ(view.geometry(), QRect(1, 2, 3, 4));
    widgets::ControlGuides rotatable = widgets::ControlGuides::popupDefault();
    rotatable.rotatable = true;
    // The first popup must let go of the view before it is wrapped again, and the frame is set
    // after that because the new popup starts from it.
    popup.reset();
    view.setGeometry(0, 0, 300, 300);
    std::unique_ptr<PopupWrappingView> turning(PopupWrappingView::popupWithView(&view, &delegate, rotatable));
    view.setGeometry(1, 2, 3, 4);
    turning->rotate();
    // The result follows from the frame at wrapping time, (0, 0, 300, 300), and not from the odd
    // one set just before.
    EXPECT_EQ(view.geometry(), QRect(0, 70, 300, 230));
}

TEST_F(PopupWrappingViewTest, OnlyAdoptersHearOnShow)
{
    CountingDelegate delegate;
    ShowingView showing;
    showing.resize(300, 300);
    LookalikeView lookalike;
    lookalike.resize(300, 300);
    std::unique_ptr<PopupWrappingView> first(PopupWrappingView::popupWithView(&showing, &delegate));
    std::unique_ptr<PopupWrappingView> second(PopupWrappingView::popupWithView(&lookalike, &delegate));
    // Neither popup is ever shown, so the call comes from the wrapping itself.
    EXPECT_EQ(showing.shows, 1);
    EXPECT_EQ(lookalike.shows, 0);
}

TEST_F(PopupWrappingViewTest, SetupForGuideFitsKeepingProportions)
{
    CountingDelegate delegate;
    QWidget view;
    view.resize(200, 100);
    std::unique_ptr<PopupWrappingView> popup(PopupWrappingView::popupWithView(&view, &delegate));
    // Wrapping has already changed the view's frame, so the 2 to 1 proportion is set again before
    // the fit.
    view.resize(200, 100);
    popup->setupForGuide(widgets::ControlGuides::popupDefault());
    // Available 320 x 480 less offsets and paddings: 290 wide, so 290 x 145 plus paddings.
    EXPECT_EQ(view.size(), QSize(290, 145));
    // The content is 10 wider and 10 higher than the view, and at 300 wide it is centred in 320
    // with 10 on either side.
    EXPECT_EQ(popup->content()->geometry(), QRect(10, 163, 300, 155));
}

TEST_F(PopupWrappingViewTest, PictureOfAPopup)
{
    widgets::setBackground(host.get(), QBrush(QColor(0xdd, 0xe3, 0xea)));
    auto* screen = new QLabel(QStringLiteral("Screen under the popup"), host.get());
    screen->setGeometry(0, 0, 320, 480);
    screen->setAlignment(Qt::AlignCenter);
    CountingDelegate delegate;
    auto* view = new QLabel(QStringLiteral("A picture in a popup"));
    view->setAlignment(Qt::AlignCenter);
    view->setStyleSheet(QStringLiteral("background: white; color: #126eb5; font-size: 18px;"));
    view->setGeometry(10, 60, 300, 360);
    auto* popup = PopupWrappingView::popupWithView(view, &delegate);
    popup->setParent(host.get());
    host->show();
    popup->show();
    const QString path = saveScreenshot(QStringLiteral("popup"));
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    // The saved picture is measured in device pixels: at a ratio of 2 it is 640 x 960.
    EXPECT_EQ(picture.size(), QSize(320, 480) * picture.devicePixelRatio());
}

} // namespace

namespace {

TEST_F(PopupWrappingViewTest, GuideFramedPopupPutsTheCloseButtonOnTheCorner)
{
    CountingDelegate delegate;
    auto* controller = new QLabel(QStringLiteral("settings editor"));
    // A QPointer turns null when its object is deleted, which is how the end of this test sees the
    // popup go.
    QPointer<widgets::PopupWrappingV2ViewViewController> popup
        = widgets::PopupWrappingV2ViewViewController::popupWithViewController(controller, &delegate);
    popup->setParent(host.get());
    host->show();
    popup->show();
    EXPECT_EQ(popup->geometry(), QRect(0, 0, 320, 480));
    // The view is inset by 10 on each side, 320 - 20 by 460 = 480 - 20, so the button at (0, 0)
    // overlaps its corner.
    EXPECT_EQ(controller->geometry(), QRect(10, 10, 300, 460));
    EXPECT_EQ(popup->closeBtn()->geometry(), QRect(0, 0, 32, 32));
    QTest::mouseClick(popup->closeBtn(), Qt::LeftButton);
    // The popup still exists at the second click, since its deletion is only posted, and it must
    // not report twice.
    QTest::mouseClick(popup->closeBtn(), Qt::LeftButton);
    EXPECT_EQ(delegate.closes, 1);
    // Deferred deletions wait for the event loop, which does not run here, so they are delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

} // namespace
