/*
 * Runs the softphone shell in-process and checks what it shows: top bar, pages, full-screen
 * layers, wait view, cached screens, window frame and screenshots. A typical test writes user
 * defaults or registrations first, calls startShell, drives the bar or the views object, then
 * reads widgets back. Defaults, Askable keys, the screen registry and the settings factory are
 * shared beyond a single shell, so tests that install one of the latter three take it out again.
 * Buttons, selectPage and builderOf count pages from 1, while currentPage counts from 0.
 */
#include "NavigationTestSupport.h"
#include "support/TestPaths.h"

#include "calling/Keys.h"
#include "core/Keys.h"
#include "core/ProgrammingError.h"
#include "core/Utils.h"
#include "messaging/Keys.h"
#include "shell/HelpViewController.h"
#include "shell/HostedSettingsScreen.h"
#include "shell/Keys.h"
#include "shell/NavigationController.h"
#include "shell/PlaceholderScreen.h"
#include "shell/SettingsView.h"
#include "shell/ShellScreenshot.h"
#include "shell/WebViewController.h"
#include "support/LogCapture.h"
#include "widgets/Keys.h"
#include "widgets/PopupProtocols.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ViewTags.h"

#include <QListWidget>
#include <QPointer>

using shell::DorvoViews;
using shell::NavigationController;
using shell::PlaceholderScreen;

namespace {

class NavigationShellTest : public shell_testing::NavigationTest {
protected:
    // Null when the current page view is not a NavigationController, for example before a page
    // exists or after a test has presented a bare widget.
    NavigationController* page() const { return qobject_cast<NavigationController*>(views->currentPageView()); }
    // Empty when there is no page, or when its top screen is not a PlaceholderScreen. Screens with
    // a class of their own therefore have to be recognised by tag, pointer or cast instead.
    QString pageScreen() const
    {
        auto* screen = page() ? qobject_cast<PlaceholderScreen*>(page()->topViewController()) : nullptr;
        return screen ? screen->screenName() : QString();
    }
};

TEST_F(NavigationShellTest, PushCallStartHasWindowButNoTopBar)
{
    startShell(QStringLiteral("push-call"));
    EXPECT_TRUE(core::isEmptyValue(core::Askable::askForObject(widgets::kDorvoViewsTopBar)));
    EXPECT_EQ(bar(), nullptr);
    ASSERT_TRUE(views->window()->isVisible());
    // The background is the root view's sole child here, which also proves that neither a page nor
    // a bar was built behind it.
    const QList<QWidget*> rootChildren = widgets::directSubviews(views->rootView());
    ASSERT_EQ(rootChildren.size(), 1);
    EXPECT_EQ(rootChildren.first()->objectName(), QStringLiteral("startBackground"));

    // Created without a parent: presenting moves it into the window, beside the root view rather
    // than inside it, and stretches it over the whole window.
    auto* callScreen = new QWidget;
    views->pressentFullScreenViewController(callScreen);
    EXPECT_EQ(views->fullScreenDepth(), 1);
    EXPECT_EQ(callScreen->parentWidget(), views->window());
    EXPECT_EQ(callScreen->geometry(), views->window()->rect());
    views->dismissFullScreen();
    EXPECT_EQ(views->fullScreenDepth(), 0);
    // Dismissing takes the screen off the stack but does not delete it, so whoever created it
    // still has to.
    delete callScreen;
}

// One stored value of topBar.itemDefault with the page it must lead to. The value may be absent, a
// number or text.
struct DefaultPageCase {
    QVariant itemDefault;
    int expectedIndex;
    const char* screen;
};

class DefaultPageTest : public NavigationShellTest, public ::testing::WithParamInterface<DefaultPageCase> {};

TEST_P(DefaultPageTest, NormalStartShowsTheDefaultPage)
{
    // An invalid QVariant stands for "never stored", so the key is left untouched. The value has
    // to be in place before startShell, because the first page is chosen during the start.
    if (GetParam().itemDefault.isValid())
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("topBar.itemDefault"), GetParam().itemDefault);
    startShell();
    ASSERT_NE(bar(), nullptr);
    EXPECT_FALSE(core::isEmptyValue(core::Askable::askForObject(widgets::kDorvoViewsTopBar)));
    EXPECT_EQ(bar()->currentPage(), GetParam().expectedIndex);
    EXPECT_EQ(pageScreen(), QString::fromLatin1(GetParam().screen));
    // The background of a start without pages must not linger under a normal one.
    EXPECT_EQ(views->rootView()->findChild<QWidget*>(QStringLiteral("startBackground")), nullptr);
    EXPECT_EQ(widgets::tagOf(views->rootView()), DorvoViews::RootViewTag);
    // The bar takes the top 45 of the 320 x 480 window and the page gets the rest: 480 - 45 = 435.
    EXPECT_EQ(bar()->geometry(), QRect(0, 0, 320, 45));
    EXPECT_EQ(page()->geometry(), QRect(0, 45, 320, 435));
}

