#include "SettingsFixture.h"
#include "support/TestPaths.h"

#include "platform/Bundle.h"
#include "settings/SettingsScreenInfo.h"
#include "settings/SettingsScreenItemInfo.h"
#include "support/QtPrinters.h"

using namespace settings;

// The settings file shipped as the embedded default imports cleanly and describes its screens.
class DefaultSettingsFileTest : public SettingsFixture {};

TEST_F(DefaultSettingsFileTest, ImportsWithoutErrorsAndDescribesItsScreens)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(settings::SettingsImporter(testing_support::sourcePath(QStringLiteral("resources/settings.xml")),
                                           platform::Bundle::resourcesPath())
                    .importIfNeeded());
    EXPECT_EQ(log.messages(core::LogError | core::LogWarning), QStringList());

    EXPECT_EQ(SettingsWrapper::valueForKey("server"), QVariant("127.0.0.1"));
    EXPECT_EQ(SettingsWrapper::valueForKey("offlineHistory.messages"), QVariant(false));
    EXPECT_EQ(SettingsWrapper::valueForKey("password"), QVariant(""));
    EXPECT_FALSE(stored("password").isValid());

    for (const char* path : {"settings", "_S.settings.account", "_S.settings.media_settings", "_S.settings.preferences",
                             "_S.settings.preferences.useMultitasking", "_S.settings.account.transportType"}) {
        const auto screen = SettingsWrapper::screenForName(path);
        ASSERT_TRUE(screen) << path;
        EXPECT_FALSE(screen->items().isEmpty()) << path;
    }
    EXPECT_EQ(SettingsWrapper::getDescriptionOfCurrentValueFor("_S.settings.preferences.useMultitasking"),
              "multitasking_off");

    SettingsWrapper::setValue(QString("tls"), "transportType");
    EXPECT_EQ(SettingsWrapper::valueForKey("port"), QVariant(5061.0));
    SettingsWrapper::setValue(QString("udp"), "transportType");
    EXPECT_EQ(SettingsWrapper::valueForKey("port"), QVariant(5060.0));
}
