/*
 * Tests the menu that lies under the pages: the left button slides the pages aside to uncover it,
 * and a second press slides them back and deletes it. Rows come from the descriptor, badges from
 * registered counters, and the error banner from a registered account, so those are set up before
 * startShell. Choosing a row closes the menu and shows its page, kept behind button 1 unless the
 * top bar is locked. Some checks follow straight after a press; deletion and animations need the
 * event loop to turn first.
 */
#include "NavigationTestSupport.h"

#include "accounts/Keys.h"
#include "core/BadgeInfoProvider.h"
#include "core/ScreenAnalytics.h"
#include "core/Utils.h"
#include "shell/AppViewsDescriptor.h"
#include "shell/HelpViewController.h"
#include "shell/NavigationController.h"
#include "shell/UnderlayedMoreCell.h"
#include "shell/UnderlayedMoreViewController.h"
#include "shell/WebViewController.h"
#include "support/OperatorHttpServer.h"
#include "widgets/BadgeView.h"
#include "widgets/Contrast.h"
#include "widgets/ImageView.h"
#include "widgets/SipStatusLabel.h"
#include "widgets/UnderlayedStripe.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QTextBrowser>
#include <QVariantAnimation>

using shell::UnderlayedMoreViewController;

namespace {

// An account reduced to the three properties the tests need, readable by name through Qt's
// property system. Q_OBJECT in a source file needs the moc include at the end of the file.
class Account : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant account_sip_status_code MEMBER code)
    Q_PROPERTY(QString account_sip_status_description MEMBER description)
    Q_PROPERTY(QString account_sip_status MEMBER status)
public:
    // A QVariant, so that an account can also have no status code at all.
    QVariant code;
    QString description;
    QString status = QStringLiteral("not registered");
};

using shell_testing::Counter;

class MoreMenuTest : public shell_testing::NavigationTest {
protected:
    // Only useAccount fills the account member, so a test without one has nothing to unregister.
    // The registration would otherwise last beyond the test.
    void TearDown() override
    {
        if (account)
            core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
        shell_testing::NavigationTest::TearDown();
    }

    // The button toggles, so call this with the menu closed; with it open, the press closes it and
    // the result is null.
    UnderlayedMoreViewController* openMenu()
    {
        bar()->onLeftButtonPressed();
        shell_testing::spinEvents();
        return bar()->underlayedMore();
    }

    // Call this before startShell, so that the account is there when the menu looks for it. The
    // member marks the registration for TearDown.
    void useAccount(const QVariant& code, const QString& description)
    {
        account = std::make_shared<Account>();
        account->code = code;
        account->description = description;
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    }

    // Scrolled to the end, the last row is drawn whole above the profile bar.
    static void expectLastRowAboveTheProfileBar(UnderlayedMoreViewController* menu)
    {
        QListWidget* list = menu->mainTableView();
        list->scrollToBottom();
        shell_testing::spinEvents();
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        // The item's rectangle is relative to the viewport, so it is mapped to the menu before
        // being compared with the profile button, which is placed in the menu.
        const QPoint bottom = list->viewport()->mapTo(menu, last.bottomLeft());
        EXPECT_TRUE(list->viewport()->rect().contains(last)) << last.y() << " " << last.height();
        EXPECT_LT(bottom.y(), menu->profileButton()->y());
        EXPECT_TRUE(menu->profileButton()->isVisible());
    }

    // Looks at the menu's own groups, not at animations deeper in its children, and gives null
    // when none is running. A paused slide does not count as running.
    static QAbstractAnimation* runningSlide(UnderlayedMoreViewController* menu)
    {
        for (auto* slide : menu->findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly))
            if (slide->state() == QAbstractAnimation::Running)
                return slide;
        return nullptr;
    }

    // The banner's flip open, the one plain value animation of the menu.
    static bool bannerFlipping(UnderlayedMoreViewController* menu)
    {
        // findChildren also returns derived classes such as QPropertyAnimation, so the exact class
        // is compared to leave those out.
        for (auto* animation : menu->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
            if (animation->metaObject() == &QVariantAnimation::staticMetaObject
                && animation->state() == QAbstractAnimation::Running)
                return true;
        return false;
    }

    // Needs a started shell, and gives -1 for a key that is not in the current order.
    int row(const QString& key) const { return int(views->appViewsDescriptor()->topBarPageKeyName.indexOf(key)); }

    std::shared_ptr<Account> account;
};

