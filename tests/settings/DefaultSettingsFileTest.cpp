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

    for (const char* path :
         {"settings", "account", "_S.account.:msds/account!transportType", "_S.settings.media_settings",
          "_S.settings.preferences", "_S.settings.preferences.useMultitasking"}) {
        const auto screen = SettingsWrapper::screenForName(path);
        ASSERT_TRUE(screen) << path;
        EXPECT_FALSE(screen->items().isEmpty()) << path;
    }
    EXPECT_EQ(SettingsWrapper::getDescriptionOfCurrentValueFor("_S.settings.preferences.useMultitasking"),
              "multitasking_off");
    // A new account starts from the template; its screen's rows are titled by it, and the first
    // start shows the log-in screen, then the dial pad (page 1).
    EXPECT_EQ(SettingsWrapper::valueForKey("account.port"), QVariant(5060.0));
    EXPECT_EQ(SettingsWrapper::valueForKey("account.server"), QVariant(""));
    EXPECT_EQ(SettingsWrapper::valueForKey("account.password$_st"), QVariant("p"));
    EXPECT_EQ(SettingsWrapper::valueForKey("account.username$_t"), QVariant("username_title"));
    EXPECT_EQ(SettingsWrapper::valueForKey("showLoginScreen"), QVariant(true));
    EXPECT_EQ(SettingsWrapper::valueForKey("LoginScreenLogInBtnVisible"), QVariant(true));
    EXPECT_EQ(SettingsWrapper::valueForKey("topBar.itemDefault"), QVariant(1.0));
    // Key tones as telephone events only; G.729 and the video codecs on Wi-Fi and wired too.
    for (const auto& [key, on] : {std::pair{"account.dtmfRfc", true}, std::pair{"account.dtmfInfo", false},
                                  std::pair{"account.dtmfInband", false}, std::pair{"wifiCodecs.enableG729", true},
                                  std::pair{"wifiCodecs.enableVP8", true}, std::pair{"wifiCodecs.enableH264", true}})
        EXPECT_EQ(SettingsWrapper::valueForKey(key), QVariant(on)) << key;

    SettingsWrapper::setValue(QString("tls"), "transportType");
    EXPECT_EQ(SettingsWrapper::valueForKey("port"), QVariant(5061.0));
    SettingsWrapper::setValue(QString("udp"), "transportType");
    EXPECT_EQ(SettingsWrapper::valueForKey("port"), QVariant(5060.0));
}
