/*
 * Checks that the kit's controls can be worked from the keyboard and announce themselves to
 * assistive tools. A table of cases builds each control and hands back a Built: the widget to
 * focus, a test for whether its action ran and, for things that close, a test for whether they are
 * gone. Two tests walk the whole table, one with Return and Space, the other with Esc; the rest
 * look at list rows, the focus outline, the shared focus ring and controls pushed out of the
 * window. The host window must be active before keys or focus are tried.
 */
#include "ShellTestSupport.h"

#include "support/LoopWaits.h"
#include "widgets/AnimatedSideMenu.h"
#include "widgets/BottomButtonBar.h"
#include "widgets/FixedSegmentedControl.h"
#include "widgets/HintViewController.h"
#include "widgets/KeyboardAccess.h"
#include "widgets/PopupContentViewController.h"
#include "widgets/PushButton.h"
#include "widgets/UIListViewController.h"
#include "widgets/UIMenuPopup.h"
#include "widgets/UIPlateButton.h"
#include "widgets/UIQNDAlertView.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>

namespace {

// An object without an accessible interface gives an empty name, so the caller's check fails in
// the ordinary way instead of using a null pointer.
QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

class Target : public QObject {
    Q_OBJECT
public:
    int hits = 0;
    // The list gets this method by its name as text, so it must be visible to the meta-object
    // system; without Q_INVOKABLE the lookup would find nothing.
    Q_INVOKABLE void hit(const QString&) { ++hits; }
};

struct Captions : widgets::UIMenuPopupDelegate {
    QStringList got;
    void onPopupMenuItemWithCaption(const QString& caption) override { got << caption; }
};

// One recorder serves alerts and hints. It keeps the whole list of answers, so a button reported
// twice differs from one reported once.
struct Answers : widgets::UIQNDAlertViewDelegate, widgets::HintViewControllerDelegate {
    QList<int> got;
    void alertView(widgets::UIQNDAlertView*, int index) override { got << index; }
    void onHintButtonPressed(int button) override { got << button; }
};

// One control under test: what takes the keyboard, whether a key press reached its action, and
// (for menus, popups and alerts) whether it is gone.
struct Built {
    QWidget* focus = nullptr;
    std::function<bool()> fired;
    // Left empty for controls that don't close, which is how the Esc test knows to skip them.
    std::function<bool()> closed;
    // Holds whatever the control needs for as long as the Built lives, such as delegates passed as
    // raw pointers. It is declared last and so destroyed first, while the functions above still
    // hold their captures.
    std::shared_ptr<void> keep;
};

struct Case {
    const char* name;
    // Called anew for each key, so a click or selection from one pass can't count for the next.
    std::function<Built(QWidget* host)> build;
};

// Alerts and hints leave the host when dismissed; the test deletes what is still there.
std::shared_ptr<void> owning(QWidget* widget)
{
    // A shared_ptr made from nullptr with a deleter still runs that deleter when its last copy
    // goes. The QPointer turns null if the widget was deleted before then, and deleting null does
    // nothing.
    QPointer<QWidget> guarded(widget);
    return std::shared_ptr<void>(nullptr, [guarded](void*) { delete guarded.data(); });
}

Built clickCounting(QAbstractButton* button)
{
    auto count = std::make_shared<int>(0);
    // The button is also the connection's context, so the connection ends with it. The counter is
    // shared with the returned function and can be read even after the button is gone.
    QObject::connect(button, &QAbstractButton::clicked, button, [count] { ++*count; });
    return {button, [count] { return *count > 0; }, {}, count};
}

const QList<Case>& cases()
{
    static const QList<Case> table{
        {"PushButton",
         [](QWidget* host) {
             auto* button = new widgets::PushButton(QRect(0, 0, 80, 40), host);
             button->setTitle(QStringLiteral("Speaker"), widgets::PushButton::Normal);
             return clickCounting(button);
         }},
        {"UIPlateButton",
         [](QWidget* host) {
             auto* button = new widgets::UIPlateButton(QRect(0, 0, 80, 80), host);
             button->setText(QStringLiteral("Contacts"));
             return clickCounting(button);
         }},
        {"BottomBarButton",
         [](QWidget* host) {
             QPushButton* button = widgets::BottomButtonBar::createButton(QStringLiteral("End call"), QImage(),
                                                                          QRect(0, 0, 120, 40), QImage(), QImage());
             // The factory takes no parent, so this both puts the button into the window and gives
             // the host ownership of it.
             button->setParent(host);
             return clickCounting(button);
         }},
        {"FixedSegmentedControl",
         [](QWidget* host) {
             auto* control
                 = new widgets::FixedSegmentedControl({QStringLiteral("All"), QStringLiteral("Missed")}, host);
             control->setGeometry(0, 0, 200, 30);
             // Picks the second segment, so that success means the selection has moved to index 1.
             // value() gives null instead of failing when there is no such button, and the test's
             // ASSERT on focus reports that.
             QWidget* second = control->findChildren<QAbstractButton*>().value(1);
             return Built{second, [control] { return control->selectedSegmentIndex() == 1; }, {}, {}};
         }},
        {"AnimatedSideMenu",
         [](QWidget* host) {
             auto* menu = new widgets::AnimatedSideMenu(QRect(0, 0, 200, 50), host);
             auto* item = new QPushButton;
             widgets::makeAccessibleButton(item, QStringLiteral("Mute"));
             menu->addButton(item);
             menu->show(true, false);
             Built built = clickCounting(item);
             // clickCounting leaves this empty. Return and Space act on the item, while Esc
             // pressed on the item has to close the menu around it.
             built.closed = [menu] { return !menu->isShown(); };
             return built;
         }},
        {"UIListViewController",
         [](QWidget* host) {
             auto* list = new widgets::UIListViewController(host);
             auto target = std::make_shared<Target>();
             list->addItem(QStringLiteral("Voicemail"), QImage(), target.get(), "hit");
             list->setGeometry(host->rect());
             list->reloadData();
             // A key press in a table acts on the current cell, so one must be chosen, and only
             // after reloadData has put the row there.
             list->tableView()->setCurrentCell(0, 0);
             return Built{list->tableView(), [target] { return target->hits > 0; }, {}, target};
         }},
        {"UIMenuPopup",
         [](QWidget* host) {
             auto menu = std::make_shared<widgets::UIMenuPopup>(host, QRect(100, 40, 40, 20));
             auto captions = std::make_shared<Captions>();
             menu->setDefaultDelegate(captions);
             // With no target or method of its own, the item reports to the default delegate,
             // which receives its caption.
             menu->addItem(QStringLiteral("Copy"), nullptr, nullptr);
             menu->show();
             auto keep = std::make_shared<std::pair<decltype(menu), decltype(captions)>>(menu, captions);
             return Built{menu->controller(), [captions] { return captions->got == QStringList{"Copy"}; },
                          [menu] { return menu->isHidden(); }, keep};
         }},
        {"UIQNDAlertView",
         [](QWidget*) {
             auto answers = std::make_shared<Answers>();
             auto* alert = new widgets::UIQNDAlertView(QStringLiteral("Delete?"), QString(), answers.get(),
                                                       QStringLiteral("Cancel"), {QStringLiteral("Delete")});
             alert->show();
             QPointer<widgets::UIQNDAlertView> guarded(alert);
             return Built{
                 alert->alertButtons().first(), [answers] { return answers->got == QList<int>{0}; },
                 [answers, guarded] { return answers->got == QList<int>{0} && (!guarded || !guarded->isVisible()); },
                 std::make_shared<std::pair<std::shared_ptr<Answers>, std::shared_ptr<void>>>(answers, owning(alert))};
         }},
        {"HintViewController",
         [](QWidget*) {
             auto answers = std::make_shared<Answers>();
             auto* hint = new widgets::HintViewController;
             hint->setDelegate(answers.get());
             hint->showHint(QStringLiteral("Swipe to see more"));
             QPointer<widgets::HintViewController> guarded(hint);
             // The second button is the one that reports 1. Esc has to report 1 as well, and just
             // once, for the hint to count as closed.
             QWidget* ok = hint->findChildren<QPushButton*>().value(1);
             return Built{
                 ok, [answers] { return answers->got.contains(1); },
                 [answers, guarded] { return answers->got == QList<int>{1} && (!guarded || !guarded->isVisible()); },
                 std::make_shared<std::pair<std::shared_ptr<Answers>, std::shared_ptr<void>>>(answers, owning(hint))};
         }},
    };
    return table;
}

class KitKeyboardTest : public shell_testing::ShellTest {
protected:
    // A widget gets the focus only while its window is active, so tests call this before they send
    // keys. A failed ASSERT here leaves just this helper, not the calling test.
    void activate()
    {
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    // Children made after their window was shown stay hidden until shown themselves.
    void showUpTo(QWidget* control)
    {
        // Walks from the control up to its window but doesn't show the window itself; activate()
        // or the control's own show() has done that. A null control is allowed.
        for (QWidget* widget = control; widget && !widget->isWindow(); widget = widget->parentWidget())
            widget->show();
    }

    void settle() { EXPECT_TRUE(testing_support::drainEvents()); }
};

TEST_F(KitKeyboardTest, EveryControlTakesTabIsNamedAndActsOnEnterAndSpace)
{
    activate();
    for (const Case& c : cases()) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            // Each key gets a freshly built control, since the first press may have closed the
            // menu or answered the alert.
            Built built = c.build(host.get());
            ASSERT_TRUE(built.focus) << c.name;
            showUpTo(built.focus);
            settle();
            EXPECT_TRUE(built.focus->focusPolicy() & Qt::TabFocus) << c.name;
            EXPECT_FALSE(accessibleName(built.focus).isEmpty()) << c.name;
            // A button with no text shows only a picture, so its name must also be there as a
            // tooltip for people who can see it.
            if (auto* button = qobject_cast<QAbstractButton*>(built.focus); button && button->text().isEmpty()) {
                EXPECT_EQ(button->toolTip(), accessibleName(button)) << c.name;
            }
            // Alerts and hints may stand in a window other than the host, so the window is taken
            // from the focused widget.
            QWidget* window = built.focus->window();
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.name;
            built.focus->setFocus(Qt::TabFocusReason);
            QTest::keyClick(built.focus, key);
            // The action may arrive only after the event loop has run, hence a wait of up to two
            // seconds instead of a plain check.
            EXPECT_TRUE(QTest::qWaitFor(built.fired, 2000)) << c.name << " key " << key;
            // Puts away anything still presented full screen, so that it doesn't cover the next
            // control.
            if (presenter)
                presenter->dismissFullScreen();
            settle();
        }
    }
}