// The stored number counts from 1, so 2 gives index 1, and the text "1" is converted and gives
// index 0. With four pages, 9 is out of range and ends at index 3, just as an absent value does.
INSTANTIATE_TEST_SUITE_P(Settings, DefaultPageTest,
                         ::testing::Values(DefaultPageCase{QVariant(), 3, "ContactsViewController"},
                                           DefaultPageCase{QVariant(2), 1, "RecentsViewController"},
                                           DefaultPageCase{QVariant(QStringLiteral("1")), 0, "DialpadViewController"},
                                           DefaultPageCase{QVariant(9), 3, "ContactsViewController"}));

// The sign is the side on which the old page leaves: 1 for right, -1 for left. Going from 4 to 2
// is a step back, so the old page ends at x = 320; going from 1 to 3 ends at x = -320.
struct SlideCase {
    int from;
    int to;
    int sign;
};

class SlideTest : public NavigationShellTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideTest, OldPageSlidesOutByDirection)
{
    // Puts help in the third place, since the messages page that is there by default refuses
    // selection without SMS and the cases that use button 3 would not move.
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("topBar.items"),
                                                  QStringLiteral("dialpad,recent,help,contacts"));
    startShell();
    bar()->selectPage(GetParam().from);
    // Lets the first change finish and its old page be destroyed, so that only the slide under
    // test is measured.
    shell_testing::spinEvents();
    QPointer<QWidget> old = views->currentPageView();
    ASSERT_NE(old, nullptr);
    // By the button, as the user does.
    QTest::mouseClick(bar()->button(GetParam().to), Qt::LeftButton);
    // With animations off the old page reaches its end position within the click, but is deleted
    // only once events run. That gap is the one moment at which its x can be read.
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(old->x() > 0 ? 1 : -1, GetParam().sign);
    EXPECT_EQ(std::abs(old->x()), 320);
    shell_testing::spinEvents();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(bar()->currentPage(), GetParam().to - 1);
    EXPECT_EQ(views->currentPageView()->geometry(), QRect(0, 45, 320, 435));
    EXPECT_TRUE(bar()->button(GetParam().to)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Pages, SlideTest,
                         ::testing::Values(SlideCase{4, 2, 1}, SlideCase{1, 3, -1}, SlideCase{2, 1, 1},
                                           SlideCase{3, 4, -1}));