TEST_F(MoreMenuTest, OpeningSlidesEverythingRightAndClosingBack)
{
    startShell();
    auto* fullScreen = new QWidget;
    fullScreen->setGeometry(0, 0, 320, 480);
    views->pressentFullScreenViewController(fullScreen);
    QPointer<UnderlayedMoreViewController> menu = openMenu();
    ASSERT_FALSE(menu.isNull());
    // Of the 320 pixels of the window, 275 go to the menu, leaving a strip 45 wide where the pages
    // still show.
    EXPECT_EQ(menu->moveDist(), 275);
    EXPECT_EQ(menu->parentWidget(), views->window());
    // The first child is the lowest in the stack, so the pages cover the menu until they slide off
    // it.
    EXPECT_EQ(widgets::directSubviews(views->window()).first(), menu.data());
    EXPECT_EQ(menu->geometry(), QRect(0, 0, 275, 480));
    EXPECT_EQ(views->rootView()->x(), 275);
    EXPECT_EQ(fullScreen->x(), 275);
    // The gradient ends exactly at the menu's right edge, where the moved pages begin.
    EXPECT_EQ(menu->gradientView()->x(), 275 - menu->gradientView()->width());
    // The pages let mouse events through while they are pushed aside. Closing has to undo this, or
    // they would stay deaf to clicks.
    EXPECT_TRUE(bar()->navCtrl()->testAttribute(Qt::WA_TransparentForMouseEvents));

    bar()->onLeftButtonPressed();
    // The bar forgets the menu at once, but the object itself is gone only after the event loop
    // has turned, hence the later isNull check.
    EXPECT_EQ(bar()->underlayedMore(), nullptr);
    EXPECT_EQ(views->rootView()->x(), 0);
    EXPECT_EQ(fullScreen->x(), 0);
    EXPECT_FALSE(bar()->navCtrl()->testAttribute(Qt::WA_TransparentForMouseEvents));
    shell_testing::spinEvents();
    EXPECT_TRUE(menu.isNull());
    // The widget still belongs to the test, so it is taken off the screen before being deleted.
    views->dismissFullScreen();
    delete fullScreen;
}

TEST_F(MoreMenuTest, AnimatedOpeningAndClosing)
{
    startShell();
    // With animations on, positions are reached over time, so this test waits for them where
    // others compare directly after the press.
    widgets::Environment::setAnimationsEnabled(true);
    QPointer<UnderlayedMoreViewController> menu = openMenu();
    ASSERT_FALSE(menu.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return views->rootView()->x() == 275; }, 3000));
    bar()->onLeftButtonPressed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 3000));
    EXPECT_EQ(views->rootView()->x(), 0);

    // A press on More while the menu still slides shut opens it again from where the pages are,
    // and the pages come back whole when it closes.
    QPointer<UnderlayedMoreViewController> first = openMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return views->rootView()->x() == 275; }, 3000));
    bar()->onLeftButtonPressed();
    // The closing slide is held half way, so that the second press comes while it runs however
    // slowly the machine turns the event loop.
    QAbstractAnimation* closing = runningSlide(first);
    ASSERT_NE(closing, nullptr);
    // runningSlide finds running animations only, so the slide is looked up before it is paused.
    closing->pause();
    closing->setCurrentTime(UnderlayedMoreViewController::SlideMilliseconds / 2);
    // Only a place strictly between the two ends is asked for, so the check does not depend on how
    // the slide is eased.
    ASSERT_GT(views->rootView()->x(), 0);
    ASSERT_LT(views->rootView()->x(), 275);
    bar()->onLeftButtonPressed();
    QPointer<UnderlayedMoreViewController> second = bar()->underlayedMore();
    ASSERT_FALSE(second.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return views->rootView()->x() == 275; }, 3000));
    // The first menu's slide was paused and would not finish by itself, so the second opening has
    // to see that this menu is deleted. The second is a separate object and must stay alive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 3000));
    EXPECT_TRUE(second->isVisible());
    bar()->onLeftButtonPressed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 3000));
    // The second opening started from half way, yet closing must lead to 0 and not to that
    // starting place.
    EXPECT_EQ(views->rootView()->x(), 0);
}