TEST_F(KitKeyboardTest, EscClosesMenusPopupsAndAlerts)
{
    activate();
    for (const Case& c : cases()) {
        Built built = c.build(host.get());
        // Whether a control can close is known only once it is built, so the others are built and
        // then skipped.
        if (!built.closed)
            continue;
        showUpTo(built.focus);
        settle();
        QWidget* window = built.focus->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << c.name;
        built.focus->setFocus(Qt::TabFocusReason);
        // Esc goes to the focused child and not to the container, so it also proves that the key
        // finds its way up to whatever has to close.
        QTest::keyClick(built.focus, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor(built.closed, 2000)) << c.name;
        settle();
    }
}

TEST_F(KitKeyboardTest, ListRowsCarryTheirTextAndSelfPaintedButtonsShowFocus)
{
    activate();
    widgets::UIListViewController list(host.get());
    list.addItem(QStringLiteral("Voicemail"), QImage());
    list.reloadData();
    // Screen readers take a row's text from this role, so it must be filled when the list is
    // loaded.
    EXPECT_EQ(list.tableView()->item(0, 0)->data(Qt::AccessibleTextRole).toString(), "Voicemail");

    auto* button = new widgets::PushButton(QRect(0, 0, 80, 40), host.get());
    button->show();
    QWidget* outline = button->findChild<QWidget*>(QStringLiteral("focusOutline"));
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->isVisible());
    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([outline] { return outline->isVisible(); }, 2000));
}

