/*
 * Checks the shared resource manager: how it maps machine identifiers to models and speed classes,
 * how it builds file and image paths, which values it offers through the registry, and how its
 * wait view is put over a window and taken away. The mapping functions are static and take the
 * identifier as text, so they are tested from a table without any such device. The other tests use
 * the single instance, which is shared between them.
 */
#include "widgets/ShellTestSupport.h"

#include "core/Askable.h"
#include "platform/Paths.h"
#include "shell/ResourceManager.h"
#include "sip/Keys.h"
#include "widgets/ViewTags.h"

using shell::ResourceManager;

namespace {

// A machine identifier with the model name and the speed class expected for it, from 0 for the
// slowest to 3.
struct ModelCase {
    const char* machine;
    const char* model;
    int speed;
};

class ResourceManagerModelTest : public ::testing::TestWithParam<ModelCase> {};

// The two lookups are independent: several identifiers share the model "iPhone4" but differ in
// speed, such as "iPod4,1" with 2 and "iPad2,1" with 3.
TEST_P(ResourceManagerModelTest, ModelAndSpeedClass)
{
    EXPECT_EQ(ResourceManager::deviceTypeForMachine(QString::fromLatin1(GetParam().machine)),
              QString::fromLatin1(GetParam().model));
    EXPECT_EQ(ResourceManager::speedForMachine(QString::fromLatin1(GetParam().machine)), GetParam().speed);
}

// Models newer than the table, and desktops, get the best video tier.
INSTANTIATE_TEST_SUITE_P(Machines, ResourceManagerModelTest,
                         ::testing::Values(ModelCase{"iPhone1,1", "iPhone1G", 0},
                                           ModelCase{"iPhone2,1", "iPhone3GS", 0}, ModelCase{"iPhone3,3", "iPhone4", 2},
                                           ModelCase{"iPhone5,2", "iPhone5", 3}, ModelCase{"iPod4,1", "iPhone4", 2},
                                           ModelCase{"iPad2,1", "iPhone4", 3}, ModelCase{"i386", "Simulator", 3},
                                           ModelCase{"x86_64", "iPhone4", 3}, ModelCase{"iPhone14,2", "iPhone4", 3}));

class ResourceManagerTest : public shell_testing::ShellTest {};

TEST_F(ResourceManagerTest, InstancePathsAndLiveSources)
{
    ResourceManager* manager = ResourceManager::getInstance();
    EXPECT_EQ(ResourceManager::getInstance(), manager);
    EXPECT_EQ(manager->deviceGroup(), QStringLiteral("iPhone"));
    EXPECT_EQ(manager->getFullPathToFile(QStringLiteral("a.txt")),
              platform::Paths::library() + QStringLiteral("/a.txt"));
    // The device group is inserted as a folder between the given directory and the file name.
    EXPECT_EQ(manager->imagePath(QStringLiteral("MessageCenter.png"), QStringLiteral("Res/MessageCenter")),
              QStringLiteral("Res/MessageCenter/iPhone/MessageCenter.png"));
    EXPECT_FALSE(manager->image(QStringLiteral("help_icon"), QStringLiteral("Res")).isNull());
    ResourceManager::registerAskable();
    // The -1 is what the registry would answer without a registered source, and it lies outside
    // the speed classes, so a missing registration cannot pass unnoticed.
    EXPECT_EQ(core::Askable::askForInt(sip::kResourceManagerCheckDeviceTypeSpeed, -1),
              ResourceManager::checkDeviceTypeSpeed());
    EXPECT_EQ(core::Askable::askForObject(sip::kResourceManagerCheckDeviceType).toString(), manager->checkDeviceType());
}

TEST_F(ResourceManagerTest, WaitViewOverTheWindow)
{
    ResourceManager* manager = ResourceManager::getInstance();
    QWidget empty;
    // A window with no subviews gets no wait view, and the caller has to expect null.
    EXPECT_EQ(manager->showWaitView(QStringLiteral("Please wait"), &empty), nullptr);

    auto* content = new QWidget(host.get());
    content->show();
    QWidget* wait = manager->showWaitView(QStringLiteral("Please wait"), host.get());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(widgets::tagOf(wait), ResourceManager::WaitViewTag);
    EXPECT_NE(widgets::viewWithTag(wait, ResourceManager::WaitSpinnerTag), nullptr);
    // Asking again while the wait view is up returns the same view, so the window holds just the
    // content and one wait view.
    EXPECT_EQ(manager->showWaitView(QStringLiteral("Please wait"), host.get()), wait);
    EXPECT_EQ(widgets::directSubviews(host.get()).size(), 2);

    auto* above = new QWidget(host.get());
    above->show();
    // The wait view is removed only while it is the topmost subview. With another view above it
    // the call returns false and leaves it in place.
    EXPECT_FALSE(manager->hideWaitView(host.get()));
    EXPECT_EQ(wait->parentWidget(), host.get());
    // Deleting a widget also takes it out of its parent, which makes the wait view topmost again.
    delete above;
    EXPECT_TRUE(manager->hideWaitView(host.get()));
    EXPECT_EQ(widgets::directSubviews(host.get()).size(), 1);
}

} // namespace
