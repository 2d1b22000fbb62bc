/*
 * Checks when a start error may open a dialog: first the answers of dialogCanBeSeen for pairs of
 * platform name and screen, then presentStartError with a counting callback in place of a real
 * dialog.
 */
#include "app/StartErrorDialog.h"

#include <gtest/gtest.h>

namespace {

struct PlatformCase {
    const char* platform;
    bool hasScreen;
    bool seen;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlatformCase; {"xcb", false, false} prints as "xcb (no screen)".
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.platform << (c.hasScreen ? "" : " (no screen)"); }

class StartErrorDialogPlatforms : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(StartErrorDialogPlatforms, AreShownOnlyWhereSomeoneCanCloseThem)
{
    const auto& c = GetParam();
    EXPECT_EQ(app::dialogCanBeSeen(QString::fromLatin1(c.platform), c.hasScreen), c.seen);
}

INSTANTIATE_TEST_SUITE_P(StartErrorDialog, StartErrorDialogPlatforms,
                         ::testing::Values(PlatformCase{"xcb", true, true}, PlatformCase{"wayland", true, true},
                                           PlatformCase{"xcb", false, false}, PlatformCase{"offscreen", true, false},
                                           PlatformCase{"minimal", true, false}, PlatformCase{"", true, false}));

} // namespace

TEST(StartErrorDialog, IsNotShownOnTheOffscreenPlatform)
{
    // Stays 0 only if the callback is never called, which the returned false alone would not
    // prove.
    int shown = 0;
    EXPECT_FALSE(app::presentStartError("Softphone", "Cannot use the data folder: x",
                                        [&](const QString&, const QString&) { ++shown; }));
    EXPECT_EQ(shown, 0);
}
