/*
 * Checks the geometry and look of a stripe that a divider splits into a left and a right part,
 * with seams down the divider and a shadow along the bottom. Frame, shadow height and divider
 * position together decide the part rectangles, and the part height decides how many seams there
 * are. Several tests compare lists of seam pointers, because seams that still fit must stay the
 * same widgets. Further tests cover the stripe with icon and text, a segmented control and a table
 * cell.
 */
#include "ShellTestSupport.h"

#include "widgets/FixedSegmentedControl.h"
#include "widgets/FixedTableViewCell.h"
#include "widgets/ImageView.h"
#include "widgets/ShellImages.h"
#include "widgets/SquareStripe.h"
#include "widgets/UnderlayedStripe.h"
#include "widgets/ViewTags.h"

#include <QLabel>
#include <QVBoxLayout>

using widgets::SquareStripe;

namespace {

class SquareStripeTest : public shell_testing::ShellTest {};

// Keeps the order of seams(), so a test can compare positions from top to bottom.
QList<int> seamCentresY(const SquareStripe& stripe)
{
    QList<int> ys;
    for (QWidget* seam : stripe.seams())
        ys << seam->geometry().center().y();
    return ys;
}

TEST_F(SquareStripeTest, SeamsRunDownTheDivider)
{
    SquareStripe stripe(QRect(0, 0, 320, 50));
    ASSERT_EQ(stripe.numberOfSeams(), 7);
    // The shadow takes 15 of the 50 pixels, leaving parts 35 high: 35 / 5 gives 7 seams, the first
    // centred at 2 and the others 5 apart.
    EXPECT_EQ(seamCentresY(stripe), (QList<int>{2, 7, 12, 17, 22, 27, 32}));
    for (qint64 tag = 101; tag <= 107; ++tag) {
        QWidget* seam = widgets::viewWithTag(&stripe, tag);
        ASSERT_NE(seam, nullptr) << tag;
        EXPECT_EQ(seam->size(), QSize(3, 1));
        EXPECT_EQ(seam->geometry().center().x(), 64);
    }
    EXPECT_EQ(widgets::viewWithTag(&stripe, 108), nullptr);
    EXPECT_EQ(stripe.getLeftPartFrame(), QRect(0, 0, 64, 35));
    EXPECT_EQ(stripe.getRightPartFrame(), QRect(64, 0, 256, 35));
    EXPECT_EQ(stripe.shadow()->geometry(), QRect(0, 35, 320, 15));
}

TEST_F(SquareStripeTest, SeamCountFollowsThePartHeight)
{
    struct Case {
        int height;
        qint64 seams;
    };
    // The count is the part height divided by 5, rounded down. Height 24 leaves 9 and one seam, 25
    // leaves 10 and two; 10 is less than the shadow itself and must give 0, not a negative count.
    for (const Case& c : {Case{19, 0}, Case{20, 1}, Case{24, 1}, Case{25, 2}, Case{60, 9}, Case{10, 0}}) {
        SquareStripe stripe(QRect(0, 0, 100, c.height));
        EXPECT_EQ(stripe.numberOfSeams(), c.seams) << c.height;
        EXPECT_EQ(stripe.seams().size(), c.seams) << c.height;
    }
}

TEST_F(SquareStripeTest, WidthChangeKeepsLeftSeamsAndMovesRightOnes)
{
    SquareStripe left(QRect(0, 0, 320, 50));
    // The lists hold pointers, so equality below means that the same widgets were kept, not merely
    // as many.
    const QList<QWidget*> before = left.seams();
    left.setFrame(QRect(0, 0, 200, 50));
    EXPECT_EQ(left.seams(), before);

    SquareStripe right(QRect(0, 0, 320, 50));
    // The divider distance of 64 now counts from the right edge, which puts the divider at 256 and
    // makes it move when the width changes.
    right.setDividerStickedToRightBound(true);
    EXPECT_EQ(right.seams().first()->geometry().center().x(), 320 - 64);
    EXPECT_EQ(right.getLeftPartFrame(), QRect(0, 0, 256, 35));
    EXPECT_EQ(right.getRightPartFrame(), QRect(256, 0, 64, 35));
    right.setFrame(QRect(0, 0, 200, 50));
    EXPECT_EQ(right.numberOfSeams(), 7);
    for (QWidget* seam : right.seams())
        EXPECT_EQ(seam->geometry().center().x(), 200 - 64);
}

TEST_F(SquareStripeTest, ShadowHeightMovesThePartsAndSeams)
{
    SquareStripe stripe(QRect(0, 0, 320, 50));
    const QList<QWidget*> before = stripe.seams();
    // Setting the height it already has must not rebuild the seams. A shadow of 10 leaves parts of
    // 40, and so 8 seams.
    stripe.setShadowHeight(15);
    EXPECT_EQ(stripe.seams(), before);
    stripe.setShadowHeight(10);
    EXPECT_EQ(stripe.getLeftPartFrame().height(), 40);
    EXPECT_EQ(stripe.shadow()->geometry(), QRect(0, 40, 320, 10));
    EXPECT_EQ(stripe.numberOfSeams(), 8);
}

TEST_F(SquareStripeTest, MovingTheDividerRebuildsTheSeams)
{
    SquareStripe stripe(QRect(0, 0, 320, 50));
    stripe.setDividerPosition(100);
    EXPECT_EQ(stripe.getLeftPartFrame(), QRect(0, 0, 100, 35));
    EXPECT_EQ(stripe.getRightPartFrame(), QRect(100, 0, 220, 35));
    for (QWidget* seam : stripe.seams())
        EXPECT_EQ(seam->geometry().center().x(), 100);
    const QList<QWidget*> after = stripe.seams();
    // Repeating the current position is a no-op that keeps the widgets.
    stripe.setDividerPosition(100);
    EXPECT_EQ(stripe.seams(), after);
}

TEST_F(SquareStripeTest, DefaultStyleAndColorize)
{
    SquareStripe* stripe = SquareStripe::withDefaultStyle();
    // The stripe is made without a parent, so this pointer has to delete it.
    std::unique_ptr<SquareStripe> owner(stripe);
    stripe->setFrame(QRect(0, 0, 320, 50));
    EXPECT_TRUE(stripe->isDefaultStyle());
    EXPECT_EQ(stripe->leftBackground()->image(), widgets::ShellImages::named(QStringLiteral("search_gradient")));
    // Replacing a single background is enough to leave the default style; setDefaultStyle()
    // restores both the flag and the image.
    stripe->setLeftBackgroundImage(widgets::ShellImages::named(QStringLiteral("title_gradient")));
    EXPECT_FALSE(stripe->isDefaultStyle());
    stripe->setDefaultStyle();
    EXPECT_TRUE(stripe->isDefaultStyle());
    EXPECT_EQ(stripe->leftBackground()->image(), widgets::ShellImages::named(QStringLiteral("search_gradient")));

    const QColor tint(200, 60, 60);
    stripe->colorize(tint);
    const QImage left = stripe->leftBackground()->image();
    const QImage right = stripe->rightBackground()->image();
    const QImage seam = stripe->seamImage();
    EXPECT_FALSE(stripe->isDefaultStyle());
    EXPECT_NE(left, widgets::ShellImages::named(QStringLiteral("search_gradient")));
    // Tinting again with the same colour must give equal images, so the effect does not build up
    // from call to call.
    stripe->colorize(tint);
    EXPECT_EQ(stripe->leftBackground()->image(), left);
    EXPECT_EQ(stripe->rightBackground()->image(), right);
    EXPECT_EQ(stripe->seamImage(), seam);
    // The seams are handed out as plain widgets; the cast relies on each being an ImageView, and
    // checks that the new seam image reached those already placed.
    for (QWidget* view : stripe->seams())
        EXPECT_EQ(static_cast<widgets::ImageView*>(view)->image(), seam);
}

TEST_F(SquareStripeTest, UnderlayedStripePlacesIconAndText)
{
    widgets::UnderlayedStripe stripe(QRect(0, 0, 320, 55));
    stripe.setRightText(QStringLiteral("Contacts"));
    // The icon is centred in the left part: 64 / 2 less half of its 20 pixels gives x 22, and (40
    // - 20) / 2 gives y 10. The label starts at the divider and stops 10 short of the right edge,
    // 320 - 64 - 10 = 246.
    EXPECT_EQ(stripe.leftImageView()->geometry(), QRect(32 - 10, 10, 20, 20));
    EXPECT_EQ(stripe.rightLabel()->geometry(), QRect(64, 0, 246, 40));
    EXPECT_EQ(stripe.rightLabel()->alignment() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_FALSE(stripe.selected());
    stripe.setSelected(true);
    EXPECT_FALSE(stripe.selected());
}

TEST_F(SquareStripeTest, SegmentImagesFitTheControlHeight)
{
    struct Case {
        QSize image;
        QSize expected;
    };
    // An image taller than the control becomes a square of the control's height, so 20x40 turns
    // into 30x30 rather than 15x30. One of equal or lower height is left as it is, even if it is
    // wider than 30.
    for (const Case& c :
         {Case{QSize(20, 40), QSize(30, 30)}, Case{QSize(40, 20), QSize(40, 20)}, Case{QSize(25, 30), QSize(25, 30)}}) {
        widgets::FixedSegmentedControl control({QStringLiteral("All"), QStringLiteral("Missed")});
        control.resize(128, 30);
        QImage image(c.image, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        control.setImage(image, 1);
        EXPECT_EQ(control.imageForSegmentAtIndex(1).size(), c.expected) << c.image.width() << "x" << c.image.height();
        if (c.expected == c.image) {
            // Equal size alone would not show that the pixels were left untouched.
            EXPECT_EQ(control.imageForSegmentAtIndex(1), image);
        }
    }
}

TEST_F(SquareStripeTest, CellRemembersItsEditStates)
{
    widgets::FixedTableViewCell cell(QStringLiteral("ContactCell"));
    cell.resize(320, 44);
    EXPECT_EQ(cell.currentStateMask(), 0u);
    // Each transition moves the current mask into the previous one. State 1 shows the edit icon,
    // centred in the row as (44 - 30) / 2 = 7, and pushes the content to 50, 10 past the icon's
    // right edge at 40. State 0 undoes both.
    cell.willTransitionToState(1);
    EXPECT_EQ(cell.currentStateMask(), 1u);
    EXPECT_EQ(cell.previousStateMask(), 0u);
    EXPECT_FALSE(cell.customEditView()->isHidden());
    EXPECT_EQ(cell.customEditView()->geometry(), QRect(10, 7, 30, 30));
    EXPECT_EQ(cell.customEditView()->image(), widgets::ShellImages::named(QStringLiteral("minus_icon")));
    EXPECT_EQ(cell.contentView()->x(), 50);
    cell.willTransitionToState(0);
    EXPECT_EQ(cell.previousStateMask(), 1u);
    EXPECT_TRUE(cell.customEditView()->isHidden());
    EXPECT_EQ(cell.contentView()->geometry(), cell.rect());
}

TEST_F(SquareStripeTest, PictureOfStrips)
{
    QWidget board;
    board.resize(320, 200);
    widgets::setBackground(&board, QBrush(QColor(0xe9, 0xed, 0xf2)));
    auto* plain = SquareStripe::withDefaultStyle(&board);
    plain->setFrame(QRect(0, 10, 320, 55));
    auto* tinted = widgets::UnderlayedStripe::withDefaultStyle(&board);
    tinted->setFrame(QRect(0, 75, 320, 55));
    tinted->colorize(QColor(120, 180, 240));
    tinted->setLeftImage(widgets::ShellImages::named(QStringLiteral("accept_icon_online")));
    tinted->setRightText(QStringLiteral("Online"));
    tinted->rightLabel()->setStyleSheet(QStringLiteral("color: #1c3d5e;"));
    auto* right = widgets::UnderlayedStripe::withDefaultStyle(&board);
    right->setFrame(QRect(0, 140, 320, 55));
    right->setDividerStickedToRightBound(true);
    // Measured from the right bound set just before, so the divider stands at 320 - 120 = 200.
    right->setDividerPosition(120);
    right->setLeftBackgroundImage(widgets::ShellImages::named(QStringLiteral("title_gradient")));
    right->setRightBackgroundImage(widgets::ShellImages::named(QStringLiteral("title_tag")));
    right->setSeamImage(widgets::ShellImages::named(QStringLiteral("title_seam")));
    right->setRightText(QStringLiteral("Settings"));
    board.show();
    const QImage picture(saveScreenshot(QStringLiteral("strip"), &board));
    // Only the presence of a picture is checked; how the stripes look is left to the eye.
    ASSERT_FALSE(picture.isNull());
}

} // namespace
