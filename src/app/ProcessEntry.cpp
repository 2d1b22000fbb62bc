#include "app/ProcessEntry.h"

#include "app/Application.h"
#include "core/Log.h"
#include "core/StackTrace.h"
#include "platform/Bundle.h"
#include "platform/LaunchOptions.h"
#include "platform/Paths.h"
#include "platform/PlatformApplication.h"
#include "shell/ShellScreenshot.h"

#include <QApplication>
#include <QStringList>
#include <QThread>

#include <cstdlib>
#include <exception>

namespace app {

namespace {

void logUncaught(const QString& description)
{
    LOGE("Uncaught exception: %@", description);
    LOGE("Stack trace: %@", core::stackTrace());
    core::Log::flush();
}

QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

// Qt cannot unwind an exception through its event loop: one escaping an event handler or a
// thread ends the process here, logged, with a failure status.
[[noreturn]] void endOnUncaught(const QString& description)
{
    logUncaught(description);
    std::_Exit(kUncaughtExceptionStatus);
}

class SoftphoneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            endOnUncaught(describe(std::current_exception()));
        }
    }
};

int launch(SoftphoneApplication& qapp)
{
    const QStringList arguments = QApplication::arguments();
    const bool exitAfterBoot = arguments.contains(QStringLiteral("--exit-after-boot"));
    LOGI("%@ %@ (%@) starting, data in %@", platform::Bundle::displayName(), platform::Bundle::shortVersion(),
         platform::Bundle::buildVersion(), platform::Paths::dataRoot());

    const auto launchOptions = platform::LaunchOptions::fromArguments(arguments);
    if (!launchOptions.error().isEmpty())
        LOGE("Launch options not usable, starting without them: %@", launchOptions.error());

    auto& platformApp = platform::PlatformApplication::instance();
    auto application = std::make_unique<Application>();
    platformApp.setDelegate(application.get());
    application->didFinishLaunching(launchOptions.toMap());
    platformApp.becomeActive();

    waitForBoot(*application);

    int status = 0;
    const qsizetype screenshotAt = arguments.indexOf(QStringLiteral("--screenshot"));
    if (screenshotAt >= 0) {
        // What a user would see, as a picture: "softphone --screenshot NAME FILE".
        const QString name = arguments.value(screenshotAt + 1);
        const QString file = arguments.value(screenshotAt + 2);
        if (name.isEmpty() || file.isEmpty()) {
            LOGE("--screenshot needs a name and a file; names: %@", shell::ShellScreenshot::names().join(", "));
            status = 2;
        } else {
            status = shell::ShellScreenshot::render(name, file) ? 0 : 1;
        }
    } else if (exitAfterBoot) {
        LOGI("Boot ended");
        LOGI("Exiting after boot as asked");
    } else {
        LOGI("Boot ended");
        QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&platformApp] { platformApp.terminate(); });
        status = QApplication::exec();
    }
    platformApp.terminate();
    application.reset();
    core::Log::flush();
    return status;
}

} // namespace

void waitForBoot(Application& application)
{
    // Background modules and queued END work may post to this thread: keep serving it.
    while (!application.waitForBootBackground(10))
        QApplication::processEvents();
    QApplication::processEvents();
}

int runGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        logUncaught(describe(std::current_exception()));
        return kUncaughtExceptionStatus;
    }
}

int runSoftphone(int argc, char** argv)
{
    std::set_terminate([] { endOnUncaught(describe(std::current_exception())); });
    SoftphoneApplication qapp(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    QApplication::setApplicationName(platform::Bundle::displayName());
    QApplication::setApplicationVersion(platform::Bundle::shortVersion());
    return runGuarded([&qapp] { return launch(qapp); });
}

} // namespace app