TEST_F(KitKeyboardTest, OneFocusRingFollowsTheFocusOverEveryControl)
{
    widgets::showFocusRing();
    // A second call must change nothing; the count of rings below would show a duplicate.
    widgets::showFocusRing();
    auto* first = new QPushButton(QStringLiteral("First"), host.get());
    auto* second = new QPushButton(QStringLiteral("Second"), host.get());
    first->setGeometry(10, 10, 80, 30);
    second->setGeometry(10, 50, 80, 30);
    activate();
    first->setFocus();
    ASSERT_NE(widgets::focusRing(), nullptr);
    EXPECT_EQ(widgets::focusRing()->parentWidget(), first);
    // The ring is a child of the focused control, so it is placed in that control's own
    // coordinates: at (0, 0) with the control's size, not at (10, 10).
    EXPECT_EQ(widgets::focusRing()->geometry(), first->rect());
    // The ring must not take the focus itself, or Tab would stop on it and it would end up
    // following itself.
    EXPECT_FALSE(widgets::focusRing()->focusPolicy() != Qt::NoFocus);
    second->setFocus();
    EXPECT_EQ(widgets::focusRing()->parentWidget(), second);
    EXPECT_EQ(host->findChildren<QWidget*>(QStringLiteral("focusRing")).size(), 1) << "one ring, not one a control";
    // The ring's control goes, and the ring with it: the next focus has a ring again.
    delete second;
    first->setFocus();
    ASSERT_NE(widgets::focusRing(), nullptr);
    EXPECT_EQ(widgets::focusRing()->parentWidget(), first);
}

