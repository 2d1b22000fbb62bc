#include "app/StartUp.h"

#include "core/BootLoader.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "settings/AskableSettingsDataSource.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsWrapper.h"

#include <QApplication>
#include <QStringList>
#include <QThread>

namespace app {

namespace {

const QString kStartModeNormal = QStringLiteral("normal");

// The modules of this build; each module adds its own row.
void fillBootTable(core::BootLoader& loader)
{
    (void)loader;
}

} // namespace

int runSoftphone(int argc, char** argv)
{
    QApplication application(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    QApplication::setApplicationName(platform::Bundle::displayName());
    QApplication::setApplicationVersion(platform::Bundle::shortVersion());
    const bool exitAfterBoot = QApplication::arguments().contains(QStringLiteral("--exit-after-boot"));

    LOGI("%@ %@ (%@) starting, data in %@", platform::Bundle::displayName(), platform::Bundle::shortVersion(),
         platform::Bundle::buildVersion(), platform::Paths::dataRoot());
    // The build's settings reach the store before any module boots.
    settings::SettingsImporter().importIfNeeded();
    settings::SettingsWrapper::registerDataProvider(std::make_shared<settings::AskableSettingsDataSource>());
    core::BootLoader loader;
    fillBootTable(loader);
    LOGI("Booting in mode %@", kStartModeNormal);
    loader.boot(kStartModeNormal);
    int status = 0;
    if (exitAfterBoot) {
        // Spin the event loop while the background list finishes: its modules may post to this thread.
        while (!loader.waitForBackground(10))
            QApplication::processEvents();
        LOGI("Boot ended");
        LOGI("Exiting after boot as asked");
    } else {
        LOGI("Boot ended on the main thread");
        status = QApplication::exec();
    }
    core::Log::flush();
    return status;
}

} // namespace app