// Starts a second slide before any events have run for the first, then checks that both outgoing
// pages are gone at the end and only the last choice remains.
TEST_F(NavigationShellTest, AnimatedSlideEndsWithOnePage)
{
    startShell();
    widgets::Environment::setAnimationsEnabled(true);
    bar()->selectPage(1);
    QPointer<QWidget> old = views->currentPageView();
    QWidget* shown = nullptr;
    bar()->selectPage(2);
    shown = views->currentPageView();
    // The bar lets mouse clicks through while pages move, so a user cannot start another slide.
    // Calls to selectPage from code are not held back by this.
    EXPECT_TRUE(bar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Deletion of the old page marks the end of the slide; three seconds is the limit, not a fixed
    // delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 3000));
    EXPECT_FALSE(bar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(views->currentPageView(), shown);
    // Counts only NavigationControllers, because the bar is a child of the root view too.
    int pages = 0;
    for (QWidget* child : widgets::directSubviews(views->rootView()))
        pages += qobject_cast<NavigationController*>(child) ? 1 : 0;
    EXPECT_EQ(pages, 1);
}

// Selecting the current page again must keep the very same page widget. With the force flag a new
// NavigationController is built, but around the same cached screen, so the screen keeps its state.
TEST_F(NavigationShellTest, ReselectionDoesNothingForcedReloadReusesTheScreen)
{
    startShell();
    // A button that would do nothing is not offered.
    EXPECT_FALSE(bar()->button(3)->isVisibleTo(bar()));
    for (int number : {1, 2, 4})
        EXPECT_TRUE(bar()->button(number)->isVisibleTo(bar())) << number;
    bar()->selectPage(2);
    shell_testing::spinEvents();
    QWidget* shown = views->currentPageView();
    QWidget* screen = page()->topViewController();
    // A click on a checkable button could uncheck it, hence the later check that button 2 is still
    // checked.
    QTest::mouseClick(bar()->button(2), Qt::LeftButton);
    shell_testing::spinEvents();
    EXPECT_EQ(views->currentPageView(), shown);
    EXPECT_EQ(bar()->currentPage(), 1);
    EXPECT_TRUE(bar()->button(2)->isChecked());

    bar()->selectPage(2, true);
    shell_testing::spinEvents();
    EXPECT_NE(views->currentPageView(), shown);
    EXPECT_EQ(page()->topViewController(), screen);
    EXPECT_EQ(screen, views->cachedScreen(QStringLiteral("RecentsViewController")));
}

TEST_F(NavigationShellTest, SelectingByNameAndUnknownNames)
{
    startShell();
    testing_support::LogCapture log;
    bar()->selectPageByName(QStringLiteral("recent"));
    EXPECT_EQ(bar()->currentPage(), 1);
    // Settings has no button of its own in the default bar, so the name is bound to page one,
    // replacing the builder there, and page one is shown.
    bar()->selectPageByName(QStringLiteral("settings"));
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestSettingsViewCtrl"));
    EXPECT_EQ(pageScreen(), QStringLiteral("SettingsScreen"));
    // A push naming a page this build does not have.
    bar()->selectPageByName(QStringLiteral("nonsense"));
    // An unknown name is logged and otherwise ignored: the page, its index and the earlier binding
    // of page one stay as they were.
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown page name nonsense")));
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(pageScreen(), QStringLiteral("SettingsScreen"));
}

TEST_F(NavigationShellTest, MessagesPageWithoutSMSIsSkipped)
{
    startShell();
    // A button that would do nothing is not offered.
    EXPECT_FALSE(bar()->button(3)->isVisibleTo(bar()));
    for (int number : {1, 2, 4})
        EXPECT_TRUE(bar()->button(number)->isVisibleTo(bar())) << number;
    bar()->selectPage(2);
    shell_testing::spinEvents();
    QWidget* shown = views->currentPageView();
    // Selecting from code skips the hidden button, so the refusal has to come from the bar itself.
    // Index, page and checked button must all stay with page 2.
    bar()->selectPage(3);
    shell_testing::spinEvents();
    EXPECT_EQ(bar()->currentPage(), 1);
    EXPECT_EQ(views->currentPageView(), shown);
    EXPECT_TRUE(bar()->button(2)->isChecked());
    EXPECT_FALSE(bar()->button(3)->isChecked());
    EXPECT_TRUE(core::isEmptyValue(core::Askable::askForObject(messaging::kMessageCenterVisualizationHub)));

    // The flag is set while the shell runs and the next selection honours it, without a restart.
    // Only now does the button appear and the message hub get registered.
    platform::UserDefaults::standard().setObject(QStringLiteral("SMS"), true);
    bar()->selectPage(3);
    EXPECT_EQ(bar()->currentPage(), 2);
    EXPECT_EQ(widgets::tagOf(page()->topViewController()), DorvoViews::ConversationsViewTag);
    EXPECT_TRUE(bar()->button(3)->isVisibleTo(bar()));
    EXPECT_FALSE(core::isEmptyValue(core::Askable::askForObject(messaging::kMessageCenterVisualizationHub)));
}

TEST_F(NavigationShellTest, ClearPagesGetOneBackgroundOpaqueOnesNone)
{
    startShell();
    auto* clear = new QWidget;
    views->presentView(clear);
    // Presenting the same widget twice must not stack a second background inside it.
    views->presentView(clear);
    int backgrounds = 0;
    for (QWidget* child : widgets::directSubviews(clear))
        backgrounds += widgets::tagOf(child) == DorvoViews::RootViewTag ? 1 : 0;
    EXPECT_EQ(backgrounds, 1);
    // First in the child list means lowest in the stacking order, so the background lies behind
    // whatever else the page holds.
    EXPECT_EQ(widgets::directSubviews(clear).first()->geometry(), clear->rect());

    // A widget that already has a background colour is left without an added child.
    auto* opaque = new QWidget;
    widgets::setBackground(opaque, QColor(Qt::red));
    views->presentView(opaque);
    EXPECT_TRUE(widgets::directSubviews(opaque).isEmpty());
    EXPECT_EQ(views->currentPageView(), opaque);
}

TEST_F(NavigationShellTest, FullScreenFramesAndWrapping)
{
    startShell();
    auto* placed = new QWidget;
    // Leaves a 20 pixel strip free at the top, which presenting has to remove: y goes from 20 to 0
    // and the height from 460 to 480.
    placed->setGeometry(0, 20, 320, 460);
    views->pressentFullScreenViewController(placed);
    EXPECT_EQ(placed->geometry(), QRect(0, 0, 320, 480));
    EXPECT_EQ(placed->parentWidget(), views->window());
    EXPECT_EQ(views->topFullScreen(), placed);
    views->dismissFullScreen();
    EXPECT_EQ(views->fullScreenDepth(), 0);
    // Dismissing with nothing on the stack is harmless, and the depth does not drop below zero.
    views->dismissFullScreen();
    EXPECT_EQ(views->fullScreenDepth(), 0);
    delete placed;

    // Claims to be Wrappable but is given nothing to wrap it. Both presenting and wrapping must
    // report this as a ProgrammingError rather than show the bare widget.
    struct Orphan : QWidget, widgets::Wrappable {};
    Orphan orphan;
    EXPECT_THROW(views->pressentFullScreenViewController(&orphan), core::ProgrammingError);
    EXPECT_THROW(views->wrapController(&orphan), core::ProgrammingError);
}

// hideWaitView removes the wait view only while it is the topmost child of the root view, and its
// result tells whether it did. It returns false both when there is no wait view and when something
// lies above it.
TEST_F(NavigationShellTest, WaitViewOnlyLeavesFromTheTop)
{
    startShell();
    QWidget* wait = views->showWaitView(QStringLiteral("Loading..."));
    EXPECT_EQ(widgets::directSubviews(views->rootView()).last(), wait);
    EXPECT_EQ(widgets::tagOf(wait), DorvoViews::WaitViewTag);
    EXPECT_TRUE(views->hideWaitView());
    EXPECT_FALSE(views->hideWaitView());

    QPointer<QWidget> second = views->showWaitView(QStringLiteral("Loading..."));
    // A new child goes to the end of the parent's list, which puts it above the wait view. The
    // root view owns it, so nothing here deletes it.
    auto* above = new QWidget(views->rootView());
    above->show();
    EXPECT_FALSE(views->hideWaitView());
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(second->parentWidget(), views->rootView());
}

// The log-in screen replaces the default page only if it is wanted and has not been shown yet:
// true and false give log-in, while the other two pairs lead to the contacts.
struct LogInCase {
    bool show;
    bool showed;
    const char* screen;
};

class LogInStartTest : public NavigationShellTest, public ::testing::WithParamInterface<LogInCase> {};

TEST_P(LogInStartTest, LogInScreenUntilShown)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("showLoginScreen"), GetParam().show);
    defaults.setObject(QStringLiteral("loginScreenShowed"), GetParam().showed);
    startShell();
    EXPECT_EQ(pageScreen(), QString::fromLatin1(GetParam().screen));
}

