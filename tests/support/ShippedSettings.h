#pragma once
// The build's shipped settings in the test's defaults, with the SIP engine on 127.0.0.1 at a free
// port and the system's name servers: the engine as the screen and application tests run it.
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsImporter.h"
#include "support/SipServers.h"
#include "support/TestPaths.h"

namespace testing_support {

inline void useShippedSettingsOnLoopback()
{
    settings::SettingsImporter(sourcePath(QStringLiteral("resources/settings.xml")), platform::Bundle::resourcesPath())
        .importIfNeeded();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("boundAddr"), QStringLiteral("127.0.0.1"));
    defaults.setObject(QStringLiteral("useSystemDNS"), true);
    defaults.setObject(QStringLiteral("sipPort"), freeSipPort());
}

} // namespace testing_support
