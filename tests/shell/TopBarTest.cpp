/*
 * Checks the bar at the top of the shell inside a started shell: its page buttons, badges, display
 * modes, swipes, action buttons, title area and back button. Tests call bar() after startShell,
 * while settings, counters and colours that the start should pick up are put in place before it.
 * Buttons are numbered from 1 to 4, but currentPage counts from 0, so button 2 leads to page 1.
 * Changes to counters arrive through the event queue, so a test runs the events before it looks at
 * a badge.
 */
#include "NavigationTestSupport.h"

#include "core/BadgeInfoProvider.h"
#include "core/ProgrammingError.h"
#include "core/Utils.h"
#include "shell/AppearanceOverrides.h"
#include "shell/ColorViewController.h"
#include "widgets/BadgeView.h"
#include "widgets/ImageView.h"
#include "widgets/SwingDelegate.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <optional>

namespace {

using shell_testing::Counter;

class TopBarTest : public shell_testing::NavigationTest {
protected:
    // Registers a counter, announces its value and runs the events so that a badge already on
    // screen follows. It works before startShell as well as after it. Keeping the counter in the
    // fixture lets a test change its value later on.
    void count(const QString& key, qint64 value)
    {
        auto counter = std::make_shared<Counter>(key, value);
        counters.push_back(counter);
        badges->registerProvider(counter, false);
        badges->signalChange(key, value);
        shell_testing::spinEvents();
    }
    std::vector<std::shared_ptr<Counter>> counters;
};

// An empty optional means that the counter is never registered, which is a different case from a
// registered counter that stands at 0.
struct MessagesBadgeCase {
    std::optional<qint64> group;
    std::optional<qint64> single;
    const char* shown; // null: hidden
};

class MessagesBadgeTest : public TopBarTest, public ::testing::WithParamInterface<MessagesBadgeCase> {};

TEST_P(MessagesBadgeTest, SumsGroupAndOneToOneMessages)
{
    // The messages page takes part just when this setting is on, and it has to be on before the
    // shell starts. Without it the page has no badge key, as RecentCallsBadgeFollowsItsCounter
    // checks.
    platform::UserDefaults::standard().setObject(QStringLiteral("SMS"), true);
    // The group counter exists before the shell starts and the single one comes after, so one case
    // covers both a value found at the start and a later change. With group 1 and single 3 the
    // badge reads 4.
    if (GetParam().group)
        count(QStringLiteral("bk.groupMsg"), *GetParam().group);
    startShell();
    if (GetParam().single)
        count(QStringLiteral("bk_sipMsg"), *GetParam().single);
    // The badge goes by the single message key in every case, even where the group counter alone
    // exists and supplies the whole sum.
    EXPECT_EQ(bar()->badgeKey(3), QStringLiteral("bk_sipMsg"));
    if (GetParam().shown) {
        EXPECT_TRUE(bar()->badgeShown(3));
        EXPECT_EQ(bar()->badge(3)->badgeText(), QString::fromLatin1(GetParam().shown));
    } else {
        EXPECT_FALSE(bar()->badgeShown(3));
    }
}

INSTANTIATE_TEST_SUITE_P(Counters, MessagesBadgeTest,
                         ::testing::Values(MessagesBadgeCase{2, std::nullopt, "2"}, MessagesBadgeCase{0, 0, nullptr},
                                           MessagesBadgeCase{std::nullopt, std::nullopt, nullptr},
                                           MessagesBadgeCase{1, 3, "4"}, MessagesBadgeCase{std::nullopt, 5, "5"}));

TEST_F(TopBarTest, TheCallbackHelperNeverKeepsAScreenTheBarDeleted)
{
    // A plain QObject is enough here, because the code under test stores the followed screen in a
    // dynamic property named screen.
    auto helper = std::make_shared<QObject>();
    const shell_testing::ScopedRegistration registered(helper, QStringLiteral("CallbackHelper"));
    startShell();
    // The bar builds the callback screen only to read its badge key, and lets it go.
    bar()->setViewBuilder(QStringLiteral("requestCallbackViewCtrl"), views.get(), 1, QString(), QString());
    // The bar has let go of its screen by now, but the deletion is deferred, so the property still
    // points to a live object.
    EXPECT_NE(helper->property("screen").value<QObject*>(), nullptr);
    shell_testing::spinEvents();
    // Processing events by hand does not carry out deferred deletions that were posted at the same
    // loop level, so they are sent explicitly. After that the property must read null and not keep
    // a dangling pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helper->property("screen").value<QObject*>(), nullptr);

    // A screen the helper follows stays followed while it lives.
    std::unique_ptr<QWidget> kept(views->requestCallbackViewCtrl());
    shell_testing::spinEvents();
    EXPECT_EQ(helper->property("screen").value<QObject*>(), kept.get());
    kept.reset();
    EXPECT_EQ(helper->property("screen").value<QObject*>(), nullptr);
}

TEST_F(TopBarTest, TheColourEditorsTintColoursTheBar)
{
    {
        shell::ColorViewController tint(2);
        tint.show();
        tint.hide();
    }
    startShell();
    EXPECT_EQ(bar()->palette().color(QPalette::Window), QColor(50, 0, 50));
    stopShell();
    shell::AppearanceOverrides::reset();
    startShell();
    EXPECT_NE(bar()->palette().color(QPalette::Window), QColor(50, 0, 50));
}

TEST_F(TopBarTest, RecentCallsBadgeFollowsItsCounter)
{
    count(QStringLiteral("bk_sipCalls"), 3);
    startShell();
    EXPECT_EQ(bar()->badgeKey(2), QStringLiteral("bk_sipCalls"));
    EXPECT_EQ(bar()->badge(2)->badgeText(), QStringLiteral("3"));
    EXPECT_TRUE(bar()->badgeShown(2));
    // Value and signal are changed together, so the new number is the same wherever the bar reads
    // it.
    counters.front()->value = 7;
    badges->signalChange(QStringLiteral("bk_sipCalls"), 7);
    shell_testing::spinEvents();
    EXPECT_EQ(bar()->badge(2)->badgeText(), QStringLiteral("7"));
    // A screen reader hears the count with the page button the badge overlays.
    EXPECT_EQ(bar()->button(2)->accessibleDescription(), QStringLiteral("7"));
    // The counter object still holds 7 here. The announced 0 alone has to hide the badge and clear
    // the description that screen readers use.
    badges->signalChange(QStringLiteral("bk_sipCalls"), 0);
    shell_testing::spinEvents();
    EXPECT_FALSE(bar()->badgeShown(2));
    EXPECT_TRUE(bar()->button(2)->accessibleDescription().isEmpty());
    // Pages without a counter have no badge; messaging off leaves the messages page without one.
    EXPECT_FALSE(bar()->badgeShown(1));
    EXPECT_TRUE(bar()->badgeKey(3).isEmpty());
    EXPECT_EQ(bar()->badge(2)->pos(), bar()->button(2)->pos() + QPoint(2, 2));
}

// Tells for one mode which parts must be visible: the row of page buttons, the title area, the
// state image within it and the left button.
struct ModeCase {
    int mode;
    bool pages, title, state, left;
};

class ModeTest : public TopBarTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, ModesShowTheirParts)
{
    startShell();
    struct Swing : widgets::SwingDelegate {
        void onSwingLeft() override {}
        void onSwingRight() override {}
    } swing;
    bar()->setSwingDelegate(&swing);
    bar()->setMode(GetParam().mode);
    // A change of mode drops the swing delegate. A screen therefore has to set its delegate after
    // setMode, and a delegate of an earlier screen is not kept.
    EXPECT_EQ(bar()->swingDelegate(), nullptr);
    EXPECT_EQ(bar()->mode(), GetParam().mode);
    EXPECT_EQ(bar()->buttonsContainer()->isVisibleTo(bar()), GetParam().pages);
    EXPECT_EQ(bar()->auxContainer()->isVisibleTo(bar()), GetParam().title);
    // Visibility is asked relative to the title area and not to the bar, so the image's own state
    // is judged even when the area around it is hidden.
    EXPECT_EQ(bar()->auxStateImageView()->isVisibleTo(bar()->auxContainer()), GetParam().state);
    EXPECT_EQ(bar()->leftButton()->isVisibleTo(bar()), GetParam().left);
}

