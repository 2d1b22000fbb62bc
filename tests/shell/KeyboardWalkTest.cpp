/*
 * Drives the shell by keyboard alone and checks what a screen reader is told on the way. The tests
 * start the shell in an active window, put focus on a control of the top bar and send keys to it
 * or to whatever has focus next. Tab order, page choice, and opening, reading and closing the menu
 * are followed through the focus widget, so each step relies on where the step before left the
 * focus.
 */
#include "NavigationTestSupport.h"

#include "shell/UnderlayedMoreCell.h"
#include "shell/UnderlayedMoreViewController.h"
#include "widgets/SipStatusLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPointer>

namespace {

// A missing interface and an empty name both give an empty string, so one isEmpty check covers
// both.
QString accessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

class KeyboardWalkTest : public shell_testing::NavigationTest {
protected:
    // Focus can be followed only in an active window. A failed ASSERT here leaves this helper, not
    // the test that called it.
    void startActive()
    {
        startShell();
        QApplication::setActiveWindow(views->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(views->window()));
    }

    // Tab from the focused control until focus comes back to where it started (bounded).
    QList<QWidget*> tabWalk()
    {
        QList<QWidget*> visited;
        QWidget* start = QApplication::focusWidget();
        // The bound ends a walk that falls into a loop without the start in it, and losing focus
        // altogether ends it too.
        for (int step = 0; step < 60 && QApplication::focusWidget(); ++step) {
            visited << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The start is recorded once, as the first entry: a ring of four controls gives four
            // entries, not five.
            if (QApplication::focusWidget() == start)
                break;
        }
        return visited;
    }
};

TEST_F(KeyboardWalkTest, TabReadsTheTopBarInOrderAndEveryControlHasAName)
{
    startActive();
    bar()->leftButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), bar()->leftButton());
    const QList<QWidget*> visited = tabWalk();
    ASSERT_GE(visited.size(), 4);
    // The menu button, then the page buttons that lead somewhere, left to right.
    const QList<QWidget*> expected{bar()->leftButton(), bar()->button(1), bar()->button(2), bar()->button(4)};
    // The walk lists its starting control first, so the menu button heads the expected order.
    EXPECT_EQ(visited.mid(0, 4), expected);
    EXPECT_FALSE(visited.contains(bar()->button(3))) << "the messages page has no screen";
    for (QWidget* control : visited) {
        EXPECT_FALSE(accessibleName(control).isEmpty()) << control->metaObject()->className();
        auto* button = qobject_cast<QAbstractButton*>(control);
        // A button with an icon and no text has to show its accessible name as its tooltip; other
        // controls and buttons with text pass.
        EXPECT_TRUE(!button || !button->text().isEmpty() || button->toolTip() == accessibleName(control));
    }
    EXPECT_EQ(accessibleName(bar()->leftButton()), "More");
    EXPECT_EQ(accessibleName(bar()->button(1)), "Dialpad");
    EXPECT_EQ(accessibleName(bar()->button(2)), "Recent");
    EXPECT_EQ(accessibleName(bar()->button(4)), "Contacts");
}

TEST_F(KeyboardWalkTest, EnterAndSpaceChoosePages)
{
    startActive();
    struct Case {
        int button;
        Qt::Key key;
        int page;
    };
    // Buttons count from 1 and pages from 0, so button 2 leads to page 1. Button 2 comes first so
    // that button 1 has to bring the page back to 0, and each case uses a different key.
    for (const Case& c : {Case{2, Qt::Key_Return, 1}, Case{1, Qt::Key_Space, 0}, Case{4, Qt::Key_Enter, 3}}) {
        bar()->button(c.button)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar()->button(c.button), c.key);
        shell_testing::spinEvents();
        EXPECT_EQ(bar()->currentPage(), c.page) << c.button;
    }
}

TEST_F(KeyboardWalkTest, TheMenuOpensByKeyboardReadsItsRowsAndEscapeClosesIt)
{
    startActive();
    bar()->leftButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar()->leftButton(), Qt::Key_Return);
    shell_testing::spinEvents();
    // The QPointer turns null when the menu is deleted, which is how the end of its life is seen
    // after Escape.
    QPointer<shell::UnderlayedMoreViewController> menu = bar()->underlayedMore();
    ASSERT_FALSE(menu.isNull());
    QListWidget* rows = menu->mainTableView();
    // Focus must move into the list by itself, since the later keys go to whichever widget has
    // focus.
    EXPECT_EQ(QApplication::focusWidget(), rows);
    EXPECT_EQ(accessibleName(rows), "More");
    const auto* descriptor = views->appViewsDescriptor();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < rows->count(); ++row) {
        // The title is held twice, on the list item and on the cell widget drawn for it, and the
        // two must agree with the descriptor.
        EXPECT_EQ(rows->item(row)->data(Qt::AccessibleTextRole).toString(), descriptor->cellTitleStrings.at(row));
        EXPECT_EQ(accessibleName(menu->cellAt(row)), descriptor->cellTitleStrings.at(row));
    }
    EXPECT_FALSE(accessibleName(menu->profileButton()).isEmpty());
    EXPECT_FALSE(accessibleName(menu->sipLabel()).isEmpty());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    shell_testing::spinEvents();
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(bar()->underlayedMore(), nullptr);
    // Focus goes back to the button that opened the menu, so the user can carry on from there.
    EXPECT_EQ(QApplication::focusWidget(), bar()->leftButton());

    // Down and Enter choose a row; the menu closes on its page.
    QTest::keyClick(bar()->leftButton(), Qt::Key_Space);
    shell_testing::spinEvents();
    ASSERT_NE(bar()->underlayedMore(), nullptr);
    const int help = int(descriptor->topBarPageKeyName.indexOf(QStringLiteral("help")));
    // indexOf gives -1 for a missing key, and the row arithmetic below would make no sense with
    // it.
    ASSERT_GE(help, 0);
    // The row before help is made current so that one Down reaches it: with help at 3, the list
    // starts from 2.
    bar()->underlayedMore()->mainTableView()->setCurrentRow(help - 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    shell_testing::spinEvents();
    EXPECT_EQ(bar()->underlayedMore(), nullptr);
    // The choice puts help behind button 1, which is page 0.
    EXPECT_EQ(bar()->builderOf(1), QStringLiteral("requestHelpViewCtrl"));
    EXPECT_EQ(bar()->currentPage(), 0);
}

} // namespace