INSTANTIATE_TEST_SUITE_P(Flags, LogInStartTest,
                         ::testing::Values(LogInCase{true, false, "LogInViewController"},
                                           LogInCase{true, true, "ContactsViewController"},
                                           LogInCase{false, false, "ContactsViewController"}));

// A stored 99 lies past the end of the menu, so page one keeps the dial pad builder instead of
// failing or staying unbound.
TEST_F(NavigationShellTest, RememberedChoiceBeyondTheMenuCountsAsNone)
{
    platform::UserDefaults::standard().setObject(QStringLiteral("avdSelPage"), 99);
    startShell();
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestDialpadViewCtrl"));
    // The menu lists the dial pad as its fourth entry once "social" (no builder) is left out.
    EXPECT_EQ(views->appViewsDescriptor()->demandedFirstItem(), 2);
}

// A stored 5 is within the menu and puts the help builder on page one, where the dial pad would
// otherwise be.
TEST_F(NavigationShellTest, RememberedChoiceBindsPageOne)
{
    platform::UserDefaults::standard().setObject(QStringLiteral("avdSelPage"), 5);
    startShell();
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestHelpViewCtrl"));
    EXPECT_EQ(views->appViewsDescriptor()->demandedFirstItem(), 0);
}

// Calls the builders directly, on a start without bar or pages, so each screen found in the cache
// comes from a request made here. Some builders return one cached screen each time, others a new
// one that the caller owns.
TEST_F(NavigationShellTest, BuildersCacheByName)
{
    startShell(QStringLiteral("push-call"));
    // Building the recents also builds the dial pad and links to it through a property, so the
    // dial pad is already cached although nobody asked for it.
    QWidget* recents = views->requestRecentCallViewCtrl();
    QWidget* dialpad = views->cachedScreen(QStringLiteral("DialpadViewController"));
    ASSERT_NE(dialpad, nullptr);
    EXPECT_EQ(recents->property("phoneSelectNumber").value<QObject*>(), dialpad);
    EXPECT_EQ(views->requestDialpadViewCtrl(), dialpad);
    EXPECT_EQ(widgets::tagOf(dialpad), DorvoViews::DialpadViewTag);
    EXPECT_EQ(widgets::tagOf(recents), DorvoViews::RecentsViewTag);
    EXPECT_EQ(core::Askable::askFor<QObject>(shell::kDialpadViewControllerInstance).get(), dialpad);

    // Without SMS the builder returns null and leaves no entry in the cache.
    EXPECT_EQ(views->requestSMSConversationViewCtrl(), nullptr);
    EXPECT_EQ(views->cachedScreen(QStringLiteral("ConversationBuddyListVC")), nullptr);

    // Both are kept alive while their addresses are compared; had the first been freed, the second
    // could land at the same address.
    std::unique_ptr<QWidget> credits1(views->requestCreditsViewCtrl());
    std::unique_ptr<QWidget> credits2(views->requestCreditsViewCtrl());
    EXPECT_NE(credits1.get(), credits2.get());

    // Stands in for the callback helper, which the builder looks up by key. Its screen property
    // follows the latest screen built, so it must name the second one.
    auto helper = std::make_shared<QObject>();
    core::Askable::registerConstValue(helper, calling::kCallbackHelper.text());
    std::unique_ptr<QWidget> callback1(views->requestCallbackViewCtrl());
    std::unique_ptr<QWidget> callback2(views->requestCallbackViewCtrl());
    EXPECT_NE(callback1.get(), callback2.get());
    EXPECT_EQ(helper->property("screen").value<QObject*>(), callback2.get());
    EXPECT_EQ(core::Utils::objectFromUserDefaultsForPath(QStringLiteral("callback.status")), QVariant(QString("")));
    // Ends the registration before the local helper goes out of scope.
    core::Askable::unregisterKey(calling::kCallbackHelper);

    testing_support::LogCapture log;
    // With no address stored the request yields null and a log line, not an empty page.
    EXPECT_EQ(views->requestURLViewCtrl(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("No url set, check More view controller")));
    platform::UserDefaults::standard().setObject(QStringLiteral("more_page_url"), QStringLiteral("https://a.example/"));
    QWidget* web = views->requestURLViewCtrl();
    auto* page = qobject_cast<shell::WebViewController*>(web);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->loadURL(), QUrl(QStringLiteral("https://a.example/")));
    // Cached, with the page of each request.
    platform::UserDefaults::standard().setObject(QStringLiteral("more_page_url"), QStringLiteral("https://b.example/"));
    EXPECT_EQ(views->requestURLViewCtrl(), web);
    EXPECT_EQ(page->loadURL(), QUrl(QStringLiteral("https://b.example/")));
    platform::UserDefaults::standard().removeObject(QStringLiteral("more_page_url"));
}

