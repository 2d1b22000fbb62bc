/*
 * Checks the layout rules that place a view inside its parent and size a button around its title
 * and icon. A guide holds alignment bits, offsets and fixed sizes, and the helper turns it into a
 * frame. The expected frames are worked out by hand for a 320 by 460 parent or a 320 by 44 bar.
 * Button tests measure the title through the helper, so they do not depend on the font.
 */
#include "ShellTestSupport.h"
#include "support/LogCapture.h"

#include "widgets/ControlGuides.h"
#include "widgets/ControlsHelper.h"
#include "widgets/ViewTags.h"

#include <QPushButton>

using widgets::ControlGuides;
using widgets::ControlsHelper;

namespace {

class ControlGuidesTest : public shell_testing::ShellTest {};

struct ApplyCase {
    const char* name;
    ControlGuides guide;
    QRect expected;
};

// Sets only the fields that matter for placing; padding and the binding tag keep their defaults.
ControlGuides guideWith(int align, double offsetX, double offsetY, double hardWidth, double hardHeight)
{
    ControlGuides guide;
    guide.align = align;
    guide.offsetX = offsetX;
    guide.offsetY = offsetY;
    guide.hardWidth = hardWidth;
    guide.hardHeight = hardHeight;
    return guide;
}

TEST_F(ControlGuidesTest, ApplyGuidePlacesTheViewInItsParent)
{
    // The bits are 1 left, 2 right, 4 top and 8 bottom, while 16 and 32 together centre on both
    // axes. Right and bottom: 320 - 100 - 20 = 200 and 460 - 50 - 30 = 380. Centred: (320 - 100) /
    // 2 = 110 and (460 - 60) / 2 = 200. Without any bit the offsets are ignored, but the fixed
    // size still applies.
    const ApplyCase cases[] = {
        {"default V2 guide", ControlGuides::popupV2Default(), QRect(10, 10, 300, 440)},
        {"left and top", guideWith(1 | 4, 20, 30, 100, 50), QRect(20, 30, 100, 50)},
        // The right and bottom offsets are gaps to the edges: the view stays inside.
        {"right and bottom", guideWith(2 | 8, 20, 30, 100, 50), QRect(200, 380, 100, 50)},
        {"centred", guideWith(16 | 32, 0, 0, 100, 60), QRect(110, 200, 100, 60)},
        {"no bits keep the origin", guideWith(0, 10, 10, 100, 50), QRect(7, 9, 100, 50)},
    };
    QWidget parent;
    parent.resize(320, 460);
    for (const ApplyCase& c : cases) {
        QWidget view(&parent);
        // An origin that no guide here would produce, so that the case without bits shows it was
        // left alone.
        view.setGeometry(7, 9, 1, 1);
        ControlsHelper::applyGuide(c.guide, &view, &parent);
        EXPECT_EQ(view.geometry(), c.expected) << c.name;
        EXPECT_TRUE(parent.rect().contains(view.geometry())) << c.name;
    }
}

TEST_F(ControlGuidesTest, ApplyGuideWithoutParentUsesTheKeyWindow)
{
    widgets::Environment::setStatusBarHeight(20);
    QWidget view;
    ControlsHelper::applyGuide(ControlGuides::popupV2Default(), &view, nullptr);
    // The same frame the guide gives in a parent of 320 by 460.
    EXPECT_EQ(view.geometry(), QRect(10, 10, 300, 440));
}

TEST_F(ControlGuidesTest, DefaultGuidesAndCopies)
{
    const ControlGuides popup = ControlGuides::popupDefault();
    // 48 is 16 + 32, centred on both axes.
    EXPECT_EQ(popup.align, 48);
    EXPECT_TRUE(popup.keepAspectRatio);
    EXPECT_FALSE(popup.isRotatable());
    EXPECT_EQ(popup.offsetX, 10);
    EXPECT_EQ(popup.paddingY, 5);
    EXPECT_FALSE(ControlGuides::popupV2Default().keepAspectRatio);
    // Guides are plain values: a changed copy leaves the source as it was, and the binding tag
    // takes part in the comparison.
    ControlGuides copy = popup;
    copy.bindingTag = 7;
    EXPECT_EQ(popup.bindingTag, 0);
    EXPECT_FALSE(copy == popup);
}

TEST_F(ControlGuidesTest, ButtonFitsItsTitleOrImage)
{
    struct Case {
        const char* name;
        // Zero stands for a button without an icon.
        int imageSide;
    };
    for (const Case& c : {Case{"no image", 0}, Case{"small image", 12}, Case{"large image", 60}}) {
        QPushButton button(QStringLiteral("Call back"));
        button.move(3, 4);
        if (c.imageSide) {
            QPixmap pixmap(c.imageSide, c.imageSide);
            pixmap.fill(Qt::red);
            button.setIcon(QIcon(pixmap));
            button.setIconSize(QSize(c.imageSide, c.imageSide));
        }
        const QSize text = ControlsHelper::titleSize(&button);
        // The larger of title and icon counts for each axis separately, so a small icon does not
        // shrink the button below its title.
        const QSize content = c.imageSide ? text.expandedTo(QSize(c.imageSide, c.imageSide)) : text;
        const QRect frame = ControlsHelper::resizeButtonToFit(&button, 5, 2);
        // The padding is added on both sides, 2 * 5 across and 2 * 2 down, and the origin stays at
        // 3, 4. With the 60 pixel icon the frame is therefore at least 70 by 64.
        EXPECT_EQ(frame, QRect(3, 4, content.width() + 10, content.height() + 4)) << c.name;
        EXPECT_EQ(button.geometry(), frame) << c.name;
    }
}

TEST_F(ControlGuidesTest, GuideSizesAndAlignsAButton)
{
    QWidget bar;
    bar.resize(320, 44);
    QPushButton button(QStringLiteral("Edit"), &bar);
    widgets::setTag(&button, 0xDEEF002);
    ControlGuides guide;
    guide.bindingTag = 0xDEEF002;
    // Right-aligned with a gap of 5: 320 - 60 - 5 = 255. The height of 44 fills the bar, so the
    // top is 0.
    guide.align = 2 | 16;
    guide.hardHeight = 44;
    guide.hardWidth = 60;
    guide.offsetX = 5;
    // One capture serves both calls, so the check that no warning was logged has to come before
    // the mismatch.
    testing_support::LogCapture log;
    ControlsHelper::resizeButtonToFit(&button, guide);
    EXPECT_EQ(button.geometry(), QRect(255, 0, 60, 44));
    EXPECT_FALSE(log.contains(QStringLiteral("WARNING binding tag doesn't match for button")));

    // A tag that does not match is only logged. The call still completes and the button keeps the
    // same frame.
    guide.bindingTag = 1;
    ControlsHelper::resizeButtonToFit(&button, guide);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING binding tag doesn't match for button")));
    EXPECT_EQ(button.geometry(), QRect(255, 0, 60, 44));
}

} // namespace
