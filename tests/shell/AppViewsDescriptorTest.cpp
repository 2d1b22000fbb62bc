/*
 * Checks how AppViewsDescriptor turns stored settings into the parallel lists of keys, titles,
 * selectors, badges and images that the menu is drawn from. Settings go in through the user
 * defaults, and a descriptor built afterwards shows the result at once. When the order is empty it
 * starts with a default order and a repeating check that replaces the defaults once a setting
 * arrives, or stops at a limit. The chosen index is shared between descriptors through storage,
 * not through the object.
 */
#include "NavigationTestSupport.h"

#include "core/Utils.h"
#include "shell/AppViewsDescriptor.h"
#include "support/LogCapture.h"

using shell::AppViewsDescriptor;

namespace {

class AppViewsDescriptorTest : public shell_testing::NavigationTest {};

TEST_F(AppViewsDescriptorTest, OrderVisibilityTitlesAndUrlsFromTheSettingsFile)
{
    // The settings have to be in place before the constructor runs, since the lists are compared
    // straight after it with no turn of the event loop.
    shell_testing::importSettingsFixture(QStringLiteral("menu-settings.plist"));
    AppViewsDescriptor descriptor;
    // The order was found during construction, so there is nothing to wait for and the repeating
    // check stays off.
    EXPECT_FALSE(descriptor.cyclicCheckRunning());
    // "social" has no builder, "misspelt" no entry, voicemail is hidden.
    EXPECT_EQ(descriptor.topBarPageKeyName,
              QStringList({QStringLiteral("news"), QStringLiteral("help"), QStringLiteral("profile"),
                           QStringLiteral("settings")}));
    EXPECT_EQ(descriptor.cellTitleStrings,
              QStringList({QStringLiteral("News"), QStringLiteral("Help"), QStringLiteral("Account"),
                           QStringLiteral("Preferences")}));
    // Index 0 means the same entry in each list, so this selector, badge binding and seam image
    // all belong to "news".
    EXPECT_EQ(descriptor.topBarSelectors.first(), QStringLiteral("requestURLViewCtrl"));
    EXPECT_EQ(descriptor.badgesBindings.first(), QString(""));
    EXPECT_EQ(descriptor.seamImageNames.first(), QStringLiteral("help_seam"));
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("more_page_url_0")),
              QStringLiteral("https://operator.example/news"));
    // -1 stands for no remembered choice; 0 would be a valid entry.
    EXPECT_EQ(descriptor.userSelectedViewIndex(), -1);
}

struct VisibilityCase {
    // An invalid QVariant means the setting is left out altogether.
    QVariant helpVisible;
    QStringList expected;
};

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class VisibilityTest : public AppViewsDescriptorTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(VisibilityTest, HiddenUnlessOne)
{
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("more.items"), QStringLiteral("help,profile"));
    if (GetParam().helpVisible.isValid())
        core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("more.visible_help"), GetParam().helpVisible);
    AppViewsDescriptor descriptor;
    EXPECT_EQ(descriptor.topBarPageKeyName, GetParam().expected);
}

// The rule is equality with one, not truth: a missing value or 1 keeps help, while 0, "0" and also
// 2 leave just the profile.
INSTANTIATE_TEST_SUITE_P(
    Values, VisibilityTest,
    ::testing::Values(VisibilityCase{QVariant(), {QStringLiteral("help"), QStringLiteral("profile")}},
                      VisibilityCase{QVariant(1), {QStringLiteral("help"), QStringLiteral("profile")}},
                      VisibilityCase{QVariant(0), {QStringLiteral("profile")}},
                      VisibilityCase{QVariant(QStringLiteral("0")), {QStringLiteral("profile")}},
                      VisibilityCase{QVariant(2), {QStringLiteral("profile")}}));

TEST_F(AppViewsDescriptorTest, EmptyOrderStartsWithDefaultsAndSettlesWhenTheSettingArrives)
{
    AppViewsDescriptor descriptor;
    EXPECT_EQ(descriptor.topBarPageKeyName.first(), QStringLiteral("profile"));
    EXPECT_EQ(descriptor.count(), 7);
    EXPECT_TRUE(descriptor.cyclicCheckRunning());
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("more.items"), QStringLiteral("help,dialpad"));
    // Waiting turns the event loop, which lets the running check see the new order. The count then
    // falls from the 7 defaults to the 2 keys given.
    ASSERT_TRUE(QTest::qWaitFor([&] { return descriptor.count() == 2; }, 3000))
        << testing::PrintToString(descriptor.count());
    EXPECT_EQ(descriptor.topBarPageKeyName.first(), QStringLiteral("help"));
    EXPECT_FALSE(descriptor.cyclicCheckRunning());
}

TEST_F(AppViewsDescriptorTest, CyclicCheckGivesUpWhileTheOrderStaysEmpty)
{
    // Capture starts before the descriptor exists, so that no message of the check is missed.
    testing_support::LogCapture log;
    AppViewsDescriptor descriptor;
    // Interval and limit are changed on a check that is already running. Five checks 10 ms apart
    // take about 50 ms, far inside the 3000 ms wait.
    descriptor.setCyclicCheckInterval(10);
    descriptor.setCyclicCheckLimit(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !descriptor.cyclicCheckRunning(); }, 3000));
    EXPECT_EQ(descriptor.cyclicChecksDone(), 5);
    EXPECT_TRUE(
        log.contains(QStringLiteral("more.items still empty after 5 checks; the menu keeps its default order")));
    EXPECT_EQ(descriptor.count(), 7);
}

TEST_F(AppViewsDescriptorTest, RememberedChoiceSurvivesANewDescriptor)
{
    {
        // The inner scope destroys this descriptor before the second is built, so the 2 has to
        // come back from storage.
        AppViewsDescriptor first;
        EXPECT_EQ(first.userSelectedViewIndex(), -1);
        first.setUserSelectedViewIndex(2);
    }
    AppViewsDescriptor second;
    EXPECT_EQ(second.userSelectedViewIndex(), 2);
}

TEST_F(AppViewsDescriptorTest, ProfileTitleFollowsMultipleAccounts)
{
    EXPECT_EQ(AppViewsDescriptor().loadItems().value(QStringLiteral("profile")).cellTitle, QStringLiteral("Account"));
    platform::UserDefaults::standard().setObject(QStringLiteral("useMultiAccounts"), 1);
    // A fresh descriptor is built after the flag is written; the title changes from singular to
    // plural with it.
    EXPECT_EQ(AppViewsDescriptor().loadItems().value(QStringLiteral("profile")).cellTitle, QStringLiteral("Accounts"));
    const auto items = AppViewsDescriptor::loadTopBarItems();
    EXPECT_EQ(items.size(), 10);
    EXPECT_EQ(items.value(QStringLiteral("callback")).normalImage, QStringLiteral("settings_small"));
}

TEST_F(AppViewsDescriptorTest, MalformedUrlEntriesAreSkipped)
{
    testing_support::LogCapture log;
    core::Utils::setObjectFromUserDefaultsForPath(QStringLiteral("more.urls"), QStringLiteral("nonsense"));
    const auto items = AppViewsDescriptor().loadItems();
    // A string where a dictionary is expected adds no entries and is logged with its value; the
    // nine other items still load.
    EXPECT_EQ(items.size(), 9);
    EXPECT_TRUE(log.contains(QStringLiteral("The setting more.urls is not a dictionary: nonsense")));
}

} // namespace