TEST_F(NavigationShellTest, ARegisteredScreenTakesThePlaceOfItsPlaceholder)
{
    // Unregisters in a destructor so that it also happens when an ASSERT returns early. The
    // registered lambda refers to a local of this test and must not be called after it ends.
    struct Unregister {
        ~Unregister() { widgets::ScreenRegistry::unregisterScreen(QStringLiteral("ContactsViewController")); }
    } unregister;
    QPointer<QWidget> made;
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ContactsViewController"), [&made] {
        made = new QWidget;
        made->setObjectName(QStringLiteral("contacts"));
        return made.data();
    });
    // The registration comes before the start and before the first request, since a placeholder
    // already in the cache would be returned instead.
    startShell(QStringLiteral("push-call"));
    QWidget* contacts = views->requestContactsViewCtrl();
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts, made.data());
    EXPECT_EQ(qobject_cast<PlaceholderScreen*>(contacts), nullptr);
    // Pages nobody registered keep their placeholder; the shell's own screens need nobody.
    auto* voicemail = qobject_cast<PlaceholderScreen*>(views->requestVoiceMailViewCtrl());
    ASSERT_NE(voicemail, nullptr);
    EXPECT_EQ(voicemail->screenName(), QStringLiteral("VoicemailScreen"));
    EXPECT_NE(qobject_cast<shell::HelpViewController*>(views->requestHelpViewCtrl()), nullptr);
}