// Mode 0 shows the pages, and the other three show the title in their place. Mode 2 adds the state
// image, and mode 3 takes away the left button.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(ModeCase{0, true, false, false, true}, ModeCase{1, false, true, false, true},
                                           ModeCase{2, false, true, true, true},
                                           ModeCase{3, false, true, false, false}));

TEST_F(TopBarTest, SwipesInSubScreenModesGoToTheSwingDelegate)
{
    startShell();
    struct Swing : widgets::SwingDelegate {
        void onSwingLeft() override { ++left; }
        void onSwingRight() override { ++right; }
        int left = 0, right = 0;
    } swing;
    // The order matters, because setMode would clear a delegate that was set before it.
    bar()->setMode(1);
    bar()->setSwingDelegate(&swing);
    bar()->leftSwipe();
    bar()->rightSwipe();
    bar()->rightSwipe();
    EXPECT_EQ(swing.left, 1);
    EXPECT_EQ(swing.right, 2);
    // Mode 3 has no left button and passes no swipes on either: although the delegate is set
    // again, its count stays at 1.
    bar()->setMode(3);
    bar()->setSwingDelegate(&swing);
    bar()->leftSwipe();
    EXPECT_EQ(swing.left, 1);
}

TEST_F(TopBarTest, SwipesInMainModeChangePages)
{
    startShell();
    // The shell starts on the last page, so a swipe to the left has nowhere to go and must not
    // wrap around to page 0.
    EXPECT_EQ(bar()->currentPage(), 3);
    bar()->leftSwipe();
    EXPECT_EQ(bar()->currentPage(), 3);
    bar()->rightSwipe();
    EXPECT_EQ(bar()->currentPage(), 1); // the messages page has no screen and is passed over
    bar()->rightSwipe();
    EXPECT_EQ(bar()->currentPage(), 0);
    bar()->leftSwipe();
    EXPECT_EQ(bar()->currentPage(), 1);
    // A drag across the page is a swipe too.
    QWidget* page = views->currentPageView();
    // The pointer moves 140 pixels to the left and just 10 down, so the drag counts as a swipe to
    // the left. From page 1 it passes over the messages page, index 2, and lands on 3.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(60, 110));
    EXPECT_EQ(bar()->currentPage(), 3);
    bar()->selectPage(1);
    // A swipe to the right on the first page has no page to go to and opens the menu beneath
    // instead.
    bar()->rightSwipe();
    EXPECT_NE(bar()->underlayedMore(), nullptr);
}