TEST_F(MoreMenuTest, ResizingWithTheMenuOpenKeepsMenuAndPagesBesideEachOther)
{
    startShell();
    QPointer<UnderlayedMoreViewController> menu = openMenu();
    ASSERT_FALSE(menu.isNull());
    views->window()->resize(400, 640);
    shell_testing::spinEvents();
    EXPECT_EQ(menu->height(), 640);
    // The pages take the new window size but keep their shift, so they run from 275 to 675 and the
    // window cuts them off at 400.
    EXPECT_EQ(views->rootView()->geometry(), QRect(275, 0, 400, 640));
    EXPECT_EQ(bar()->width(), 400);
    EXPECT_EQ(menu->gradientView()->x(), 275 - menu->gradientView()->width());
    // QRect counts its bottom inclusively, so a bar ending at the foot of a 640 high menu reports
    // 639.
    EXPECT_EQ(menu->profileButton()->geometry().bottom(), 639);
    expectLastRowAboveTheProfileBar(menu);
    bar()->onLeftButtonPressed();
    // Closing brings back the position but not the old size.
    EXPECT_EQ(views->rootView()->geometry(), QRect(0, 0, 400, 640));
}

TEST_F(MoreMenuTest, TheStatusSaysNoAccountAndReadsWellWhereItIsDrawn)
{
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    widgets::SipStatusLabel* status = menu->sipLabel();
    EXPECT_EQ(status->text(), QStringLiteral("no account"));
    const QImage drawn = menu->grab().toImage();
    // The colour is read from the drawn picture, one pixel inside the label's corner, because what
    // lies behind the text is known only after painting.
    const QColor behind = drawn.pixelColor(status->geometry().topLeft() + QPoint(1, 1));
    EXPECT_GE(widgets::contrastRatio(status->palette().color(status->foregroundRole()), behind), 4.5)
        << behind.name().toStdString();
    // The status icon has to lie wholly within the label, which would otherwise cut it off.
    EXPECT_TRUE(status->rect().contains(status->statusImage()->geometry()));
}