// A settings screen as the settings screens' factory makes it.
class FakeSettingsScreen : public QWidget, public shell::HostedSettingsScreen {
public:
    FakeSettingsScreen(const QString& name, bool showTitle)
        : name(name)
        , showTitle(showTitle)
    {
    }
    QString screenName() const override { return name; }
    QAbstractItemView* tableView() override { return &table; }
    QWidget* screenWidget() override { return this; }

    QString name;
    bool showTitle;
    // A member rather than a heap object, so Qt must never delete it as somebody's child. When a
    // host reparents it, this object has to be destroyed before the host deletes its children.
    QListWidget table;
};

// Says for one builder which screen name and title flag it must pass to the factory, and whether a
// second request returns the same widget.
struct SettingsBuilderCase {
    const char* builder;
    const char* screenName;
    bool showTitle;
    bool cached;
};

class SettingsBuilderTest : public NavigationShellTest, public ::testing::WithParamInterface<SettingsBuilderCase> {
protected:
    void TearDown() override
    {
        // The factory is static and would outlive the test, so it is cleared here, even after a
        // failed ASSERT.
        shell::HostedSettingsScreen::setFactory({});
        NavigationShellTest::TearDown();
    }
};

TEST_P(SettingsBuilderTest, BuildsTheSettingsScreenThroughTheInstalledFactory)
{
    const SettingsBuilderCase& c = GetParam();
    const QString builder = QString::fromLatin1(c.builder);
    // The cache owns what it keeps; the caller owns the rest.
    auto build = [&](std::unique_ptr<QWidget>& owned) {
        QWidget* screen = DorvoViews::runBuilder(views.get(), builder);
        if (!c.cached)
            owned.reset(screen);
        return screen;
    };
    startShell(QStringLiteral("push-call"));
    std::unique_ptr<QWidget> owned;
    // Without the settings screens the page says which screen it will show.
    QWidget* placeholder = build(owned);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->property("settingsScreenName").toString(), QString::fromLatin1(c.screenName));
    // A new shell starts with an empty cache. Without the restart the cached case would get its
    // placeholder back and the factory would not be asked.
    stopShell();

    shell::HostedSettingsScreen::setFactory(
        [](const QString& name, bool showTitle) { return new FakeSettingsScreen(name, showTitle); });
    startShell(QStringLiteral("push-call"));
    // The fake has no Q_OBJECT macro, so qobject_cast cannot be used on it. A null result means
    // the builder still gave a placeholder.
    auto* screen = dynamic_cast<FakeSettingsScreen*>(build(owned));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->name, QString::fromLatin1(c.screenName));
    EXPECT_EQ(screen->showTitle, c.showTitle);
    std::unique_ptr<QWidget> second;
    // The first screen is still alive, in the cache or in owned, so differing pointers really mean
    // two screens.
    EXPECT_EQ(build(second) == screen, c.cached);
}