// A screen reader's action on a page's button changes the page as a click does, and the button
// reads as a check box that says which page is chosen.
TEST_F(TopBarTest, AssistiveTechnologysActionOnAPageButtonChangesThePage)
{
    startShell();
    ASSERT_EQ(bar()->currentPage(), 3);
    QAccessibleInterface* recent = QAccessible::queryAccessibleInterface(bar()->button(2));
    ASSERT_NE(recent, nullptr);
    ASSERT_NE(recent->actionInterface(), nullptr);
    EXPECT_EQ(recent->role(), QAccessible::CheckBox);
    EXPECT_FALSE(recent->state().checked);
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        // Each round first goes back to the last page. Without this the second action would start
        // on the page it should lead to and would pass without doing anything.
        bar()->selectPage(4);
        ASSERT_EQ(bar()->currentPage(), 3);
        recent->actionInterface()->doAction(action);
        shell_testing::spinEvents();
        EXPECT_EQ(bar()->currentPage(), 1) << action.toStdString();
        EXPECT_TRUE(recent->state().checked) << action.toStdString();
    }
}

TEST_F(TopBarTest, DefaultItemsNeedExactlyFourKeys)
{
    startShell();
    const QStringList builtIn{QStringLiteral("dialpad"), QStringLiteral("recent"), QStringLiteral("messages"),
                              QStringLiteral("contacts")};
    EXPECT_EQ(bar()->defaultItems(), builtIn);
    // Three keys are not enough, so the whole setting is ignored and the built-in row stays. With
    // four keys the setting is used in its own order. The shell is not restarted in between, so
    // defaultItems has to read the setting on each call.
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("topBar.items"),
                                                  QStringLiteral("help,recent,contacts"));
    EXPECT_EQ(bar()->defaultItems(), builtIn);
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("topBar.items"),
                                                  QStringLiteral("help,recent,contacts,dialpad"));
    EXPECT_EQ(bar()->defaultItems().first(), QStringLiteral("help"));
}

// The valid button numbers are 1 to 4. The numbers just outside, 0 and 5, must throw and not be
// clamped to the nearest button.
TEST_F(TopBarTest, ButtonNumbersAreChecked)
{
    startShell();
    EXPECT_THROW(bar()->selectPage(0), core::ProgrammingError);
    EXPECT_THROW(bar()->selectPage(5), core::ProgrammingError);
    EXPECT_THROW(bar()->setViewBuilder(QStringLiteral("requestHelpViewCtrl"), views.get(), 5, QString(), QString()),
                 core::ProgrammingError);
}

// The bar is given these methods by name, so they have to be invokable through Qt's meta-object
// system. A name with a trailing colon, as in refreshSource:, calls the method that takes one
// argument, and compose without a colon calls the one that takes none.
class Actions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void refreshSource(QObject*) { ++refreshes; }
    Q_INVOKABLE void compose() { ++composes; }
    int refreshes = 0, composes = 0;
};