TEST_F(KitKeyboardTest, ControlsSlidOutOfTheWindowAreHiddenUntilTheyComeBack)
{
    host->resize(200, 100);
    auto* page = new QWidget(host.get());
    page->setGeometry(150, 0, 200, 100);
    auto* inside = new QPushButton(QStringLiteral("Inside"), page);
    // In the 200 wide host this button spans 150 to 190 and stays, while the other starts at 150 +
    // 100 = 250, past the edge, and is the one to be hidden.
    inside->setGeometry(0, 0, 40, 30);
    auto* outside = new QPushButton(QStringLiteral("Outside"), page);
    outside->setGeometry(100, 0, 40, 30);
    // Called after the buttons are made, so they become visible together with the host.
    activate();
    // The returned list is the only record of what was hidden, so it has to be kept for showAgain;
    // widgets hidden for other reasons are not in it.
    const auto hidden = widgets::hideOffWindow(page, host.get());
    EXPECT_EQ(hidden.size(), 1);
    EXPECT_TRUE(inside->isVisible());
    EXPECT_FALSE(outside->isVisible());
    EXPECT_TRUE(outside->sizePolicy().retainSizeWhenHidden()) << "its layout keeps its place";
    // The page moves back first, which puts the outside button at 100, within the window.
    // showAgain then makes it visible and also undoes the size policy that kept its place.
    page->move(0, 0);
    widgets::showAgain(hidden);
    EXPECT_TRUE(outside->isVisible());
    EXPECT_FALSE(outside->sizePolicy().retainSizeWhenHidden());
}

} // namespace

#include "KitKeyboardTest.moc"