INSTANTIATE_TEST_SUITE_P(Builders, SettingsBuilderTest,
                         ::testing::Values(SettingsBuilderCase{"requestSettingsViewCtrl", "settings", false, true},
                                           SettingsBuilderCase{"requestEnterOpcodeViewCtrl", "accountEnterOPCode", true,
                                                               false}));

TEST_F(NavigationShellTest, TheSettingsViewHostsAScreenOfTheInstalledFactory)
{
    // With no factory installed there is no screen to host, and the result is null instead of an
    // empty view.
    EXPECT_EQ(shell::SettingsView::settingsViewWithFrame(QRect(0, 0, 300, 200), QStringLiteral("preferences")),
              nullptr);
    shell::HostedSettingsScreen::setFactory(
        [](const QString& name, bool showTitle) { return new FakeSettingsScreen(name, showTitle); });
    std::unique_ptr<shell::SettingsView> view(
        shell::SettingsView::settingsViewWithFrame(QRect(0, 0, 300, 200), QStringLiteral("preferences")));
    // Cleared before the first ASSERT, so a failure cannot leave it installed. The view has its
    // screen by now and no longer needs the factory.
    shell::HostedSettingsScreen::setFactory({});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->screenName(), QStringLiteral("preferences"));
    ASSERT_NE(view->tableView(), nullptr);
    // The view takes the table out of the fake screen and makes it its own child, filling the
    // whole 300 x 200 frame.
    EXPECT_EQ(view->tableView()->parentWidget(), view.get());
    EXPECT_EQ(view->tableView()->geometry(), QRect(0, 0, 300, 200));
}

TEST_F(NavigationShellTest, TopBarNeedsTheBadgeService)
{
    core::Askable::unregisterKey(core::kBadgesManagerInstance);
    // Boots by hand instead of through startShell, to show that setup still passes and the missing
    // service is reported only by bootFinalize.
    views = std::make_shared<DorvoViews>();
    views->bootSetup(QStringLiteral("normal"));
    try {
        views->bootFinalize(QStringLiteral("normal"));
        FAIL() << "no error";
    } catch (const core::ProgrammingError& error) {
        EXPECT_STREQ(error.what(), "BadgesManager required");
    }
    // Binds the fixture's service to its key again, undoing the removal at the top of the test.
    core::Askable::registerConstValue(badges, core::kBadgesManagerInstance.text());
}

// The expected split of the 320 x 480 window. The bar is always 45 thick: on top it leaves 480 -
// 45 = 435 of height, at a side 320 - 45 = 275 of width. For 4 it stands at the left with the page
// at x = 45, for 3 at the right, at x = 275.
struct LayoutCase {
    int orientation;
    QRect bar;
    QRect page;
};

class LayoutTest : public NavigationShellTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, BarAndPageByOrientation)
{
    startShell();
    views->fixPosAndSizes(nullptr, GetParam().orientation);
    EXPECT_EQ(bar()->geometry(), GetParam().bar);
    EXPECT_EQ(views->currentPageView()->geometry(), GetParam().page);
}