TEST_F(TopBarTest, RightButtonReturnsToItsBaseFrame)
{
    startShell();
    Actions actions;
    const QRect base = bar()->rightButton()->geometry();
    bar()->setRightButtonTarget(&actions, QStringLiteral("refreshSource:"), QStringLiteral("help_small"),
                                QStringLiteral("help_active_small"));
    EXPECT_TRUE(bar()->rightButton()->isVisibleTo(bar()));
    // For the refresh action the button shrinks to a square of three quarters of its shorter side,
    // rounded down: a base of 60 by 40 would give 30 by 30.
    const int side = int(0.75 * qMin(base.width(), base.height()));
    EXPECT_EQ(bar()->rightButton()->size(), QSize(side, side));
    QTest::mouseClick(bar()->rightButton(), Qt::LeftButton);
    EXPECT_EQ(actions.refreshes, 1);
    bar()->setRightButtonTarget(&actions, QStringLiteral("compose"), QStringLiteral("help_small"),
                                QStringLiteral("help_active_small"));
    // The next action has to bring back the whole original frame, position included, or the button
    // would shrink further with every refresh action.
    EXPECT_EQ(bar()->rightButton()->geometry(), base);
    QTest::mouseClick(bar()->rightButton(), Qt::LeftButton);
    EXPECT_EQ(actions.composes, 1);
    // The right buttons belong to the page that set them, so a change of page hides both.
    bar()->selectPage(1);
    EXPECT_FALSE(bar()->rightButton()->isVisibleTo(bar()));
    EXPECT_FALSE(bar()->secondRightButton()->isVisibleTo(bar()));
}

TEST_F(TopBarTest, TitleAreaLayout)
{
    startShell();
    bar()->setMode(2);
    bar()->setAuxLabelText(QStringLiteral("Alice"));
    QLabel* title = bar()->auxLabel();
    const int textWidth = QFontMetrics(title->font()).horizontalAdvance(QStringLiteral("Alice"));
    widgets::ImageView* state = bar()->auxStateImageView();
    // The state image stands 5 pixels to the left of the centred text, not of the label. With a
    // label at x 60 and 200 wide, a text of 40 and an image of 16, it starts at 60 + 80 - 5 - 16 =
    // 119.
    EXPECT_EQ(state->x(), title->x() + (title->width() - textWidth) / 2 - 5 - state->width());
    bar()->setAuxStatusLabelText(QStringLiteral("online"));
    // A status text makes the title move up to y 2, which leaves room for the second line directly
    // below the state image.
    EXPECT_EQ(title->y(), 2);
    EXPECT_EQ(bar()->auxStatusTextLabel()->y(), state->y() + state->height());
}

TEST_F(TopBarTest, ALongTitleEndsInAnEllipsisBetweenTheButtonsAndIsReadWhole)
{
    startShell();
    bar()->setMode(2);
    const QString name = QStringLiteral("Bartholomew Worthington-Smythe of Little Wittering");
    bar()->setAuxLabelText(name);
    widgets::ElidedLabel* title = bar()->auxLabel();
    EXPECT_TRUE(title->isElided());
    // The label's own text is the shortened one, ending in the single ellipsis character. The
    // whole name is kept as the accessible name, so a screen reader still speaks all of it.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    EXPECT_EQ(title->accessibleName(), name);
    // A short title after a long one must clear the shortened state.
    bar()->setAuxLabelText(QStringLiteral("Bob"));
    EXPECT_EQ(title->text(), "Bob");
    EXPECT_FALSE(title->isElided());
}

TEST_F(TopBarTest, AScreensTitleAndStatusShowAsWritten)
{
    startShell();
    bar()->setMode(2);
    for (const QString& markup :
         {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=x>"), QStringLiteral("<a href=x>y</a>")}) {
        SCOPED_TRACE(markup.toStdString());
        bar()->setAuxLabelText(markup);
        bar()->setAuxStatusLabelText(markup);
        for (const QLabel* label : {static_cast<QLabel*>(bar()->auxLabel()), bar()->auxStatusTextLabel()}) {
            // A QLabel left to its default guesses the format and would render such a text as
            // markup. Names and status texts come from outside the bar, so the format has to be
            // fixed to plain text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), markup);
        }
    }
}

TEST_F(TopBarTest, BackReturnsToMainModeUnlessAtTheLogInScreen)
{
    startShell();
    bar()->setMode(1);
    auto* detail = new QWidget;
    bar()->navCtrl()->pushViewController(detail, false);
    // Going back removes the pushed screen, which leaves one in the stack, and with it the bar
    // returns to its main mode.
    bar()->onLeftButtonPressed();
    EXPECT_EQ(bar()->mode(), 0);
    EXPECT_EQ(bar()->navCtrl()->viewControllers().size(), 1);

    // Page 1 now gets the log in screen as its builder. The same press of the back button then has
    // to keep mode 1, so that going back does not bring up the page buttons while the log in
    // screen is at the bottom.
    bar()->setViewBuilder(QStringLiteral("requestLogInViewCtrl"), views.get(), 1, QStringLiteral("dialpad_small"),
                          QStringLiteral("dialpad_active_small"));
    bar()->selectPage(1, true);
    bar()->setMode(1);
    bar()->navCtrl()->pushViewController(new QWidget, false);
    bar()->onLeftButtonPressed();
    EXPECT_EQ(bar()->mode(), 1);
}

} // namespace

#include "TopBarTest.moc"