TEST_F(MoreMenuTest, RowsShowEntriesAndTheirBadges)
{
    auto voicemail = std::make_shared<Counter>(QStringLiteral("bk_vm"), 3);
    // The counter is registered before the shell starts, so its 3 is already there when the menu
    // is filled.
    badges->registerProvider(voicemail, false);
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const auto* descriptor = views->appViewsDescriptor();
    ASSERT_EQ(menu->numberOfRows(), descriptor->count());
    EXPECT_EQ(menu->rowHeight(), 60);
    for (int i = 0; i < menu->numberOfRows(); ++i) {
        shell::UnderlayedMoreCell* cell = menu->cellAt(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->stripe()->rightText(), descriptor->cellTitleStrings.at(i));
        EXPECT_FALSE(cell->stripe()->leftImage().isNull()) << descriptor->cellImageNames.at(i).toStdString();
        const bool badged = i == row(QStringLiteral("voicemail"));
        // Checked in both directions: the voicemail row must have a badge and the other rows must
        // have none.
        ASSERT_EQ(cell->accessoryView() != nullptr, badged) << i;
        if (badged) {
            auto* badge = qobject_cast<widgets::BadgeView*>(cell->accessoryView());
            EXPECT_EQ(badge->badgeText(), QStringLiteral("3"));
        }
        // A screen reader hears the count with the row.
        EXPECT_EQ(menu->mainTableView()->item(i)->data(Qt::AccessibleDescriptionRole).toString(),
                  badged ? QStringLiteral("3") : QString());
    }
    // Without presence the header is hidden and the list starts just under the status label (whose
    // height follows its text).
    EXPECT_FALSE(menu->headerVisible());
    EXPECT_GE(menu->mainTableView()->y(), menu->sipLabel()->y() + menu->sipLabel()->height());
    // The list may start at most 8 pixels below the label: if the label ended at 60, any start
    // from 60 to 68 would pass.
    EXPECT_LE(menu->mainTableView()->y(), menu->sipLabel()->y() + menu->sipLabel()->height() + 8);
    // The list ends on the pixel row directly above the profile bar, with neither gap nor overlap.
    EXPECT_EQ(menu->mainTableView()->geometry().bottom(), menu->profileButton()->y() - 1);
    EXPECT_EQ(menu->tableHeaderHeight(), 20);
    expectLastRowAboveTheProfileBar(menu);
}

TEST_F(MoreMenuTest, ChoosingAnEntryWithoutTheLockKeepsIt)
{
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    menu->selectRow(row(QStringLiteral("help")));
    shell_testing::spinEvents();
    EXPECT_EQ(bar()->underlayedMore(), nullptr);
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestHelpViewCtrl"));
    EXPECT_TRUE(bar()->button(1)->isChecked());
    // The stored value is the row's index, not its key, so its meaning depends on the order of the
    // entries.
    EXPECT_EQ(platform::UserDefaults::standard().object(QStringLiteral("avdSelPage")).toInt(),
              row(QStringLiteral("help")));
    // After a restart page button 1 still shows help.
    stopShell();
    // The new shell has to rebuild button 1 from the stored index, as the old one is gone.
    startShell();
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestHelpViewCtrl"));
}

TEST_F(MoreMenuTest, TheServersReasonShowsAsWritten)
{
    useAccount(403, QStringLiteral("<b>x</b> <img src=x> <a href=x>y</a>"));
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->bannerShown(); }, 2000));
    ASSERT_NE(menu->descriptionLabel(), nullptr);
    // The format is checked as well as the text: with automatic detection QLabel would render
    // these tags, while text() would still return the same string.
    EXPECT_EQ(menu->descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu->descriptionLabel()->text(), QStringLiteral("<b>x</b> <img src=x> <a href=x>y</a>"));
}

TEST_F(MoreMenuTest, ChoosingAnEntryWithTheLockReturnsButtonOne)
{
    // The lock is set before the shell starts. With it, a chosen entry is shown but takes no
    // button.
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("topBar.topBarLock"), true);
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    menu->selectRow(row(QStringLiteral("help")));
    shell_testing::spinEvents();
    auto* page = qobject_cast<shell::NavigationController*>(views->currentPageView());
    ASSERT_NE(page, nullptr);
    // The page shows the very screen held in the cache, not a second copy of it.
    EXPECT_EQ(page->topViewController(), views->cachedScreen(QStringLiteral("HelpViewController")));
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestDialpadViewCtrl"));
    // Help belongs to none of the four buttons here, so the current page is -1 and no button is
    // checked, while button 1 keeps the dialpad.
    EXPECT_EQ(bar()->currentPage(), -1);
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(bar()->button(i)->isChecked());
    // Nothing is remembered under the lock; an invalid value differs from a stored index 0.
    EXPECT_FALSE(platform::UserDefaults::standard().object(QStringLiteral("avdSelPage")).isValid());
}