INSTANTIATE_TEST_SUITE_P(Orientations, LayoutTest,
                         ::testing::Values(LayoutCase{1, QRect(0, 0, 320, 45), QRect(0, 45, 320, 435)},
                                           LayoutCase{4, QRect(0, 0, 45, 480), QRect(45, 0, 275, 480)},
                                           LayoutCase{3, QRect(275, 0, 45, 480), QRect(0, 0, 275, 480)}));

} // namespace

namespace {

// Does not start a shell, because render creates one of its own and must take it down again.
class ShellScreenshotTest : public shell_testing::NavigationTest {};

TEST_F(ShellScreenshotTest, RendersNamedScreensOfItsOwnShell)
{
    const QString file = testing_support::screenshotDir() + QStringLiteral("/softphone_screenshot_recent.png");
    // Removes a picture left by an earlier run, which could otherwise pass for the result of this
    // one.
    QFile::remove(file);
    EXPECT_TRUE(shell::ShellScreenshot::render(QStringLiteral("recent"), file));
    EXPECT_EQ(QImage(file).size(), QSize(320, 480));
    // The shell's key is gone after rendering, so the temporary shell has not stayed registered.
    EXPECT_FALSE(core::Askable::keyRegistered(shell::kDorvoViewsInstance));
    EXPECT_TRUE(shell::ShellScreenshot::names().contains(QStringLiteral("more")));
    // Starts capturing after the successful render, so the single message counted below belongs to
    // the unknown name.
    testing_support::LogCapture log;
    EXPECT_FALSE(shell::ShellScreenshot::render(QStringLiteral("nowhere"), file));
    EXPECT_EQ(log.messages().size(), 1);
}

// The messages page refuses to open without SMS and the shell stays on its previous page. Render
// has to notice this and write nothing, rather than save that other page under the messages name.
TEST_F(ShellScreenshotTest, APageWithoutAScreenIsNotPicturedAsAnother)
{
    const QString file = testing_support::screenshotDir() + QStringLiteral("/softphone_screenshot_messages.png");
    QFile::remove(file);
    testing_support::LogCapture log;
    EXPECT_FALSE(shell::ShellScreenshot::render(QStringLiteral("messages"), file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(
        log.contains("The screen messages does not exist in this build; nothing written to " + file, core::LogError))
        << log.messages().join("\n").toStdString();
    EXPECT_FALSE(core::Askable::keyRegistered(shell::kDorvoViewsInstance));
}

class WindowFrameTest : public shell_testing::NavigationTest {};

TEST_F(WindowFrameTest, SizeAndPlaceAreRememberedAndThePlaceOnlyOnAScreen)
{
    startShell();
    QWidget* window = views->window();
    EXPECT_EQ(window->minimumSize(), QSize(320, 480));
    // Qt holds a resize to the minimum size, so 100 x 100 becomes 320 x 480.
    window->resize(100, 100);
    EXPECT_EQ(window->size(), QSize(320, 480));
    window->setGeometry(30, 40, 360, 560);
    shell_testing::spinEvents();
    // Reads the position back instead of assuming 30, 40, since the window system may place the
    // window, with its frame, somewhere else.
    const QPoint place = window->pos();
    stopShell();

    startShell();
    EXPECT_EQ(views->window()->size(), QSize(360, 560));
    EXPECT_EQ(views->window()->pos(), place);
    // The restored size reaches the layout too: the bar spans 360, not the default 320.
    EXPECT_EQ(bar()->width(), 360);
    // The shell is stopped before the stored frame is replaced, so it cannot write its own over
    // it, and the next start reads the new one.
    stopShell();

    // A place on no screen (a monitor since unplugged) is not used; the size still is.
    platform::UserDefaults::standard().setObject(
        QStringLiteral("shellWindowFrame"), QVariantMap{{"x", 20000}, {"y", 20000}, {"width", 400}, {"height", 600}});
    startShell();
    EXPECT_EQ(views->window()->size(), QSize(400, 600));
    // Checks only that the stored x was dropped, as the place chosen instead depends on the
    // screen.
    EXPECT_LT(views->window()->x(), 20000);
}

} // namespace
