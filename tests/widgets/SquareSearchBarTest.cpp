/*
 * Checks a search bar that fixes its own height, draws a column of seams and lays an overlay text
 * over a line edit. Keys go to the original field, the bar's text-field operations work out the
 * overlay from the edit, and an empty result brings back the placeholder. The custom field stays
 * disabled.
 */
#include "ShellTestSupport.h"

#include "widgets/ImageView.h"
#include "widgets/SquareSearchBar.h"
#include "widgets/ViewTags.h"

#include <QLineEdit>
#include <QTest>

using widgets::SquareSearchBar;

namespace {

class SquareSearchBarTest : public shell_testing::ShellTest {};

TEST_F(SquareSearchBarTest, HeightAndSeamsFollowTheIdiom)
{
    struct Case {
        bool tablet;
        int height;
        qint64 seams;
        int leftWidth;
    };
    // One seam fits per full 5 pixels once 25 are taken off, 10 above the parts and 15 for the
    // shadow: 70 leaves 45 and 9 seams, 102 leaves 77 and 15. The requested height of 44 is
    // ignored.
    for (const Case& c : {Case{false, 70, 9, 64}, Case{true, 102, 15, 153}}) {
        widgets::Environment::setTablet(c.tablet);
        SquareSearchBar bar(QRect(0, 0, 320, 44));
        EXPECT_EQ(bar.size(), QSize(320, c.height)) << c.tablet;
        ASSERT_EQ(bar.numberOfSeams(), c.seams);
        const QList<QWidget*> seams = bar.seams();
        ASSERT_EQ(seams.size(), c.seams);
        for (int i = 0; i < seams.size(); ++i) {
            EXPECT_EQ(widgets::tagOf(seams[i]), 101 + i);
            EXPECT_EQ(seams[i]->size(), QSize(3, 1));
            EXPECT_EQ(seams[i]->geometry().center().y(), 12 + 5 * i);
            EXPECT_EQ(seams[i]->geometry().center().x(), c.leftWidth);
        }
        // Tags run on from 101 without a gap, so the first one past the last seam finds nothing.
        EXPECT_EQ(widgets::viewWithTag(&bar, 101 + c.seams), nullptr);
        const int h = c.height - 25;
        EXPECT_EQ(bar.leftPart()->geometry(), QRect(0, 10, c.tablet ? 154 : 64, h));
        EXPECT_EQ(bar.shadow()->geometry().top(), h + 10);
        EXPECT_EQ(bar.shadow()->height(), 15);
        EXPECT_FALSE(bar.customTextField()->isEnabled());
    }
}

TEST_F(SquareSearchBarTest, ANewFrameKeepsTheHeightAndTheSeams)
{
    SquareSearchBar bar(QRect(0, 0, 320, 44));
    QWidget* first = bar.seams().first();
    bar.setFrame(QRect(0, 0, 300, 90));
    EXPECT_EQ(bar.size(), QSize(300, 70));
    EXPECT_EQ(bar.numberOfSeams(), 9);
    EXPECT_EQ(bar.seams().first(), first); // same count and column: kept
}

TEST_F(SquareSearchBarTest, OverlayShowsTypedTextOrThePlaceholder)
{
    SquareSearchBar bar(QRect(0, 0, 320, 44), host.get());
    host->show();
    QLineEdit* field = bar.originalTextField();
    EXPECT_EQ(bar.overlayText(), "Type to search");
    EXPECT_TRUE(bar.overlayShowsPlaceholder());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(bar.overlayText(), "a");
    EXPECT_FALSE(bar.overlayShowsPlaceholder());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(bar.overlayText(), "Type to search");
    EXPECT_TRUE(bar.overlayShowsPlaceholder());

    // Typing exactly the placeholder's words still counts as typed text, so the flag cannot come
    // from comparing strings.
    QTest::keyClicks(field, "Type to search");
    EXPECT_FALSE(bar.overlayShowsPlaceholder());
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(bar.overlayText(), "Type to searchx");
    EXPECT_EQ(field->text(), "Type to searchx");

    // The delegate operations alone give the same answers.
    EXPECT_TRUE(bar.textFieldShouldChangeCharacters(0, 15, QString()));
    EXPECT_TRUE(bar.overlayShowsPlaceholder());
    // The call before reset the overlay but not the field, which still holds "Type to searchx";
    // inserting at 4 therefore gives "Type! to searchx".
    EXPECT_TRUE(bar.textFieldShouldChangeCharacters(4, 0, "!"));
    EXPECT_EQ(bar.overlayText(), "Type! to searchx");
    EXPECT_TRUE(bar.textFieldShouldClear());
    EXPECT_EQ(bar.overlayText(), "Type to search");
    EXPECT_TRUE(bar.overlayShowsPlaceholder());
}

TEST_F(SquareSearchBarTest, TheClearButtonBringsThePlaceholderBack)
{
    SquareSearchBar bar(QRect(0, 0, 320, 44), host.get());
    host->show();
    QTest::keyClicks(bar.originalTextField(), "bob");
    EXPECT_EQ(bar.overlayText(), "bob");
    // Emptying the field from code leaves the overlay alone; textFieldShouldClear() is what resets
    // it.
    bar.originalTextField()->clear();
    bar.textFieldDidEndEditing();
    EXPECT_EQ(bar.overlayText(), "bob"); // ending an edit keeps a typed text
    bar.textFieldShouldClear();
    bar.textFieldDidEndEditing();
    EXPECT_EQ(bar.overlayText(), "Type to search");
    saveScreenshot("square_search_bar", &bar);
}

} // namespace