TEST_F(MoreMenuTest, BannerShowsTheFirstLineForAboutSevenSeconds)
{
    useAccount(403, QStringLiteral("Forbidden\nsecond line"));
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    QElapsedTimer clock;
    // The clock starts once the menu is open, so the measured time includes the short wait for the
    // banner as well as its stay.
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->bannerShown(); }, 2000));
    ASSERT_NE(menu->customDescriptionView(), nullptr);
    // The text is cut at the line break, so "second line" does not appear.
    EXPECT_EQ(menu->descriptionLabel()->text(), QStringLiteral("Forbidden"));
    EXPECT_EQ(menu->customDescriptionView()->y(), 20);
    EXPECT_EQ(menu->customDescriptionView()->width(), 275);
    // Once flipped open it stays until it fades.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bannerFlipping(menu); }, 3000));
    EXPECT_TRUE(menu->customDescriptionView()->isVisible());
    // The wait is longer than the 10000 ms allowed below, so a banner that fades somewhat late
    // fails on the measured time instead of on the wait. The range from 5500 to 10000 leaves room
    // around seven seconds for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->bannerShown(); }, 12000));
    EXPECT_GE(clock.elapsed(), 5500);
    EXPECT_LE(clock.elapsed(), 10000);
    EXPECT_FALSE(menu->customDescriptionView()->isVisible());
}

struct NoBannerCase {
    QVariant code;
};

// Takes over the account and menu helpers and adds only the parameter, as testing::Test already
// comes with the fixture.
class NoBannerTest : public MoreMenuTest, public ::testing::WithParamInterface<NoBannerCase> {};

TEST_P(NoBannerTest, NoBannerWithoutAnError)
{
    // The description is deliberately not empty, so it is the code that keeps the banner away and
    // not a lack of text.
    useAccount(GetParam().code, QStringLiteral("OK"));
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    shell_testing::spinEvents();
    EXPECT_FALSE(menu->bannerShown());
}

// 200 and a missing code both count as no error, in contrast to the 403 used by the banner tests.
INSTANTIATE_TEST_SUITE_P(Codes, NoBannerTest, ::testing::Values(NoBannerCase{200}, NoBannerCase{QVariant()}));

TEST_F(MoreMenuTest, ProfileButtonShowsTheFirstEntry)
{
    startShell();
    UnderlayedMoreViewController* menu = openMenu();
    // The bar is 44 high and sits at the foot of the window, so it starts at 436.
    EXPECT_EQ(menu->profileButton()->geometry(), QRect(0, 480 - 44, 275, 44));
    // The title is that of entry 0 with two spaces in front, unlike the plain titles in the rows.
    EXPECT_EQ(menu->profileCell()->stripe()->rightText(),
              QStringLiteral("  ") + views->appViewsDescriptor()->cellTitleStrings.first());
    // Pressing the bar works like choosing a row: the profile goes behind button 1 and the menu
    // closes.
    QTest::mouseClick(menu->profileButton(), Qt::LeftButton);
    shell_testing::spinEvents();
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestProfileViewCtrl"));
    EXPECT_EQ(bar()->currentPage(), 0);
    EXPECT_EQ(bar()->underlayedMore(), nullptr);
}

TEST_F(MoreMenuTest, ScreenshotWithTheMenuOpen)
{
    auto voicemail = std::make_shared<Counter>(QStringLiteral("bk_vm"), 2);
    badges->registerProvider(voicemail, false);
    auto calls = std::make_shared<Counter>(QStringLiteral("bk_sipCalls"), 4);
    badges->registerProvider(calls, false);
    useAccount(403, QStringLiteral("Forbidden"));
    startShell();
    openMenu();
    UnderlayedMoreViewController* menu = bar()->underlayedMore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->bannerShown(); }, 2000));
    // The picture is taken after the flip has ended, when the banner is fully open, and before it
    // fades.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bannerFlipping(menu); }, 3000));
    const QString path = saveScreenshot(QStringLiteral("shell_more_menu"), views->window());
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(QImage(path).size(), QSize(320, 480));
    // The menu is closed first, so that the second picture shows the start page alone.
    bar()->onLeftButtonPressed();
    shell_testing::spinEvents();
    saveScreenshot(QStringLiteral("shell_start_page"), views->window());
}

