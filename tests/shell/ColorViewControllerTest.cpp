/*
 * Checks a screen that edits a colour through three number fields. An integer key picks the start
 * values, typing changes the stored numbers at once, and hiding the screen hands the colour to
 * AppearanceOverrides: as the application background for key 1, as the bar tint for key 2, and
 * nowhere for key 3. Those overrides are static state, so the fixture resets them before and after
 * a test.
 */
#include "widgets/ShellTestSupport.h"

#include "shell/AppearanceOverrides.h"
#include "shell/ColorViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using shell::AppearanceOverrides;
using shell::ColorViewController;

namespace {

class ColorViewControllerTest : public shell_testing::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        AppearanceOverrides::reset();
    }
    void TearDown() override
    {
        AppearanceOverrides::reset();
        ShellTest::TearDown();
    }
};

TEST_F(ColorViewControllerTest, StartValuesByKey)
{
    struct Case {
        int key;
        int red, green, blue;
    };
    // Keys 1 and 2 have colours of their own; 3 and 0 both start from black.
    const Case cases[] = {{1, 230, 220, 230}, {2, 50, 0, 50}, {3, 0, 0, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        ColorViewController screen(c.key);
        EXPECT_EQ(screen.red(), c.red) << c.key;
        EXPECT_EQ(screen.green(), c.green) << c.key;
        EXPECT_EQ(screen.blue(), c.blue) << c.key;
        EXPECT_EQ(screen.fieldAt(0)->text(), QString::number(c.red));
        EXPECT_EQ(screen.fieldAt(2)->text(), QString::number(c.blue));
        EXPECT_EQ(screen.fieldAt(1)->geometry(), QRect(100, 10, 150, 30));
        const QLabel* label = screen.tableView()->cellWidget(1, 0)->findChild<QLabel*>();
        EXPECT_EQ(label->text(), "Green");
        EXPECT_EQ(label->geometry(), QRect(10, 10, 50, 30));
    }
}

TEST_F(ColorViewControllerTest, TypingStoresAtOnceAndClearingStoresZero)
{
    ColorViewController screen(1);
    screen.show();
    QLineEdit* red = screen.fieldAt(0);
    red->setFocus();
    // Selecting the text makes the typed digits replace the start value 230 instead of being added
    // to it.
    red->selectAll();
    QTest::keyClicks(red, "25");
    EXPECT_EQ(screen.red(), 25);
    // The 7 joins the 25 already there. The result 257 is stored as it is, with no cap at 255.
    QTest::keyClicks(red, "7");
    EXPECT_EQ(screen.red(), 257);
    red->selectAll();
    QTest::keyClick(red, Qt::Key_Backspace);
    EXPECT_EQ(screen.red(), 0);
    // An emptied field already counts as 0, but the "0" is checked in the field itself once Return
    // ends the editing.
    QTest::keyClick(red, Qt::Key_Return);
    EXPECT_EQ(red->text(), "0");
    // Digits count up to the first other character, and a text that does not start with one gives
    // 0.
    EXPECT_EQ(ColorViewController::leadingNumber("42abc"), 42);
    EXPECT_EQ(ColorViewController::leadingNumber("x1"), 0);
}

TEST_F(ColorViewControllerTest, LeavingAppliesTheColour)
{
    QList<QList<int>> backgrounds;
    AppearanceOverrides::setApplicationBackgroundHandler([&](int r, int g, int b) {
        backgrounds << QList<int>{r, g, b};
    });
    {
        ColorViewController tint(2);
        tint.show();
        tint.hide();
    }
    ASSERT_TRUE(AppearanceOverrides::barTint().has_value());
    // Comparing rgb() values leaves out how each QColor stores its colour, which its equality
    // operator would take into account.
    EXPECT_EQ(AppearanceOverrides::barTint()->rgb(), QColor(50, 0, 50).rgb());
    EXPECT_TRUE(backgrounds.isEmpty());

    ColorViewController background(1);
    background.show();
    background.hide();
    ASSERT_EQ(backgrounds.size(), 1);
    EXPECT_EQ(backgrounds.first(), (QList<int>{230, 220, 230}));

    // Without this the tint and background left by the first two screens would still be set when
    // key 3 is checked.
    AppearanceOverrides::reset();
    ColorViewController nothing(3);
    nothing.show();
    nothing.hide();
    EXPECT_FALSE(AppearanceOverrides::barTint().has_value());
    EXPECT_FALSE(AppearanceOverrides::applicationBackground().has_value());
}

} // namespace
