#include "app/StartUp.h"

#include "core/Log.h"
#include "platform/Bundle.h"

#include <QApplication>
#include <QStringList>

namespace app {

int runSoftphone(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(platform::Bundle::displayName());
    QApplication::setApplicationVersion(platform::Bundle::shortVersion());
    const QStringList arguments = QApplication::arguments();
    const bool exitAfterBoot = arguments.contains(QStringLiteral("--exit-after-boot"));

    LOGI("%@ %@ (%@) starting", platform::Bundle::displayName(), platform::Bundle::shortVersion(),
         platform::Bundle::buildVersion());
    if (exitAfterBoot) {
        LOGI("Boot ended, exiting as asked");
        core::Log::flush();
        return 0;
    }
    const int status = QApplication::exec();
    core::Log::flush();
    return status;
}

} // namespace app