// Keeps the reported screens in order. The pointers are only compared and never followed, so a
// screen may be deleted while its entry remains.
class ScreenRecorder : public QObject, public core::ScreenAnalytics {
public:
    void onScreenEnter(const QObject* screen) override { entered << screen; }
    void onScreenEnterWithName(const QString&) override {}
    QList<const QObject*> entered;
};

TEST_F(MoreMenuTest, ShownPagesAndTheMenuReachAnalytics)
{
    auto analytics = std::make_shared<ScreenRecorder>();
    // Registered before startShell, because the first page is reported while the shell starts.
    const shell_testing::ScopedRegistration registered(analytics, QStringLiteral("analytics.mgr"));
    startShell();
    auto* page = qobject_cast<shell::NavigationController*>(views->currentPageView());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(analytics->entered.contains(page->topViewController()));
    UnderlayedMoreViewController* menu = openMenu();
    EXPECT_TRUE(analytics->entered.contains(menu));
    menu->selectRow(row(QStringLiteral("help")));
    shell_testing::spinEvents();
    // The last entry is compared, so nothing may be reported after help, not even the page
    // uncovered by the closing menu.
    EXPECT_EQ(analytics->entered.last(), views->cachedScreen(QStringLiteral("HelpViewController")));
}

TEST_F(MoreMenuTest, ScreenshotsOfHelpAndAWebPageReachedFromTheMenu)
{
    testing_support::OperatorHttpServer server;
    // The server has to be running before its address goes into the settings below.
    ASSERT_TRUE(server.start());
    server.setAnswer("/news",
                     testing_support::CannedAnswer::text(
                         "<html><body><h2>Operator news</h2><p>Calls to <b>everyone</b> are free "
                         "this weekend.</p><ul><li>No set-up</li><li>No contract</li></ul></body></html>"));
    // The order makes news row 0, help row 1 and settings row 2; the title, icon and address of
    // news come from more.urls.
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("more.items"), QStringLiteral("news,help,settings"));
    core::Utils::setObjectFromUserDefaultsForPath(
        QStringLiteral("more.urls"),
        QVariantMap{{QStringLiteral("news"),
                     QVariantMap{{QStringLiteral("icon"), QStringLiteral("help_icon")},
                                 {QStringLiteral("title"), QStringLiteral("News")},
                                 {QStringLiteral("url"), server.url("/news")}}}});
    startShell();
    // Asks for the current page anew on each call, since every choice changes it, and gives null
    // when that page is not a navigation controller.
    auto shown = [this] {
        auto* page = qobject_cast<shell::NavigationController*>(views->currentPageView());
        return page ? page->topViewController() : nullptr;
    };

    openMenu()->selectRow(row(QStringLiteral("help")));
    shell_testing::spinEvents();
    ASSERT_NE(qobject_cast<shell::HelpViewController*>(shown()), nullptr);
    EXPECT_FALSE(QImage(saveScreenshot(QStringLiteral("shell_help_page"), views->window())).isNull());

    openMenu()->selectRow(row(QStringLiteral("news")));
    shell_testing::spinEvents();
    auto* web = qobject_cast<shell::WebViewController*>(shown());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->loadURL(), QUrl(server.url("/news")));
    // Both conditions are needed: a view that is not loading may still be empty, and the text may
    // appear before loading has ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !web->isLoading() && web->webView()->toPlainText().contains("Operator news"); }, 5000));
    EXPECT_TRUE(web->isVisible());
    EXPECT_FALSE(QImage(saveScreenshot(QStringLiteral("shell_web_page"), views->window())).isNull());
}

} // namespace

#include "MoreMenuTest.moc"
